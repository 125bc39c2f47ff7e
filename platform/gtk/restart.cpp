/*
 * Restarts the program in the same process. restart_in_place runs the exit handling, calls
 * stop_all_processes, lets the hook fill a carry and then calls exec_self. exec_self replaces the
 * process image with the program's own path, an edited environment and only the carried
 * descriptors. It also records the current children in the reap variable; the next image's
 * reap_children_of_previous_image waits for them, so they leave no zombies.
 */
#include "platform/gtk/restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/environment.h"
#include "platform/number.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/temporary_folder.h"

namespace platform::gtk {

namespace {

// Children of this process, from /proc/<pid>/stat (the parent id is the fourth field).
std::string child_pids() {
  std::string list;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return list;
  while (dirent* e = readdir(proc)) {
    auto pid = read_unsigned(e->d_name);
    if (!pid || *pid == 0) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so the fields are read after the last
    // ')': the state, then the parent id.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    // The list is comma-separated, as "812,815", the form reap_children_of_previous_image splits.
    if (read_unsigned(ppid) == static_cast<std::uint64_t>(self)) list += (list.empty() ? "" : ",") + std::to_string(*pid);
  }
  closedir(proc);
  return list;
}

}  // namespace

std::vector<std::string> restart_arguments(const std::vector<std::string>& args, bool args_are_launch_link) {
  // With a launch link only the first argument is kept; otherwise every argument is passed on
  // unchanged.
  if (args_are_launch_link && !args.empty()) return {args.front()};
  return args;
}

void exec_self(const std::vector<std::string>& args, const RestartCarry& carry) {
  remove_temporary_folders();
  auto variables = carry.variables;
  variables.emplace_back(kReapVariable, child_pids());
  auto env = edit_environment(inherited_environment(), variables, {});
  const std::string program = program_path();
  // WebKit leaves descriptors open without close-on-exec; the new image must not inherit them, only what the
  // carry keeps.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // close_range marked every descriptor from 3 upward; clearing the flag here lets the kept ones
  // survive execve beside 0 to 2.
  for (int fd : carry.keep_fds) fcntl(fd, F_SETFD, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // execve returns only on failure, which is reported before _exit ends the process with status
  // 101.
  execve(program.c_str(), argv.data(), envp.data());
  std::fprintf(stderr, "failed to restart the app: %s\n", os_error_text(errno).c_str());
  std::fflush(stderr);
  _exit(101);
}

void restart_in_place(const UiThread&, const std::function<void()>& exit_handling,
                      const std::function<void(RestartCarry&)>& hook, const std::vector<std::string>& args) {
  exit_handling();
  stop_all_processes();
  RestartCarry carry;
  if (hook) hook(carry);
  exec_self(args, carry);
}

void reap_children_of_previous_image() {
  auto value = start_variable(kReapVariable);
  if (!value) return;
  std::vector<pid_t> pids;
  std::istringstream in(*value);
  for (std::string part; std::getline(in, part, ',');)
    if (auto pid = read_unsigned(part); pid && *pid > 0 && *pid <= INT_MAX) pids.push_back(static_cast<pid_t>(*pid));
  if (pids.empty()) return;
  // Detached: each of these ends on its own once its connection to the old image is gone, and the thread ends
  // with the last of them.
  std::thread([pids] {
    for (pid_t pid : pids) {
      // A wait is retried only when a signal interrupts it; any other error, such as a pid that is
      // not a child, moves on to the next pid.
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }).detach();
}

}  // namespace platform::gtk
