#pragma once
// The splash page, Brotli-compressed into the program at build time.
#include <string_view>

namespace config {
std::string_view embedded_splash_brotli();
}  // namespace config
