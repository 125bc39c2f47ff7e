#pragma once
// The event listeners the page in window main registered ("plugin:event|listen"), by id. Only the UI thread
// reaches them: every method takes its token.
#include <cstdint>
#include <map>
#include <string>

#include "platform/gtk/ui_thread.h"
#include "platform/json.h"
#include "platform/result.h"

namespace platform::gtk {

class PageListeners {
 public:
  // "plugin:event|listen" (gives the new listener's id) and "plugin:event|unlisten".
  Result<Json> serve(const UiThread&, const std::string& key, const Json& args);
  bool listens_to(const UiThread&, const std::string& event) const;
  // A new page committed: the old page's listeners are gone.
  void clear(const UiThread&);

 private:
  std::map<std::uint64_t, std::string> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace platform::gtk
