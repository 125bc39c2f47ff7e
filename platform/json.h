#pragma once
// JSON document: objects are std::map, so keys come out in byte order at every depth.
#include <nlohmann/json.hpp>

namespace platform {
using Json = nlohmann::json;
}  // namespace platform
