// Placeholder until text lookup lands.
#include "shell/text.h"

namespace shell {

std::string tr(platform::App&, std::string_view message) { return std::string(message); }
std::string tr_fmt(platform::App&, std::string_view message, const std::vector<std::pair<std::string, std::string>>&) {
  return std::string(message);
}

}  // namespace shell
