// Reading a child's output: ChildOutput for one pipe read as it comes, run_and_capture for both pipes at once
// under a time limit.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/supervisor.h"
#include "platform/process.h"

namespace platform {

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
