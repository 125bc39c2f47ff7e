#pragma once
// What one image of the program hands to the next when it starts over in the same process (a restart): the
// program's path and the variables only the program sets.
#include <string>
#include <vector>

namespace platform::gtk {

// Variables of the environment that only an image of this program sets for the next one: taken out of the
// start environment (platform/environment.h), read there with start_variable.
inline constexpr char kReapVariable[] = "MIX_RIVETER_REAP_PIDS";
inline constexpr char kInstanceVariable[] = "MIX_RIVETER_INSTANCE_FDS";
inline constexpr char kHandoversVariable[] = "MIX_RIVETER_HANDOVERS";
std::vector<std::string> restart_variables();

// The program's own path (so that a process started from it is named after it); /proc/self/exe when the file
// is gone.
std::string program_path();

}  // namespace platform::gtk
