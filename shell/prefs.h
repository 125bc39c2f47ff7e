#pragma once
// prefs.json in the app config folder: read leniently, written one key at a time under one lock.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/json.h"

namespace shell {

platform::Result<std::filesystem::path> prefs_path(platform::App& app);
// The prefs object; an empty object on any failure.
platform::Json read_prefs(platform::App& app);
platform::Status set_pref(platform::App& app, const std::string& key, platform::Json value);
// The songs_dir member when it is a string.
std::optional<std::string> songs_dir_from_prefs(platform::App& app);

}  // namespace shell
