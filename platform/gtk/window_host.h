#pragma once
// What window main and its page bridge need of the running application, as an interface: the window layer
// does not include the application that creates it.
#include <string>

#include "platform/app.h"
#include "platform/bridge.h"
#include "platform/gtk/bridge_route.h"

namespace platform::gtk {

class WindowHost : public App {
 public:
  // The page bridge.
  virtual const CommandHandler& command_handler() const = 0;
  virtual const BridgeTokens& bridge_tokens() const = 0;
  // Core commands of the window shell itself ("plugin:event|listen" and "plugin:event|unlisten"); UI thread.
  virtual Result<Json> serve_core_command(const std::string& key, const Json& args) = 0;
  // A new page committed in window main: listeners of the old page are gone. UI thread.
  virtual void page_changed() = 0;
  // Called by the window on a menu activation (UI thread).
  virtual void menu_activated(const std::string& id) = 0;
  // Called by the window when it is closed (UI thread).
  virtual void window_closed() = 0;
};

}  // namespace platform::gtk
