#pragma once
// The menu bar (Songs, Help) and its one handler.
#include <filesystem>
#include <string>

#include "platform/app.h"
#include "platform/menu.h"

namespace shell {

platform::Result<platform::Menu> build_menu(platform::App& app);
void handle_menu_event(platform::AppHandle app, const std::string& id);
// Starts the file manager on the folder and lets it run on; failures are not reported.
void open_in_explorer(const std::filesystem::path& folder);
// Thread body of the change-songs item: runs the change flow, then ends (or restarts the app).
void folder_change_thread(platform::AppHandle app);

}  // namespace shell
