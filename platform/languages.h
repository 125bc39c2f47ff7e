#pragma once
// The user's preferred UI languages, most preferred first, as BCP 47 tags ("de-DE").
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// LANGUAGE (colon-separated), then LC_ALL, LC_MESSAGES, LANG; "de_DE.UTF-8" becomes "de-DE"; C and POSIX give nothing.
std::vector<std::string> preferred_ui_languages(const std::function<std::optional<std::string>(const std::string&)>& getenv);
std::vector<std::string> preferred_ui_languages();

}  // namespace platform
