#pragma once
// The application's own event listeners, by event name; any thread may listen and emit.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app.h"

namespace platform::gtk {

class EventBus {
 public:
  void listen(const std::string& name, EventListener listener);
  // Calls the listeners of `name` on the calling thread, outside the lock, so a listener may listen or emit.
  void emit(const std::string& name, const std::string& payload);

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<EventListener>> listeners_;
};

}  // namespace platform::gtk
