#pragma once
// The page scripts that give every page the shell bridge object `window.__MIX_RIVETER__`.
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "mixRiveterBridge";
// Replaced by the window shell with the page kind's token as a JS string literal, or `null`.
inline constexpr std::string_view kBridgeTokenPlaceholder = "__MIX_RIVETER_BRIDGE_TOKEN__";

// In this order: the core page API (creates the bridge object and its `invoke`), then the parts of the
// deep-link service, the dialog service and the update client (each only when the object exists).
std::vector<std::string> page_scripts();

}  // namespace config
