#pragma once
// The page scripts that give every page the shell bridge object `window.__MIX_RIVETER__`.
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The scripts run in the page's own script world; the core hands each call to the window shell's sender as a
// platform::kBridgeCallEvent and takes the answer from a platform::kBridgeReplyEvent.

// The core page API: creates the bridge object, its `invoke` and its event listeners. No page may call the
// deep-link service, the dialog service or the update client, so the object offers no API of theirs.
std::vector<std::string> page_scripts();

}  // namespace config
