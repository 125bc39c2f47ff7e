#pragma once
// Picking and changing the songs folder.
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/result.h"

namespace shell {

// Blocks while the picker is open; never call on the UI thread. A folder whose name is not UTF-8 cannot be
// stored: it is refused in a dialog and the picker opens again.
std::optional<std::string> pick_songs_folder(platform::App& app, const std::string& start);
// The suggested songs folder's text, when the folder's real name is not UTF-8, names another folder:
// fails with the text that refuses it; succeeds for every other path.
platform::Status refuse_unstorable_suggestion(platform::App& app, const std::string& path);
// Pick, confirm, save, stop the engine and restart; returns when nothing changed or saving failed.
void change_songs_folder_flow(platform::App& app);

}  // namespace shell
