#pragma once
// The menu bar (Songs, Help) and its one handler.
#include <filesystem>
#include <string>

#include "platform/app.h"
#include "platform/menu.h"

namespace shell {

platform::Result<platform::Menu> build_menu(platform::App& app);
void handle_menu_event(platform::AppHandle app, const std::string& id);
void open_in_explorer(const std::filesystem::path& folder);

}  // namespace shell
