#include "platform/gtk/wm_frame.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

bool frame_known(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_window_get_display(window))) {
    GdkAtom extents = gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
    if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window), extents)) return true;
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    bool found = gdk_property_get(window, extents, gdk_atom_intern_static_string("CARDINAL"), 0, 4, FALSE, &type,
                                  &format, &length, &data);
    g_free(data);
    // Four 32-bit values, which GDK hands over as longs.
    return found && length >= 4 * static_cast<gint>(sizeof(long));
  }
#endif
  // Other display servers place and frame the window themselves, and tell nothing of it.
  return true;
}

}  // namespace platform::gtk
