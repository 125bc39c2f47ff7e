#pragma once
// Start-up tracing for bench/startup.py: with MIX_RIVETER_TRACE_LOAD set, each finished page load and the
// page's first paint are written to standard error as wall-clock milliseconds.
#include <webkit2/webkit2.h>

namespace platform::gtk {

// Follows the view's loads when tracing is on; does nothing otherwise.
void trace_loads(WebKitWebView* view);

}  // namespace platform::gtk
