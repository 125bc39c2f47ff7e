#pragma once
// The page scripts that give every page the shell bridge object `window.__MIX_RIVETER__`.
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The scripts post to platform::kBridgeHandlerName and hold platform::kBridgeTokenPlaceholder where the
// window shell puts the page kind's token.

// In this order: the core page API (creates the bridge object and its `invoke`), then the parts of the
// deep-link service, the dialog service and the update client (each only when the object exists).
std::vector<std::string> page_scripts();

}  // namespace config
