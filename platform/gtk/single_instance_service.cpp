// The single-instance guard as a window-shell service. It is the first service to start, before GTK opens
// the display: a second launch hands its working folder and arguments to the first instance and ends here,
// with exit code 0 once the instance has accepted them, or with a line saying why not and exit code 1. The
// first instance keeps the guard (the lock and the receiving socket) for the rest of the process, and across
// a restart: the next image adopts them and delivers what this one accepted and had not delivered yet.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "platform/environment.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/restart.h"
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

// Lives for the rest of the process, never destroyed: the UI tasks it posts may run at any time.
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
    const std::string& identifier = app.context().identifier;
    auto guard = take_guard(*folder, identifier, app.args());
    if (!guard) return ordinary(guard.error());

    switch (guard->role()) {
      case InstanceGuard::Role::HandedOver:
        // Nothing else has started yet: no window, no thread of ours, no child to clean up.
        std::fflush(nullptr);
        _exit(0);
      case InstanceGuard::Role::Refused:
        std::fprintf(stderr, "not started: another instance runs and %s\n", guard->refusal().c_str());
        std::fflush(nullptr);
        _exit(1);
      case InstanceGuard::Role::First:
        break;
    }

    auto deliver = [app = app.handle(), cb = on_second_launch_](const Handover& h) {
      if (cb) cb(app, h.args, h.cwd);
    };
    // What the previous image accepted comes first, in its order.
    if (auto carried = start_variable(kHandoversVariable))
      for (auto& h : load_handovers(*carried)) post_ui([deliver, h = std::move(h)] { deliver(h); });

    auto* receiver = new Receiver{std::move(*guard), nullptr};
    auto reader = HandoverReceiver::start(receiver->guard.listen_fd(), [receiver, deliver] {
      post_ui([receiver, deliver] {
        if (auto h = receiver->reader->take()) deliver(*h);
      });
    });
    // Without a receiver the guard would swallow every later launch: give it up instead.
    if (!reader) {
      delete receiver;
      return ordinary("no handover receiver: " + reader.error());
    }
    receiver->reader = std::move(*reader);

    app.set_restart_hook([receiver, path = *folder + "/" + identifier + "-handovers-" + std::to_string(getpid())](
                             RestartCarry& carry) {
      // Nothing is accepted after this; senders whose frame was still being read get no answer and try again,
      // reaching the next image through the same socket.
      auto pending = receiver->reader->stop();
      if (!pending.empty()) {
        unlink(path.c_str());  // a file left by an earlier process of the same id
        if (auto saved = save_handovers(path, pending); saved)
          carry.variables.emplace_back(kHandoversVariable, path);
        else
          std::fprintf(stderr, "handovers not kept across the restart: %s\n", saved.error().c_str());
      }
      carry.variables.emplace_back(kInstanceVariable, receiver->guard.kept_text());
      for (int fd : receiver->guard.descriptors()) carry.keep_fds.push_back(fd);
    });
    return {};
  }

 private:
  // The guard the previous image kept across a restart, else a new decision.
  static Result<InstanceGuard> take_guard(const std::string& folder, const std::string& identifier,
                                          const std::vector<std::string>& args) {
    if (auto kept = start_variable(kInstanceVariable)) {
      auto adopted = InstanceGuard::adopt(folder, identifier, *kept);
      if (adopted) return adopted;
      std::fprintf(stderr, "the instance guard of the previous run is lost: %s\n", adopted.error().c_str());
    }
    return InstanceGuard::acquire(folder, identifier, working_folder(), args);
  }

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
