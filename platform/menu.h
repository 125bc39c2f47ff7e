#pragma once
// A menu bar as data; the window shell turns it into native menus in set_app_menu.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+," form
};
struct MenuSeparator {};
struct Submenu;
using MenuEntry = std::variant<MenuItem, MenuSeparator, Submenu>;
struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};
struct Menu {
  std::vector<Submenu> submenus;
};

}  // namespace platform
