#pragma once
// The menu bar as GTK widgets.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/menu.h"

namespace platform::gtk {

// "CmdOrCtrl+," -> "<Control>comma" (GTK's accelerator form); none when the text names no key we know.
std::optional<std::string> gtk_accelerator_text(const std::string& accelerator);

// Builds a GtkMenuBar; each item's activation (click or accelerator, registered in `accel_group`) calls
// `on_item` with the item's id on the UI thread.
GtkWidget* build_menu_bar(const Menu& menu, GtkAccelGroup* accel_group, std::function<void(const std::string&)> on_item);

}  // namespace platform::gtk
