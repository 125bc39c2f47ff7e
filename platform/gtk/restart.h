#pragma once
// Restarting the program in place.
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/program_image.h"

namespace platform::gtk {

// What one image hands to the next beside its arguments.
struct RestartCarry {
  std::vector<std::pair<std::string, std::string>> variables;  // added to the next image's environment
  std::vector<int> keep_fds;                                   // kept open across the exec
};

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
