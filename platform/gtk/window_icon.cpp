/*
 * Decodes the built-in PNG with a pixbuf loader and sets it as the window's icon.
 */
#include "platform/gtk/window_icon.h"

namespace platform::gtk {

void apply_window_icon(GtkWindow* window) {
  auto png = window_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  if (ok) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    // A failed write skips the close above (short-circuit), so the loader is closed here before
    // its release.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace platform::gtk
