#pragma once
// Picking and changing the songs folder.
#include <optional>
#include <string>

#include "platform/app.h"

namespace shell {

// Blocks while the picker is open; never call on the UI thread.
std::optional<std::string> pick_songs_folder(platform::App& app, const std::string& start);
// Pick, confirm, save, stop the engine and restart; returns when nothing changed or saving failed.
void change_songs_folder_flow(platform::App& app);

}  // namespace shell
