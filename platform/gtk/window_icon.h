#pragma once
// The default window icon: a PNG built into the program (Linux programs carry no icon resource).
#include <gtk/gtk.h>

#include <string_view>

namespace platform::gtk {

// The PNG's bytes (generated from platform/gtk/window_icon.png at build time).
std::string_view window_icon_png();

// Gives the window the icon; when the PNG cannot be loaded the window keeps no icon and nothing else changes.
void apply_window_icon(GtkWindow* window);

}  // namespace platform::gtk
