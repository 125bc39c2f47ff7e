#pragma once
// Where WebKit keeps what pages store (local storage, cookies, caches): under the program's own data and cache
// folders, set explicitly rather than left to WebKit's defaults.
#include <webkit2/webkit2.h>

#include "platform/gtk/window_host.h"

namespace platform::gtk {

// A web context whose website data lies in <data folder>/webkit and whose caches lie in
// $XDG_CACHE_HOME/<identifier>/webkit (default ~/.cache/<identifier>/webkit). Without usable folders (none
// resolved, or a path that is not valid UTF-8, which WebKit cannot take) nothing is kept on disk.
WebKitWebContext* new_web_context(WindowHost& app);

}  // namespace platform::gtk
