#pragma once
// Text lookup: English messages double as translation keys; placeholders are {name}.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.h"

namespace shell {

std::string tr(platform::App& app, std::string_view message);
// Translates, then replaces each {name} in the given order; missing placeholders are left as they are.
std::string tr_fmt(platform::App& app, std::string_view message,
                   const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace shell
