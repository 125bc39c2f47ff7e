#pragma once
// prefs.json in the app config folder: read leniently, written one key at a time under one lock.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/json.h"

namespace services {

platform::Result<std::filesystem::path> prefs_path(platform::App& app);
// The prefs object; an empty object on any failure.
platform::Json read_prefs(platform::App& app);
platform::Status set_pref(platform::App& app, const std::string& key, platform::Json value);
// The songs_dir member when it is a string.
std::optional<std::string> songs_dir_from_prefs(platform::App& app);

// The text forms behind the above: any fault reads as an empty object; the written form is
// two-space pretty JSON with keys in byte order and no line break at the end.
platform::Json parse_prefs(std::string_view text);
std::string serialise_prefs(const platform::Json& prefs);

}  // namespace services
