#include "platform/gtk/gtk_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/gtk/deep_link.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/restart.h"
#include "platform/gtk/ui_thread.h"
#include "platform/exit_signals.h"
#include "platform/process.h"

namespace platform::gtk {

namespace {

// Dialogs of an application built without the dialog service: nothing is shown, every question is no.
class NoDialogs final : public Dialogs {
 public:
  bool ask(const MessageDialog&) override { return false; }
  void show(const MessageDialog&) override {}
  std::optional<PickedLocation> pick_folder(const std::string&, const std::optional<std::filesystem::path>&) override {
    return std::nullopt;
  }
};

// Every child is stopped and reaped; no static destructors run, since detached worker threads may still be
// running.
[[noreturn]] void end_process(int code) { exit_process(code); }

}  // namespace

GtkApp::GtkApp(AppContext context, StateRegistry states, std::vector<std::string> args, CommandHandler handler,
               SetupHook setup)
    : context_(std::move(context)),
      states_(std::move(states)),
      args_(std::move(args)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      folders_(context_.identifier),
      tokens_(make_bridge_tokens()),
      dialogs_(std::make_unique<NoDialogs>()) {}

Dialogs& GtkApp::dialogs() { return *dialogs_; }

void GtkApp::set_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }

void GtkApp::set_restart_hook(std::function<void(RestartCarry&)> hook) { restart_hook_ = std::move(hook); }

void GtkApp::set_launch_links(std::optional<std::vector<std::string>> links) {
  std::lock_guard l(mutex_);
  launch_links_ = std::move(links);
  deep_link_started_ = true;
}

Result<std::optional<std::vector<std::string>>> GtkApp::launch_links() {
  std::lock_guard l(mutex_);
  if (!deep_link_started_) return fail("the deep-link service is not registered");
  return launch_links_;
}

void GtkApp::forward_launch_links(const std::vector<std::string>& args) {
  auto links = launch_links_from_args(args, deep_link_schemes(context_));
  if (!links) return;
  {
    std::lock_guard l(mutex_);
    if (!deep_link_started_) return;
    launch_links_ = links;
  }
  emit_event("deep-link://new-url", reply_text(Json(*links)));
}

std::shared_ptr<Window> GtkApp::find_window(const std::string& label) {
  if (main_ && main_->label() == label) return main_;
  return nullptr;
}

Status GtkApp::set_app_menu(const Menu& menu) {
  return call_on_ui([&]() -> Status {
    if (!main_) return fail("no window to carry the menu bar");
    return main_->set_menu_bar(menu);
  });
}

void GtkApp::set_menu_handler(MenuHandler handler) {
  std::lock_guard l(mutex_);
  menu_handler_ = std::move(handler);
}

void GtkApp::menu_activated(const std::string& id) {
  MenuHandler handler;
  {
    std::lock_guard l(mutex_);
    handler = menu_handler_;
  }
  if (handler) handler(handle(), id);
}

void GtkApp::listen_event(const std::string& name, EventListener listener) {
  std::lock_guard l(mutex_);
  listeners_[name].push_back(std::move(listener));
}

void GtkApp::emit_event(const std::string& name, const std::string& payload) {
  std::vector<EventListener> listeners;
  {
    std::lock_guard l(mutex_);
    if (auto it = listeners_.find(name); it != listeners_.end()) listeners = it->second;
  }
  for (auto& listener : listeners) listener(payload);
  deliver_to_page(name, payload);
}

void GtkApp::deliver_to_page(const std::string& name, const std::string& payload) {
  auto self = std::static_pointer_cast<GtkApp>(handle());
  post_ui([self, name, payload] {
    bool listened = false;
    for (const auto& [id, event] : self->page_listeners_) listened = listened || event == name;
    if (!listened || !self->main_) return;
    self->main_->evaluate_now("window.__MIX_RIVETER__ && window.__MIX_RIVETER__.core.__deliver(" + Json(name).dump() +
                              ", " + reply_text(Json(payload)) + ");");
  });
}

Result<Json> GtkApp::serve_core_command(const std::string& key, const Json& args) {
  auto event_name = [&]() -> Result<std::string> {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
      return fail("invalid args `event` for command `" + key.substr(key.find('|') + 1) + "`: missing event name");
    return args["event"].get<std::string>();
  };
  if (key == "plugin:event|listen") {
    auto name = event_name();
    if (!name) return fail(name.error());
    auto id = next_page_listener_++;
    page_listeners_[id] = *name;
    return Json(id);
  }
  if (key == "plugin:event|unlisten") {
    auto name = event_name();
    if (!name) return fail(name.error());
    if (args.contains("eventId") && args["eventId"].is_number_unsigned())
      page_listeners_.erase(args["eventId"].get<std::uint64_t>());
    return Json(nullptr);
  }
  return fail("Command " + key + " not found");
}

void GtkApp::page_changed() { page_listeners_.clear(); }

void GtkApp::restart() {
  if (!on_ui_thread()) {
    auto self = std::static_pointer_cast<GtkApp>(handle());
    post_ui([self] { self->restart(); });
    // This thread waits for the exec that replaces the whole process.
    for (;;) pause();
  }
  deliver_exit_once();
  stop_all_processes();
  RestartCarry carry;
  if (restart_hook_) restart_hook_(carry);
  const bool launch_link = launch_links_from_args(args_, deep_link_schemes(context_)).has_value();
  exec_self(restart_arguments(args_, launch_link), carry);
}

void GtkApp::post_to_ui(std::function<void()> fn) { post_ui(std::move(fn)); }

void GtkApp::deliver(RunEvent event) {
  if (run_callback_) run_callback_(handle(), event);
}

void GtkApp::deliver_exit_once() {
  if (exit_delivered_.exchange(true)) return;
  deliver(RunEvent::Exit);
}

void GtkApp::window_closed() {
  // main_ stays: handles held elsewhere now get "the window is closed" from every call.
  deliver(RunEvent::ExitRequested);
  gtk_main_quit();
}

void GtkApp::run(RunCallback callback) {
  run_callback_ = std::move(callback);
  // A polite end from the session or a terminal ends the loop normally, so the exit handling stops the engine
  // and every other child. The loop takes the signals over before anything is started. The sources stay for
  // the life of the process: GLib gives a signal back its default action when its last source goes, and a
  // second signal during the exit handling must not end the process half-way. A signal ignored at start
  // (SIGHUP under nohup) is left ignored.
  for (int signal : handled_exit_signals())
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkApp*>(data);
          if (!std::exchange(self->ending_, true)) {
            self->deliver(RunEvent::ExitRequested);
            gtk_main_quit();
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  if (noted_exit_signal() != 0) {
    // One came before the loop could take it: end as the loop would, before anything starts.
    deliver(RunEvent::ExitRequested);
    deliver_exit_once();
    end_process(0);
  }
  const WindowConfig* config = nullptr;
  for (const auto& w : context_.windows)
    if (w.label == "main") config = &w;
  if (!config) {
    std::fprintf(stderr, "error while running the app: no window main in the configuration\n");
    end_process(101);
  }
  main_ = std::make_shared<MainWindow>(*this, *config);
  (void)main_->show();
  if (setup_) {
    if (auto r = setup_(handle()); !r) {
      std::fprintf(stderr, "error while setting up the app: %s\n", r.error().c_str());
      end_process(101);
    }
  }
  deliver(RunEvent::Ready);
  gtk_main();
  deliver_exit_once();
  end_process(0);
}

}  // namespace platform::gtk
