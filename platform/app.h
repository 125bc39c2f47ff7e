#pragma once
// platform/ owns the window shell (platform/gtk/) and the system layer (platform/posix/): windows, web views,
// the page bridge, processes, files, sockets, and the text rules every folder shares (UTF-8, numbers, URLs).
// It includes nothing from the folders above it.
//
// The app handle: every window, managed state, folder and service is reached through it.
// Application logic sees only this interface; tests drive it with tests/fakes/fake_app.h.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_context.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/menu.h"
#include "platform/result.h"
#include "platform/state.h"
#include "platform/tasks.h"
#include "platform/window.h"

namespace platform {

class App;
using AppHandle = std::shared_ptr<App>;

enum class RunEvent { Ready, ExitRequested, Exit };

using MenuHandler = std::function<void(AppHandle, const std::string& id)>;
using EventListener = std::function<void(const std::string& payload)>;

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  AppHandle handle() { return shared_from_this(); }

  virtual StateRegistry& states() = 0;
  template <class T>
  Managed<T>& state() { return states().get<T>(); }

  virtual const AppContext& context() const = 0;
  virtual const StandardFolders& folders() const = 0;
  virtual Dialogs& dialogs() = 0;
  virtual TaskPool& tasks() = 0;

  virtual std::shared_ptr<Window> find_window(const std::string& label) = 0;
  // The menu becomes the menu bar of every window, replacing any earlier bar.
  virtual Status set_app_menu(const Menu& menu) = 0;
  virtual void set_menu_handler(MenuHandler handler) = 0;

  // App events: listeners run synchronously on the emitting thread.
  virtual void listen_event(const std::string& name, EventListener listener) = 0;
  virtual void emit_event(const std::string& name, const std::string& payload) = 0;

  // Deep-link service: the current launch links (none when there are none).
  virtual Result<std::optional<std::vector<std::string>>> launch_links() = 0;
  // Deep-link service: a command line (program path first) whose only further argument is a URL of the
  // deep-link scheme replaces the launch links with that URL and emits "deep-link://new-url" with them as
  // a JSON array; any other command line does nothing.
  virtual void forward_launch_links(const std::vector<std::string>& args) = 0;

  // The program's command line, program path first.
  virtual std::vector<std::string> args() const = 0;

  // Runs the exit handling, then relaunches the program with the same arguments. Never returns.
  [[noreturn]] virtual void restart() = 0;

  // Post work to the UI thread (the one way to reach it from another thread).
  virtual void post_to_ui(std::function<void()> fn) = 0;
};

}  // namespace platform
