#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/path_rules.h"

extern char** environ;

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

// The one place in the process that reaps children handed over by kill_process, release_process and dropped
// Child handles. It waits only for those pids: GLib and WebKit reap their own children, so waitpid(-1) or a
// reaping SIGCHLD handler would steal their exit statuses.
//
// Its thread starts with the first handover and is detached: it sleeps in poll() on the children's pidfds
// (or polls them every 200 ms where pidfds are missing) and may still be waiting when the process exits. The
// object is never destroyed, so that thread never sees it torn down at exit.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper();
    return *reaper;
  }

  void hand_over(pid_t pid) {
    std::lock_guard l(mutex_);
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

 private:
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
        int status;
        pid_t r = ::waitpid(it->pid, &status, WNOHANG);
        if (r == it->pid || (r < 0 && errno != EINTR)) {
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
  std::vector<pid_t> incoming_;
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
  std::vector<std::string> envp;
  for (char** e = environ; e && *e; ++e) envp.emplace_back(*e);
  for (const auto& [key, value] : b.env) {
    std::string prefix = key + "=";
    bool replaced = false;
    for (auto& kv : envp) {
      if (kv.rfind(prefix, 0) == 0) {
        kv = prefix + value;
        replaced = true;
      }
    }
    if (!replaced) envp.push_back(prefix + value);
  }
  return envp;
}

// Descriptors opened in the parent for one spawn; closed when it ends.
struct SpawnFds {
  int in_child[3] = {-1, -1, -1};  // what becomes 0, 1, 2 in the child (-1: inherit)
  int parent_end[3] = {-1, -1, -1};  // our end of a pipe
  ~SpawnFds() {
    for (int& fd : in_child) close_fd(fd);
    for (int& fd : parent_end) close_fd(fd);
  }
};

Status prepare_stdio(const Stdio& s, int target, SpawnFds& fds) {
  switch (s.kind) {
    case StdioKind::Inherit:
      return {};
    case StdioKind::Null:
      fds.in_child[target] = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (fds.in_child[target] < 0) return fail(os_error_text(errno));
      return {};
    case StdioKind::Pipe: {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) return fail(os_error_text(errno));
      // Standard input reads from p[0]; standard output and error write into p[1].
      fds.in_child[target] = target == 0 ? p[0] : p[1];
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
  if (pid_ > 0) Reaper::instance().hand_over(pid_);
}

Result<int> Child::wait() {
  if (pid_ <= 0) return fail(os_error_text(ECHILD));
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(os_error_text(errno));
  pid_ = -1;
  return exit_code_of(status);
}

void Child::close_pipes() {
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

Result<Child> spawn_process(const ProcessBuilder& b) {
  auto envp = child_environment(b);
  auto program = resolve_program(b.program.string(), envp);
  if (!program) return fail(program.error());

  SpawnFds fds;
  const Stdio* streams[3] = {&b.in, &b.out, &b.err};
  for (int i = 0; i < 3; ++i)
    if (auto st = prepare_stdio(*streams[i], i, fds); !st) return fail(st.error());

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int i = 0; i < 3; ++i)
    if (fds.in_child[i] >= 0) posix_spawn_file_actions_adddup2(&actions, fds.in_child[i], i);
  if (b.cwd) posix_spawn_file_actions_addchdir_np(&actions, b.cwd->c_str());
  // Nothing but the three standard streams reaches the child, also descriptors that other threads or
  // libraries opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and default dispositions, whatever this thread has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_s{b.program.string()};
  argv_s.insert(argv_s.end(), b.args.begin(), b.args.end());
  auto argv = c_strings(argv_s);
  auto env = c_strings(envp);

  pid_t pid = -1;
  // glibc's posix_spawn reports a failing chdir or exec in the child as its return value.
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));

  // A standard input pipe has no place in Child: the child reads end of file at once.
  close_fd(fds.parent_end[0]);
  return Child(pid, std::exchange(fds.parent_end[1], -1), std::exchange(fds.parent_end[2], -1));
}

void kill_process(Child child) {
  if (child.pid() > 0) ::kill(child.pid(), SIGKILL);
  // The dropped handle goes to the reaper.
}

void release_process(Child child) { (void)child; }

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
      int status;
      pid_t r = ::waitpid(child->pid(), &status, WNOHANG);
      if (r == child->pid()) {
        exited = true;
        result.exit_code = exit_code_of(status);
        child->release_pid();
        continue;
      }
      if (r < 0 && errno == ECHILD) {
        // Someone else reaped it; its exit code is lost.
        exited = true;
        child->release_pid();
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
    // Cut short: kill and reap it here, so the caller never sees a half-finished child.
    ::kill(child->pid(), SIGKILL);
    (void)child->wait();
    result.exit_code.reset();
  }
  child->close_pipes();
  return result;
}

std::optional<std::string> env_var(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace platform
