#pragma once
// The process environment is never changed by the program: glibc's setenv can move the array a getenv on
// another thread is walking, and loading WebKitGTK starts a thread. What the program needs in its own
// environment its launcher sets before loading it (platform/launcher/); every child it starts gets an
// environment of its own, built from what the program was started with.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Takes a copy of the environment the program was started with, without `internal` (variables one image of
// the program hands to the next, or sets for itself), whose values stay readable through start_variable.
// Call once, first in main.
void take_start_environment(const std::vector<std::string>& internal);

// What every child inherits, as NAME=value texts: the start environment without the internal variables.
// Before take_start_environment (unit tests), the live environment.
std::vector<std::string> inherited_environment();

// The one reader of the program's environment: the variable's value, none when it is not set.
std::optional<std::string> env_var(const std::string& name);

// The value an internal variable had at start.
std::optional<std::string> start_variable(const std::string& name);

// `base` with `set` added or replaced and the variables named in `remove` left out.
std::vector<std::string> edit_environment(std::vector<std::string> base,
                                          const std::vector<std::pair<std::string, std::string>>& set,
                                          const std::vector<std::string>& remove);

}  // namespace platform
