#pragma once
// The deep-link service's reading of a command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_context.h"

namespace platform::gtk {

// Each byte of `text` that is not part of a UTF-8 character, and each NUL, as %XX.
std::string percent_encode_invalid_utf8(std::string_view text);

// Exactly one argument after the program that parses as a URL of one of `schemes`: that URL (as parsed).
// Anything else: none.
std::optional<std::vector<std::string>> launch_links_from_args(const std::vector<std::string>& args,
                                                               const std::vector<std::string>& schemes);

// The deep-link schemes of the configuration (services."deep-link".desktop.schemes).
std::vector<std::string> deep_link_schemes(const AppContext& context);

}  // namespace platform::gtk
