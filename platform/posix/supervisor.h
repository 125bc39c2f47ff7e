#pragma once
// Who owns, stops and reaps each child. Every child is known here from its fork until it is reaped, and is
// reaped here only: GLib and WebKit reap their own children, so waitpid(-1) or a reaping SIGCHLD handler would
// steal their exit statuses.
//
//   kind of child                          reaped by                      when
//   waited by its owner (Child::wait,      the owner's thread             once it has ended; what is left of
//     run_and_capture)                                                    its group is killed first
//   killed (kill_process), or dropped      the reaper thread              once it has ended; what is left of
//     without a wait                                                      its group is killed first
//   released (release_process)             the reaper thread              once it has ended; its group is
//                                                                         left alone, and it may outlive us
//   still running at exit or restart       stop_all_processes             after SIGKILL to its group, waiting
//     (not released, not outlive_shell)                                   at most its limit
//
// A released or outlive_shell child still running at exit is neither stopped nor reaped: it goes on after the
// shell ends. Every reap happens under the supervisor's lock and only for a pid it still knows, so a pid (and
// with it its process group) is never signalled after it could have been reused.
#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// A pidfd for `pid`, or -1 where the kernel has none.
int open_pidfd(pid_t pid);

// The reaper thread starts with the first handover and is detached: it sleeps in poll() on the handed-over
// children's pidfds and a descriptor each handover writes to (and looks every 200 ms where a pidfd is missing),
// and may still be waiting when the process exits. The object is never destroyed, so that thread never sees it torn down at exit.
class Supervisor {
 public:
  static Supervisor& instance();

  // Called by the spawner right after the fork, before anyone else can learn the pid.
  void track(pid_t pid, bool outlives_shell);
  // Reaps an ended child: what is left of its group is killed first (not for a released child, whose group
  // may hold what it started on purpose). Gives its exit code; none when it is not known (reaped elsewhere).
  std::optional<int> finish(pid_t pid);
  // SIGKILL to the child's group, unless it was reaped already.
  void kill_group(pid_t pid);
  // The reaper reaps the child once it has ended; `released` leaves its group alone and keeps it at exit.
  void hand_over(pid_t pid, bool released);
  // The pids to stop at exit, each sent SIGKILL to its group.
  std::vector<pid_t> kill_all();

 private:
  Supervisor() = default;
  void run();

  struct Known {
    bool outlives_shell;
    bool released;
  };

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<pid_t, Known> known_;
  std::vector<pid_t> incoming_;
  bool started_ = false;
  int wake_fd_ = -1;  // an eventfd, made before the reaper thread starts; never closed
};

}  // namespace platform
