#pragma once
// Restarting the program in place.
#include <string>
#include <utility>
#include <vector>

namespace platform::gtk {

// What one image hands to the next beside its arguments.
struct RestartCarry {
  std::vector<std::pair<std::string, std::string>> variables;  // added to the next image's environment
  std::vector<int> keep_fds;                                   // kept open across the exec
};

// Variables of the environment that only an image of this program sets for the next one: taken out of the
// start environment (platform/environment.h), read there with start_variable.
inline constexpr char kReapVariable[] = "MIX_RIVETER_REAP_PIDS";
inline constexpr char kInstanceVariable[] = "MIX_RIVETER_INSTANCE_FDS";
inline constexpr char kHandoversVariable[] = "MIX_RIVETER_HANDOVERS";
std::vector<std::string> restart_variables();

// The program's own path (so that a process started from it is named after it); /proc/self/exe when the file
// is gone.
std::string program_path();

// The arguments the next image starts with: the same, except that a launch link, which this image has acted
// on already, is not given again.
std::vector<std::string> restart_arguments(const std::vector<std::string>& args, bool args_are_launch_link);

// Replaces this process with a new run of the same program (by its resolved path, so that the process keeps
// its name), with `args` and the environment the program was started with plus `carry`. The temporary folders
// still held are removed first. Every other descriptor
// is closed across the exec, and the children of this image (web processes, a killed engine) are named to the
// next one, which reaps them. Never returns: a failed exec ends the process.
[[noreturn]] void exec_self(const std::vector<std::string>& args, const RestartCarry& carry);

// In the new image: reaps the children the previous image left behind (in the background).
void reap_children_of_previous_image();

}  // namespace platform::gtk
