#include "platform/gtk/wm_frame.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

bool frame_known(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_window_get_display(window))) {
    if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                             gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")))
      return true;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left_over = 0;
    unsigned char* data = nullptr;
    // Four CARDINALs (left, right, top, bottom). Xlib counts format-32 data in items and hands each one over
    // as a long, whatever the size of a long.
    gdk_x11_display_error_trap_push(gdk_window_get_display(window));
    int status = XGetWindowProperty(display, GDK_WINDOW_XID(window),
                                    gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window),
                                                                          "_NET_FRAME_EXTENTS"),
                                    0, 4, False, XA_CARDINAL, &type, &format, &items, &left_over, &data);
    bool trapped = gdk_x11_display_error_trap_pop(gdk_window_get_display(window)) != 0;
    bool found = !trapped && status == Success && type == XA_CARDINAL && format == 32 && items == 4;
    if (data) XFree(data);
    return found;
  }
#endif
  // Other display servers place and frame the window themselves, and tell nothing of it.
  return true;
}

bool client_places_windows(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

}  // namespace platform::gtk
