#pragma once
// WebKit's compositing mode, switched off for the program's web views only.
//
// With hardware acceleration never used, compositing mode gains nothing on screen: without it the web process
// paints straight into shared memory. WebKit takes the switch from the environment alone, and every child
// inherits the environment: the switch is set while the web view and its first web process are created (on the
// UI thread, before the program starts threads of its own), and taken out again, so that uv, the engine and
// every other child started later never see it. A value the user set is left as it is, for WebKit and the
// children alike.
#include "platform/gtk/momentary_variable.h"

namespace platform::gtk {

class CompositingModeOff {
 private:
  MomentaryVariable off_{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
};

}  // namespace platform::gtk
