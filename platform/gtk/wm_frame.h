#pragma once
// What the window manager has done to a toplevel window (kept apart: the X11 headers define names such as
// Status that clash with ours).
#include <gtk/gtk.h>

namespace platform::gtk {

// Whether the window's frame is known: the window manager has set its frame extents, or there is no window
// manager that frames windows (nothing to wait for). A mapped window is assumed.
bool frame_known(GdkWindow* window);

// Whether a client may place its own windows on this display (X11), rather than the compositor alone.
bool client_places_windows(GdkDisplay* display);

}  // namespace platform::gtk
