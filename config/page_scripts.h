#pragma once
// The page scripts that give every page the shell bridge object `window.__MIX_RIVETER__`.
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The scripts run in the page's own script world; the core hands each call to the window shell's sender as a
// platform::kBridgeCallEvent and takes the answer from a platform::kBridgeReplyEvent.

// In this order: the core page API (creates the bridge object and its `invoke`), then the parts of the
// deep-link service, the dialog service and the update client (each only when the object exists).
std::vector<std::string> page_scripts();

}  // namespace config
