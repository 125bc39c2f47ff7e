#pragma once
// Restarting the program in place.
#include <string>
#include <vector>

namespace platform::gtk {

// Replaces this process with a new run of the same executable and arguments. The temporary folders still held
// are removed first. Every descriptor is closed across the exec, and the children of this image (web processes,
// a killed engine) are named to the next one, which reaps them. Never returns: a failed exec ends the process.
[[noreturn]] void exec_self(const std::vector<std::string>& args);

// In the new image: reaps the children the previous image left behind (in the background).
void reap_children_of_previous_image();

}  // namespace platform::gtk
