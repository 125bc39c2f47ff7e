// The application builder on GTK.
#include "platform/app_builder.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/restart.h"
#include "platform/gtk/service.h"
#include "platform/gtk/ui_process_gl.h"
#include "platform/gtk/ui_thread.h"

namespace platform {

// Holds what the builder's methods collect until build: argc and argv for gtk_init_check, a string
// copy of the arguments, the services in registration order, the handler and the setup hook.
struct AppBuilder::Impl {
  int argc = 0;
  char** argv = nullptr;
  std::vector<std::string> args;
  std::vector<std::unique_ptr<gtk::Service>> services;
  CommandHandler handler;
  SetupHook setup;
};

namespace {

class GtkApplication final : public Application {
 public:
  explicit GtkApplication(std::shared_ptr<gtk::GtkApp> app) : app_(std::move(app)) {}
  // Never returns; the callback goes straight to the GtkApp.
  [[noreturn]] void run(RunCallback callback) override { app_->run(std::move(callback)); }

 private:
  std::shared_ptr<gtk::GtkApp> app_;
};

}  // namespace

void AppBuilder::prepare_process(int argc, char** argv) { gtk::prepare_ui_process(argc, argv); }

AppBuilder::AppBuilder(int argc, char** argv) : impl_(std::make_unique<Impl>()) {
  impl_->argc = argc;
  impl_->argv = argv;
  // The arguments are copied now because gtk_init_check later removes the options it handles from
  // argv, and GtkApp gets this earlier copy.
  for (int i = 0; i < argc; ++i) impl_->args.emplace_back(argv[i]);
}

AppBuilder::~AppBuilder() = default;

// Each service method appends, so calling one twice registers that service twice.
AppBuilder& AppBuilder::single_instance(SecondInstanceCallback on_second_launch) {
  impl_->services.push_back(gtk::single_instance_service(std::move(on_second_launch)));
  return *this;
}
AppBuilder& AppBuilder::deep_link() {
  impl_->services.push_back(gtk::deep_link_service());
  return *this;
}
AppBuilder& AppBuilder::dialogs() {
  impl_->services.push_back(gtk::dialog_service());
  return *this;
}
// A later call replaces the handler, and the same goes for setup.
AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
  impl_->handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  impl_->setup = std::move(hook);
  return *this;
}

Result<std::unique_ptr<Application>> AppBuilder::build(AppContext context) {
  // The calling thread is recorded as the UI thread before the app or any service is created.
  gtk::mark_ui_thread();
  gtk::reap_children_of_previous_image();
  // The handler, the setup hook and states_ are moved into the app, so a builder builds at most
  // once with them.
  auto app = std::make_shared<gtk::GtkApp>(std::move(context), std::move(states_), impl_->args,
                                           std::move(impl_->handler), std::move(impl_->setup));
  // In registration order; the single-instance guard comes first and may end a second launch here,
  // before the display is even opened.
  for (auto& service : impl_->services)
    if (auto started = service->start(*app); !started) return fail(started.error());
  // The display is opened only after every service has started, and a failure here returns before
  // any Application exists.
  if (!gtk_init_check(&impl_->argc, &impl_->argv)) return fail("failed to initialize GTK: cannot open the display");
  gtk::hand_startup_id_to_gdk();
  return std::unique_ptr<Application>(std::make_unique<GtkApplication>(std::move(app)));
}

}  // namespace platform
