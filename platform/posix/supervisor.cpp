/*
 * Tracks each forked child by pid from spawn until it is reaped, and reaps only through waitid on
 * a pid still in known_, under one mutex. Owners peek with WNOWAIT and then call finish. Dropped
 * or released handles are queued by hand_over for a detached reaper thread. That thread polls
 * pidfds and an eventfd, and calls finish once a peek shows the child has ended. At exit,
 * stop_all_processes kills every group that is not released or outliving the shell, then reaps
 * until its deadline.
 */
#include "platform/posix/supervisor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/process.h"
#include "platform/temporary_folder.h"

namespace platform {

namespace {

// A normal exit gives its status; a signal death gives 128 plus the signal number, e.g. SIGKILL
// (9) gives 137.
int exit_code_of_info(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

// SIGKILL to the child's process group; to the child itself as well, in case its group never came to be.
void kill_group_of(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Set by stop_all_processes and never cleared; read through stopping().
std::atomic<bool> stopping_flag{false};

}  // namespace

// Goes through syscall directly; errno is ENOSYS where the headers lack the call number.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

Supervisor& Supervisor::instance() {
  static Supervisor* supervisor = new Supervisor();
  return *supervisor;
}

void Supervisor::track(pid_t pid, bool outlives_shell) {
  std::lock_guard l(mutex_);
  // Overwrites any earlier entry for the same pid, which resets released to false.
  known_[pid] = Known{outlives_shell, false};
}

std::optional<int> Supervisor::finish(pid_t pid) {
  std::lock_guard l(mutex_);
  auto it = known_.find(pid);
  if (it == known_.end()) return std::nullopt;
  // Signalled before waitid, while the unreaped pid cannot yet be reused, so -pid still names this
  // child's group.
  if (!it->second.released) kill_group_of(pid);
  siginfo_t info{};
  int r;
  do {
    // Blocks with the mutex held: every caller first confirms with a WNOWAIT peek that the child
    // has ended, so this returns at once.
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
  } while (r < 0 && errno == EINTR);
  // Erased even when waitid failed, so a pid reaped elsewhere is forgotten and never signalled
  // later.
  known_.erase(it);
  return r == 0 && info.si_pid == pid ? std::optional<int>(exit_code_of_info(info)) : std::nullopt;
}

void Supervisor::kill_group(pid_t pid) {
  std::lock_guard l(mutex_);
  if (known_.contains(pid)) kill_group_of(pid);
}

void Supervisor::hand_over(pid_t pid, bool released) {
  std::lock_guard l(mutex_);
  // Only ever set, never cleared: a later handover with false, from a destructor, keeps the
  // release.
  if (auto it = known_.find(pid); it != known_.end() && released) it->second.released = true;
  incoming_.push_back(pid);
  if (!started_) {
    // Made before the thread starts; the reaper only reads it.
    if (wake_fd_ < 0) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
      std::thread([this] { run(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      // No thread now: the next handover tries again; the pid stays queued meanwhile.
    }
  }
  // The condition variable wakes a reaper with nothing watched; the eventfd wakes one blocked in
  // poll.
  cv_.notify_one();
  if (wake_fd_ >= 0) (void)::eventfd_write(wake_fd_, 1);
}

std::vector<pid_t> Supervisor::kill_all() {
  std::lock_guard l(mutex_);
  std::vector<pid_t> pids;
  for (const auto& [pid, known] : known_) {
    // These stay in known_ and keep running.
    if (known.released || known.outlives_shell) continue;
    kill_group_of(pid);
    pids.push_back(pid);
  }
  return pids;
}

void Supervisor::run() {
  struct Watched {
    pid_t pid;
    int pidfd;
  };
  std::vector<Watched> watched;
  for (;;) {
    {
      std::unique_lock l(mutex_);
      cv_.wait(l, [&] { return !incoming_.empty() || !watched.empty(); });
      // A -1 pidfd leaves the child to the 200 ms timeout.
      for (pid_t pid : incoming_) watched.push_back({pid, open_pidfd(pid)});
      incoming_.clear();
    }
    // Reap what has ended.
    for (auto it = watched.begin(); it != watched.end();) {
      // A WNOWAIT peek, so finish's blocking waitid returns at once; a waitid error reads as -1
      // and also removes the pid.
      auto code = exit_code_if_ended(it->pid);
      if (code) {
        (void)finish(it->pid);
        if (it->pidfd >= 0) ::close(it->pidfd);
        it = watched.erase(it);
      } else {
        ++it;
      }
    }
    if (watched.empty()) continue;
    // A handover wakes the poll through wake_fd_; a child without a pidfd is looked at every 200 ms.
    std::vector<pollfd> fds;
    // An infinite timeout is safe only when every child has a pidfd and a handover can wake the
    // poll.
    bool all_pidfds = wake_fd_ >= 0;
    if (wake_fd_ >= 0) fds.push_back({wake_fd_, POLLIN, 0});
    for (const auto& w : watched) {
      if (w.pidfd >= 0)
        fds.push_back({w.pidfd, POLLIN, 0});
      else
        all_pidfds = false;
    }
    ::poll(fds.data(), fds.size(), all_pidfds ? -1 : 200);
    // Drains the counter so the next poll does not return at once.
    if (wake_fd_ >= 0) {
      eventfd_t count;
      (void)::eventfd_read(wake_fd_, &count);
    }
  }
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      stdout_fd_(std::exchange(o.stdout_fd_, -1)),
      stderr_fd_(std::exchange(o.stderr_fd_, -1)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // The old contents go to a temporary whose destructor closes its pipes and hands its pid to
    // the reaper.
    Child gone(std::move(*this));
    pid_ = std::exchange(o.pid_, -1);
    stdout_fd_ = std::exchange(o.stdout_fd_, -1);
    stderr_fd_ = std::exchange(o.stderr_fd_, -1);
  }
  return *this;
}

Child::~Child() {
  close_pipes();
  if (pid_ > 0) Supervisor::instance().hand_over(pid_, false);
}

Result<int> Child::wait() {
  if (pid_ <= 0) return fail(os_error_text(ECHILD));
  // Cleared first so the destructor does not hand over the pid this call reaps.
  const pid_t pid = std::exchange(pid_, -1);
  (void)wait_until_ended(pid);
  auto code = Supervisor::instance().finish(pid);
  if (!code) return fail(os_error_text(ECHILD));
  return *code;
}

void Child::close_pipes() {
  for (int* fd : {&stdout_fd_, &stderr_fd_})
    if (*fd >= 0) ::close(std::exchange(*fd, -1));
}

// Taken by value: the handle's destructor at return queues the pid for reaping after the kill.
void kill_process(Child child) {
  if (child.pid() > 0) Supervisor::instance().kill_group(child.pid());
  // The dropped handle goes to the reaper.
}

void release_process(Child child) {
  child.close_pipes();
  // With released true, finish leaves the group alone and kill_all skips it.
  if (child.pid() > 0) Supervisor::instance().hand_over(child.release_pid(), true);
}

std::optional<int> exit_code_if_ended(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  // WNOHANG returns 0 with si_pid left at zero while the child runs; the zeroed info makes this
  // test hold.
  if (info.si_pid == 0) return std::nullopt;  // still running
  return exit_code_of_info(info);
}

int wait_until_ended(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  return exit_code_of_info(info);
}

bool stopping() { return stopping_flag.load(); }

void stop_all_processes(std::chrono::milliseconds limit) {
  // Before any kill: whoever waits on a child sees the flag once its wait returns.
  stopping_flag.store(true);
  auto& supervisor = Supervisor::instance();
  auto pids = supervisor.kill_all();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pids.empty()) {
    std::erase_if(pids, [&](pid_t pid) {
      if (!exit_code_if_ended(pid)) return false;
      (void)supervisor.finish(pid);
      return true;
    });
    // Children still alive at the deadline stay unreaped in known_.
    if (pids.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void exit_process(int code) {
  // _exit skips stdio flushing, so buffers are written here first.
  std::fflush(nullptr);
  stop_all_processes();
  remove_temporary_folders();
  ::_exit(code);
}

}  // namespace platform
