#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/environment.h"
#include "platform/path_rules.h"
#include "platform/temporary_folder.h"
#include "platform/thread.h"

namespace platform {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// SIGKILL to the child's process group; to the child itself as well, in case its group never came to be.
void kill_group_of(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int exit_code_of_info(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

// The one place in the process that stops and reaps children. It knows every child it started until that child
// is reaped, and reaps only those: GLib and WebKit reap their own children, so waitpid(-1) or a reaping SIGCHLD
// handler would steal their exit statuses. Every reap happens under its lock and only for a pid it still knows,
// so a pid (and with it the process group) is never signalled after it could have been reused.
//
// Its reaper thread starts with the first handover and is detached: it sleeps in poll() on the handed-over
// children's pidfds (or polls them every 200 ms where pidfds are missing) and may still be waiting when the
// process exits. The object is never destroyed, so that thread never sees it torn down at exit.
class Supervisor {
 public:
  static Supervisor& instance() {
    static Supervisor* supervisor = new Supervisor();
    return *supervisor;
  }

  void track(pid_t pid, bool outlives_shell) {
    std::lock_guard l(mutex_);
    known_[pid] = Known{outlives_shell, false};
  }

  // Reaps an ended child: what is left of its group is killed first (not for a released child, whose group
  // may hold what it started on purpose). Gives its exit code; none when it is not known (reaped elsewhere).
  std::optional<int> finish(pid_t pid) {
    std::lock_guard l(mutex_);
    auto it = known_.find(pid);
    if (it == known_.end()) return std::nullopt;
    if (!it->second.released) kill_group_of(pid);
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    known_.erase(it);
    return r == pid ? std::optional<int>(exit_code_of(status)) : std::nullopt;
  }

  // SIGKILL to the child's group, unless it was reaped already.
  void kill_group(pid_t pid) {
    std::lock_guard l(mutex_);
    if (known_.contains(pid)) kill_group_of(pid);
  }

  void hand_over(pid_t pid, bool released) {
    std::lock_guard l(mutex_);
    if (auto it = known_.find(pid); it != known_.end() && released) it->second.released = true;
    incoming_.push_back(pid);
    if (!started_) {
      try {
        std::thread([this] { run(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        // No thread now: the next handover tries again; the pid stays queued meanwhile.
      }
    }
    cv_.notify_one();
  }

  // The pids to stop at exit, each sent SIGKILL to its group.
  std::vector<pid_t> kill_all() {
    std::lock_guard l(mutex_);
    std::vector<pid_t> pids;
    for (const auto& [pid, known] : known_) {
      if (known.released || known.outlives_shell) continue;
      kill_group_of(pid);
      pids.push_back(pid);
    }
    return pids;
  }

 private:
  struct Known {
    bool outlives_shell;
    bool released;
  };
  struct Watched {
    pid_t pid;
    int pidfd;
  };

  void run() {
    std::vector<Watched> watched;
    for (;;) {
      {
        std::unique_lock l(mutex_);
        cv_.wait(l, [&] { return !incoming_.empty() || !watched.empty(); });
        for (pid_t pid : incoming_) watched.push_back({pid, open_pidfd(pid)});
        incoming_.clear();
      }
      // Reap what has ended.
      for (auto it = watched.begin(); it != watched.end();) {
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
      std::vector<pollfd> fds;
      for (const auto& w : watched)
        if (w.pidfd >= 0) fds.push_back({w.pidfd, POLLIN, 0});
      // The time-out also picks up new handovers while the existing children run on.
      ::poll(fds.data(), fds.size(), 200);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<pid_t, Known> known_;
  std::vector<pid_t> incoming_;
  bool started_ = false;
};

// The one thread that starts children. The parent-death signal fires when the thread that forked the child
// ends, not when the process does, so children are forked here, on a thread that lives as long as the
// process; the threads that ask for a child (the start-up thread, the setup thread, a blocking-pool worker)
// may end long before it. Detached, never destroyed, like the reaper.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();
    return *spawner;
  }

  // Runs `fork_step` on the spawner thread and gives its result.
  Result<pid_t> run(const std::function<pid_t()>& fork_step) {
    std::unique_lock l(mutex_);
    if (!started_) {
      auto t = start_thread([this] { serve(); }, 0);
      if (!t) return fail(t.error());
      t->detach();
      started_ = true;
    }
    // One request at a time.
    idle_cv_.wait(l, [&] { return job_ == nullptr; });
    pid_t pid = -1;
    bool done = false;
    Job job{&fork_step, &pid, &done};
    job_ = &job;
    cv_.notify_all();
    cv_.wait(l, [&] { return done; });
    job_ = nullptr;
    idle_cv_.notify_one();
    return pid;
  }

 private:
  struct Job {
    const std::function<pid_t()>* step;
    pid_t* pid;
    bool* done;
  };

  void serve() {
    // Signals are never handled on this thread, so a forked child cannot run a handler of the shell before
    // it has reset them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock l(mutex_);
    for (;;) {
      cv_.wait(l, [&] { return job_ != nullptr && !*job_->done; });
      *job_->pid = (*job_->step)();
      *job_->done = true;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_, idle_cv_;
  Job* job_ = nullptr;
  bool started_ = false;
};

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program named without a slash is looked up on the child's PATH, as execvp would, so that an added PATH
// entry (e.g. the bundled bin folder) is searched.
Result<std::string> resolve_program(const std::string& program, const std::vector<std::string>& envp) {
  if (program.empty()) return fail(os_error_text(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  std::string path_value = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& kv : envp)
    if (kv.rfind("PATH=", 0) == 0) path_value = kv.substr(5);
  bool denied = false;
  for (const auto& dir : split_path_list_posix(path_value)) {
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) denied = true;
  }
  return fail(os_error_text(denied ? EACCES : ENOENT));
}

std::vector<std::string> child_environment(const ProcessBuilder& b) {
  return edit_environment(inherited_environment(), b.env, b.env_remove);
}

// Descriptors opened in the parent for one spawn; closed when it ends.
struct SpawnFds {
  int in_child[3] = {-1, -1, -1};  // what becomes 0, 1, 2 in the child (-1: inherit)
  int parent_end[3] = {-1, -1, -1};  // our end of a pipe
  int program = -1;  // a copy above 2 of the program's descriptor, or -1
  ~SpawnFds() {
    for (int& fd : in_child) close_fd(fd);
    for (int& fd : parent_end) close_fd(fd);
    close_fd(program);
  }
};

// Moves a descriptor above 2, so that no dup2 onto 0..2 in the child can overwrite another source or be a
// no-op that keeps close-on-exec.
int above_stdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

Status prepare_stdio(const Stdio& s, int target, SpawnFds& fds) {
  switch (s.kind) {
    case StdioKind::Inherit:
      return {};
    case StdioKind::Null:
      fds.in_child[target] = above_stdio(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (fds.in_child[target] < 0) return fail(os_error_text(errno));
      return {};
    case StdioKind::Pipe: {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) return fail(os_error_text(errno));
      // Standard input reads from p[0]; standard output and error write into p[1].
      fds.in_child[target] = above_stdio(target == 0 ? p[0] : p[1]);
      if (fds.in_child[target] < 0) {
        ::close(target == 0 ? p[1] : p[0]);
        return fail(os_error_text(errno));
      }
      fds.parent_end[target] = target == 0 ? p[1] : p[0];
      return {};
    }
    case StdioKind::File:
      // A private copy above 2, so no dup2 onto 0..2 can overwrite another source, and the caller's descriptor
      // is left as it was.
      fds.in_child[target] = ::fcntl(s.fd, F_DUPFD_CLOEXEC, 3);
      if (fds.in_child[target] < 0) return fail(os_error_text(errno));
      return {};
  }
  return {};
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Everything a child needs after fork, prepared beforehand: between fork and exec the child may only make
// system calls (another thread may have held a lock of the allocator at the fork).
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* cwd;  // null: inherited
  const int* in_child;  // three descriptors above 2, or -1 to inherit
  int program_fd;  // -1: run `program` by its path
  bool death_signal;
  pid_t parent;
  int error_pipe;  // close-on-exec: exec closes it; a failure writes errno into it
};

// The child's errno, for the parent to report, and the child's end.
[[noreturn]] void give_up(const ChildPlan& plan) {
  int e = errno;
  (void)!::write(plan.error_pipe, &e, sizeof e);
  ::_exit(127);
}

[[noreturn]] void child_after_fork(const ChildPlan& plan) {
  ::setpgid(0, 0);
  if (plan.death_signal) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(plan);
    // The shell may have ended before the signal was set up.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  // Default dispositions first, then nothing blocked (the spawner thread blocks everything).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int i = 0; i < 3; ++i)
    if (plan.in_child[i] >= 0 && ::dup2(plan.in_child[i], i) < 0) give_up(plan);
  if (plan.cwd && ::chdir(plan.cwd) != 0) give_up(plan);
  // Nothing but the three standard streams reaches the program, also descriptors that other threads or
  // libraries opened without close-on-exec.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (plan.program_fd >= 0) {
    if (::fcntl(plan.program_fd, F_SETFD, 0) != 0) give_up(plan);
    ::fexecve(plan.program_fd, plan.argv, plan.envp);
    give_up(plan);
  }
  ::execve(plan.program, plan.argv, plan.envp);
  give_up(plan);
}

}  // namespace

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      stdout_fd_(std::exchange(o.stdout_fd_, -1)),
      stderr_fd_(std::exchange(o.stderr_fd_, -1)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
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
  const pid_t pid = std::exchange(pid_, -1);
  (void)wait_until_ended(pid);
  auto code = Supervisor::instance().finish(pid);
  if (!code) return fail(os_error_text(ECHILD));
  return *code;
}

void Child::close_pipes() {
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

Result<Child> spawn_process(const ProcessBuilder& b) {
  auto envp = child_environment(b);
  SpawnFds fds;
  Result<std::string> program = b.program.string();
  if (b.program_fd >= 0) {
    // A private copy above 2, so no dup2 onto 0..2 in the child can replace it.
    fds.program = ::fcntl(b.program_fd, F_DUPFD_CLOEXEC, 3);
    if (fds.program < 0) return fail(os_error_text(errno));
  } else {
    program = resolve_program(b.program.string(), envp);
    if (!program) return fail(program.error());
  }

  const Stdio* streams[3] = {&b.in, &b.out, &b.err};
  for (int i = 0; i < 3; ++i)
    if (auto st = prepare_stdio(*streams[i], i, fds); !st) return fail(st.error());

  std::vector<std::string> argv_s{b.program.string()};
  argv_s.insert(argv_s.end(), b.args.begin(), b.args.end());
  auto argv = c_strings(argv_s);
  auto env = c_strings(envp);
  const std::string cwd = b.cwd ? b.cwd->string() : std::string();

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  const ChildPlan plan{program->c_str(), argv.data(), env.data(), b.cwd ? cwd.c_str() : nullptr, fds.in_child,
                       fds.program, !b.outlive_shell, ::getpid(), error_pipe[1]};
  auto pid = Spawner::instance().run([&]() -> pid_t {
    pid_t child = ::fork();
    if (child == 0) child_after_fork(plan);
    if (child > 0) {
      // Also here, so the group exists before anyone can signal it, whichever runs first.
      ::setpgid(child, child);
      Supervisor::instance().track(child, b.outlive_shell);
    }
    return child < 0 ? -errno : child;
  });
  ::close(error_pipe[1]);
  if (!pid || *pid < 0) {
    ::close(error_pipe[0]);
    return fail(pid ? os_error_text(-*pid) : pid.error());
  }

  // The exec closes the pipe; a failed chdir or exec reports its errno through it.
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(error_pipe[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(error_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    (void)wait_until_ended(*pid);
    (void)Supervisor::instance().finish(*pid);
    return fail(os_error_text(child_errno));
  }

  // A standard input pipe has no place in Child: the child reads end of file at once.
  close_fd(fds.parent_end[0]);
  return Child(*pid, std::exchange(fds.parent_end[1], -1), std::exchange(fds.parent_end[2], -1));
}

void kill_process(Child child) {
  if (child.pid() > 0) Supervisor::instance().kill_group(child.pid());
  // The dropped handle goes to the reaper.
}

void release_process(Child child) {
  child.close_pipes();
  if (child.pid() > 0) Supervisor::instance().hand_over(child.release_pid(), true);
}

std::optional<int> exit_code_if_ended(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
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

namespace {
std::atomic<bool> stopping_flag{false};
}  // namespace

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
    if (pids.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void exit_process(int code) {
  std::fflush(nullptr);
  stop_all_processes();
  remove_temporary_folders();
  ::_exit(code);
}

ChildOutput::ChildOutput(const Child& child, int fd, std::chrono::milliseconds drain)
    : pid_(child.pid()), fd_(fd), pidfd_(open_pidfd(child.pid())), drain_(drain) {}

ChildOutput::~ChildOutput() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

long ChildOutput::read(char* buffer, std::size_t size) {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    if (drain_until_) {
      // The child has ended: only what is already in the pipe, and only until the deadline.
      if (Clock::now() >= *drain_until_) return 0;
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    // Without a pidfd the child's end is looked for every 100 ms.
    int n = ::poll(fds, pidfd_ >= 0 ? 2 : 1, pidfd_ >= 0 ? -1 : 100);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The end is looked at first: a pipe that something else keeps full must not keep the reading going.
    const bool ended = pidfd_ >= 0 ? fds[1].revents != 0 : exit_code_if_ended(pid_).has_value();
    if (ended) {
      int flags = ::fcntl(fd_, F_GETFL);
      if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
      drain_until_ = Clock::now() + drain_;
      continue;
    }
    if (fds[0].revents != 0) {
      ssize_t got = ::read(fd_, buffer, size);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }
}

Result<Captured> run_and_capture(const ProcessBuilder& b, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  ProcessBuilder piped = b;
  piped.out = Stdio::pipe();
  piped.err = Stdio::pipe();
  auto child = spawn_process(piped);
  if (!child) return fail(child.error());

  const auto deadline = Clock::now() + limit;
  Captured result;
  int pipes[2] = {child->stdout_fd(), child->stderr_fd()};
  std::string* sinks[2] = {&result.out, &result.err};
  bool open[2] = {true, true};
  int pidfd = open_pidfd(child->pid());
  bool exited = false;

  while (open[0] || open[1] || !exited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (!exited) {
      if (auto code = exit_code_if_ended(child->pid())) {
        // Ended: what is left of its group is stopped and it is reaped; a lost code (-1) counts as none.
        exited = true;
        auto reaped = Supervisor::instance().finish(child->release_pid());
        if (reaped) result.exit_code = *reaped;
        continue;
      }
    }
    std::vector<pollfd> fds;
    int which[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      if (!open[i]) continue;
      which[i] = static_cast<int>(fds.size());
      fds.push_back({pipes[i], POLLIN, 0});
    }
    if (!exited && pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
    // Without a pidfd the exit is noticed by polling every 10 ms once the pipes are closed.
    int wait_ms = static_cast<int>(left);
    if (!exited && pidfd < 0) wait_ms = std::min(wait_ms, 10);
    int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0 && errno != EINTR) {
      int err = errno;
      if (pidfd >= 0) ::close(pidfd);
      kill_process(std::move(*child));
      return fail(os_error_text(err));
    }
    for (int i = 0; i < 2; ++i) {
      if (which[i] < 0 || fds[which[i]].revents == 0) continue;
      char buf[65536];
      ssize_t got = ::read(pipes[i], buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        open[i] = false;
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);

  if (!exited) {
    // Cut short: kill its whole group (a wrapper script's own children too) and reap it here, so the caller
    // never sees a half-finished child.
    Supervisor::instance().kill_group(child->pid());
    (void)child->wait();
    result.exit_code.reset();
  }
  child->close_pipes();
  return result;
}

}  // namespace platform
