// The single-instance guard as a window-shell service. It is the first service to start, before GTK opens
// the display: a second launch hands its working folder and arguments to the first instance and ends here
// with exit code 0, without a window. The first instance keeps the guard (the lock and the receiving socket)
// for the rest of the process and serves each handover on the main loop.
#include <glib-unix.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/service.h"
#include "platform/single_instance.h"

namespace platform::gtk {

namespace {

std::string working_folder() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return {};
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// Lives for the rest of the process: its main-loop source is never removed.
struct Receiver {
  InstanceGuard guard;
  AppHandle app;
  SecondInstanceCallback on_second_launch;
};

gboolean on_handover(gint, GIOCondition, gpointer data) {
  auto* receiver = static_cast<Receiver*>(data);
  // One connection per call; the descriptor stays readable while more are waiting.
  if (auto handover = receiver->guard.accept_handover(); handover && receiver->on_second_launch)
    receiver->on_second_launch(receiver->app, handover->args, handover->cwd);
  return G_SOURCE_CONTINUE;
}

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
    int fd = guard->listen_fd();
    auto* receiver = new Receiver{std::move(*guard), app.handle(), on_second_launch_};
    g_unix_fd_add(fd, G_IO_IN, on_handover, receiver);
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
