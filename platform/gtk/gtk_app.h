#pragma once
// The running application on GTK: the app handle behind every window, state, folder and service. What it
// delegates: the application's event listeners (event_bus.h), the page's (page_listeners.h), the run events
// and exit signals (run_events.h), the restart (restart.h).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/app_builder.h"
#include "platform/gtk/bridge_route.h"
#include "platform/gtk/event_bus.h"
#include "platform/gtk/page_listeners.h"
#include "platform/gtk/restart.h"
#include "platform/gtk/run_events.h"
#include "platform/gtk/window_host.h"

namespace platform::gtk {

class MainWindow;

class GtkApp final : public WindowHost {
 public:
  GtkApp(AppContext context, StateRegistry states, std::vector<std::string> args, CommandHandler handler,
         SetupHook setup);

  StateRegistry& states() override { return states_; }
  const AppContext& context() const override { return context_; }
  const StandardFolders& folders() const override { return folders_; }
  Dialogs& dialogs() override;
  TaskPool& tasks() override { return tasks_; }

  std::shared_ptr<Window> find_window(const std::string& label) override;
  Status set_app_menu(const Menu& menu) override;
  void set_menu_handler(MenuHandler handler) override;
  void listen_event(const std::string& name, EventListener listener) override;
  void emit_event(const std::string& name, const std::string& payload) override;
  Result<std::optional<std::vector<std::string>>> launch_links() override;
  void forward_launch_links(const std::vector<std::string>& args) override;
  std::vector<std::string> args() const override { return args_; }
  [[noreturn]] void restart() override;
  void post_to_ui(std::function<void()> fn) override;

  // Services, while they start.
  void set_launch_links(std::optional<std::vector<std::string>> links);
  void set_dialogs(std::unique_ptr<Dialogs> dialogs);
  // Runs on the UI thread just before the exec of a restart, after the exit handling; fills what the next
  // image is given.
  void set_restart_hook(std::function<void(RestartCarry&)> hook);

  // What the window needs (window_host.h).
  const CommandHandler& command_handler() const override { return handler_; }
  const BridgeTokens& bridge_tokens() const override { return tokens_; }
  Result<Json> serve_core_command(const std::string& key, const Json& args) override;
  void page_changed() override;
  void menu_activated(const std::string& id) override;
  void window_closed() override;

  // Creates window main, runs the setup hook and the main loop; ends the process.
  [[noreturn]] void run(RunCallback callback);

 private:
  void deliver_to_page(const std::string& name, const std::string& payload);

  AppContext context_;
  StateRegistry states_;
  std::vector<std::string> args_;
  CommandHandler handler_;
  SetupHook setup_;
  SystemFolders folders_;
  TaskPool tasks_;
  BridgeTokens tokens_;
  std::unique_ptr<Dialogs> dialogs_;

  std::shared_ptr<MainWindow> main_;  // set on the UI thread before the setup hook runs
  RunEvents run_events_{*this};
  EventBus events_;
  PageListeners page_listeners_;
  std::function<void(RestartCarry&)> restart_hook_;

  std::mutex mutex_;  // guards the launch links and the menu handler below
  std::optional<std::vector<std::string>> launch_links_;
  bool deep_link_started_ = false;
  MenuHandler menu_handler_;
};

}  // namespace platform::gtk
