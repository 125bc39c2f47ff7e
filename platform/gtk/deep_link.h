#pragma once
// The deep-link service's reading of a command line.
#include <optional>
#include <string>
#include <vector>

#include "platform/app_context.h"

namespace platform::gtk {

// Exactly one argument after the program that parses as a URL of one of `schemes`: that URL (as parsed).
// Anything else: none. Bytes of the argument that are not UTF-8 (and NULs) are read as %XX.
std::optional<std::vector<std::string>> launch_links_from_args(const std::vector<std::string>& args,
                                                               const std::vector<std::string>& schemes);

// The deep-link schemes of the configuration (services."deep-link".desktop.schemes).
std::vector<std::string> deep_link_schemes(const AppContext& context);

}  // namespace platform::gtk
