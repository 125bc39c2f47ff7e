#pragma once
// The deep-link service's reading of a command line.
#include <optional>
#include <string>
#include <vector>

namespace platform::gtk {

// Exactly one argument after the program that parses as a URL of one of `schemes`: that URL (as parsed).
// Anything else: none.
std::optional<std::vector<std::string>> launch_links_from_args(const std::vector<std::string>& args,
                                                               const std::vector<std::string>& schemes);

}  // namespace platform::gtk
