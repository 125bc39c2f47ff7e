// Starting a child: its program looked up, its environment, its standard streams, and the fork and exec on the
// one spawner thread. Once forked, the child belongs to the supervisor (supervisor.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/path_rules.h"
#include "platform/posix/supervisor.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace platform {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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
  int in_child[3];  // descriptors above 2 for 0, 1, 2, or -1 to inherit
  int program_fd;  // -1: run `program` by its path
  bool outlive_shell;  // no parent-death signal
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
  if (!plan.outlive_shell) {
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

// The one thread that starts children. The parent-death signal fires when the thread that forked the child
// ends, not when the process does, so children are forked here, on a thread that lives as long as the
// process; the threads that ask for a child (the start-up thread, the setup thread, a blocking-pool worker)
// may end long before it. Detached, never destroyed, like the reaper.
//
// A request is a copy of the plan; the answer is the pid, or minus the fork's errno. The plan's strings stay
// the caller's, which waits for the answer.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();
    return *spawner;
  }

  Result<pid_t> fork_child(const ChildPlan& plan) {
    std::unique_lock l(mutex_);
    if (!started_) {
      auto t = start_thread([this] { serve(); }, 0);
      if (!t) return fail(t.error());
      t->detach();
      started_ = true;
    }
    // One request at a time.
    idle_cv_.wait(l, [&] { return !request_ && !answer_; });
    request_ = plan;
    cv_.notify_all();
    cv_.wait(l, [&] { return answer_.has_value(); });
    const pid_t pid = *std::exchange(answer_, std::nullopt);
    idle_cv_.notify_one();
    if (pid < 0) return fail(os_error_text(-pid));
    return pid;
  }

 private:
  void serve() {
    // Signals are never handled on this thread, so a forked child cannot run a handler of the shell before
    // it has reset them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock l(mutex_);
    for (;;) {
      cv_.wait(l, [&] { return request_.has_value(); });
      const ChildPlan plan = *std::exchange(request_, std::nullopt);
      const pid_t child = ::fork();
      const int fork_errno = errno;
      if (child == 0) child_after_fork(plan);
      if (child > 0) {
        // Also here, so the group exists before anyone can signal it, whichever runs first.
        ::setpgid(child, child);
        Supervisor::instance().track(child, plan.outlive_shell);
      }
      answer_ = child < 0 ? -fork_errno : child;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_, idle_cv_;
  std::optional<ChildPlan> request_;
  std::optional<pid_t> answer_;
  bool started_ = false;
};

}  // namespace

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
  const ChildPlan plan{program->c_str(),
                       argv.data(),
                       env.data(),
                       b.cwd ? cwd.c_str() : nullptr,
                       {fds.in_child[0], fds.in_child[1], fds.in_child[2]},
                       fds.program,
                       b.outlive_shell,
                       ::getpid(),
                       error_pipe[1]};
  auto pid = Spawner::instance().fork_child(plan);
  ::close(error_pipe[1]);
  if (!pid) {
    ::close(error_pipe[0]);
    return fail(pid.error());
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

}  // namespace platform
