// The single-instance guard as a window-shell service. It is the first service to start, before GTK opens
// the display: a second launch hands its working folder and arguments to the first instance and ends here
// with exit code 0, without a window. The first instance keeps the guard (the lock and the receiving socket)
// for the rest of the process; its receiver reads each handover on a thread of its own and posts only the
// decoded result to the UI thread.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/service.h"
#include "platform/gtk/ui_thread.h"
#include "platform/single_instance.h"

namespace platform::gtk {

namespace {

std::string working_folder() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return {};
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// Lives for the rest of the process, never destroyed: its receiver thread is never joined and ends with
// the process.
struct Receiver {
  InstanceGuard guard;
  std::unique_ptr<HandoverReceiver> reader;
};

class SingleInstanceService final : public Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback cb) : on_second_launch_(std::move(cb)) {}

  Status start(GtkApp& app) override {
    auto folder = instance_folder();
    if (!folder) return ordinary("no folder for the instance lock: " + folder.error());
    auto guard = InstanceGuard::acquire(*folder, app.context().identifier, working_folder(), app.args());
    if (!guard) return ordinary(guard.error());

    switch (guard->role()) {
      case InstanceGuard::Role::HandedOver:
        // Nothing else has started yet: no window, no thread of ours, no child to clean up.
        std::fflush(nullptr);
        _exit(0);
      case InstanceGuard::Role::Ordinary:
        return {};
      case InstanceGuard::Role::First:
        break;
    }
    auto deliver = [app = app.handle(), on_second_launch = on_second_launch_](Handover h) {
      post_ui([app, on_second_launch, h = std::move(h)] {
        if (on_second_launch) on_second_launch(app, h.args, h.cwd);
      });
    };
    auto reader = HandoverReceiver::start(guard->listen_fd(), std::move(deliver));
    // Without a receiver the guard would swallow every later launch: give it up instead.
    if (!reader) return ordinary("no handover receiver: " + reader.error());
    new Receiver{std::move(*guard), std::move(*reader)};
    return {};
  }

 private:
  // The guard could not be set up: this launch goes on without one rather than not at all.
  static Status ordinary(const std::string& why) {
    std::fprintf(stderr, "single-instance guard unavailable, running without it: %s\n", why.c_str());
    return {};
  }

  SecondInstanceCallback on_second_launch_;
};

}  // namespace

std::unique_ptr<Service> single_instance_service(SecondInstanceCallback on_second_launch) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_launch));
}

}  // namespace platform::gtk
