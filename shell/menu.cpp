// Placeholder until the menu bar lands.
#include "shell/menu.h"

namespace shell {

platform::Result<platform::Menu> build_menu(platform::App&) { return platform::Menu{}; }
void handle_menu_event(platform::AppHandle, const std::string&) {}
void open_in_explorer(const std::filesystem::path&) {}

}  // namespace shell
