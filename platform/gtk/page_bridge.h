#pragma once
// The page bridge on WebKit: user scripts that give every page `window.__MIX_RIVETER__`, and the script
// message handler that checks each call and hands it on.
#include <webkit2/webkit2.h>

namespace platform::gtk {

class WindowHost;

// Installs the bridge into one webview's content manager (one manager per webview).
void install_bridge(WebKitUserContentManager* content, WindowHost& app);

}  // namespace platform::gtk
