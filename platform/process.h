#pragma once
// Child processes, all under one supervision rule. Every child gets a process group of its own and, unless it
// is meant to outlive the shell, the parent-death signal SIGKILL, so that a killed shell takes it along.
// Stopping a child stops its whole group. Every child is reaped: either waited for by its owner, or handed to
// the reaper (kill_process, release_process), which waits for it in the background so that no zombie remains;
// at exit, stop_all_processes stops and reaps whatever is still running.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

enum class StdioKind { Inherit, Null, Pipe, File };

struct Stdio {
  StdioKind kind = StdioKind::Inherit;
  int fd = -1;  // for File: an open descriptor, duplicated into the child; the caller keeps its own
  static Stdio inherit() { return {}; }
  static Stdio null() { return {StdioKind::Null, -1}; }
  static Stdio pipe() { return {StdioKind::Pipe, -1}; }
  static Stdio file(int fd) { return {StdioKind::File, fd}; }
};

struct ProcessBuilder {
  std::filesystem::path program;  // a path, or a bare name looked up on PATH
  std::vector<std::string> args;  // without the program itself
  // The child's environment: the one the program was started with (platform/environment.h), with `env` added or
  // replaced and the names in `env_remove` left out.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::filesystem::path> cwd;
  Stdio in, out, err;
  // No parent-death signal, and not stopped when the shell exits: the update installer, and children meant for
  // release_process (the file manager), which must be able to finish their work after the shell has gone.
  bool outlive_shell = false;
  std::vector<std::string> env_remove = {};
  // When set, a read-only descriptor of the program: what runs is exactly that open file, whatever `program`
  // names by then, and `program` is only the name the program is given. The program inherits the descriptor,
  // since a script's interpreter reads the script through /dev/fd.
  int program_fd = -1;
};

class Child {
 public:
  Child() = default;
  Child(pid_t pid, int stdout_fd, int stderr_fd) : pid_(pid), stdout_fd_(stdout_fd), stderr_fd_(stderr_fd) {}
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child dropped without wait is handed to the reaper (not killed).
  ~Child();

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_fd_; }  // -1 unless Stdio::pipe()
  int stderr_fd() const { return stderr_fd_; }
  // Waits for the exit, stops what is left of its group and reaps it; gives the exit code, or 128 + signal
  // number for a signalled child.
  Result<int> wait();
  void close_pipes();
  pid_t release_pid() { return std::exchange(pid_, -1); }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
};

// Errors are the operating system's error text.
Result<Child> spawn_process(const ProcessBuilder& b);

// SIGKILL to the child's whole group, then reaped without blocking the caller. A finished child counts as killed.
void kill_process(Child child);

// Let a child run on; it is reaped when it ends and is not stopped at exit. Only a child started with
// `outlive_shell` survives the shell: the parent-death signal is fixed when the child starts.
void release_process(Child child);

// Whether a child (by pid) has ended, without reaping it: its exit code once it has, none while it runs;
// -1 when it is no child of this process any more (stopped and reaped elsewhere; its code is lost).
std::optional<int> exit_code_if_ended(pid_t pid);
// The same, blocking until it has ended.
int wait_until_ended(pid_t pid);

// At exit: SIGKILL to the group of every child not released, then reap them, waiting at most `limit`.
// Marks the process as stopping first.
void stop_all_processes(std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

// Whether the process is stopping (exit, restart): set once, before stop_all_processes stops any child, and
// never cleared. A child that ends while it holds was stopped by the shell and did not fail by itself: what
// would follow from its failure (a setting written, a fallback run) must not happen.
bool stopping();

// Reads a child's output pipe until the child has ended, not until the pipe closes: whatever the child started
// may hold the pipe's write end long after. The child and the pipe are waited on together (the child's pidfd);
// once the child has ended, what is left in the pipe is read without blocking for at most `drain`, and then the
// output counts as ended. Does not reap the child.
class ChildOutput {
 public:
  ChildOutput(const Child& child, int fd, std::chrono::milliseconds drain = std::chrono::milliseconds(250));
  ~ChildOutput();
  ChildOutput(const ChildOutput&) = delete;
  ChildOutput& operator=(const ChildOutput&) = delete;
  // Like read(2): the number of bytes read, 0 at the end, -1 with errno set on a failure.
  long read(char* buffer, std::size_t size);

 private:
  pid_t pid_;
  int fd_;
  int pidfd_;
  std::chrono::milliseconds drain_;
  std::optional<std::chrono::steady_clock::time_point> drain_until_;  // set once the child has ended
};

// Ends the process at once with `code`: flushes standard streams, stops every child, removes the temporary
// folders still held, runs no static destructors (other threads may still be running).
[[noreturn]] void exit_process(int code);

struct Captured {
  std::optional<int> exit_code;  // none when cut short by the time limit (the child was killed and reaped)
  std::string out, err;
};
// Start, capture both outputs and wait, killing the child after `limit`.
Result<Captured> run_and_capture(const ProcessBuilder& b, std::chrono::milliseconds limit);


}  // namespace platform
