#pragma once
// prefs.json in the app config folder: read leniently, written one key at a time under one lock.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/json.h"

namespace services {

platform::Result<std::filesystem::path> prefs_path(platform::App& app);
// The prefs object; an empty object on any failure. A songs_dir that cannot name a folder (empty, not
// absolute, holding a NUL) is left out, as if none were stored.
platform::Json read_prefs(platform::App& app);
// Fails, leaving the file alone, when prefs.json is there but cannot be read; a file that reads but holds
// no settings object is kept as prefs.json.invalid. A symlinked prefs.json is written where it points when
// that is a settings file; a link to anything else fails. Settings whose written form would pass the read
// limit fail too, leaving the file as it was.
platform::Status set_pref(platform::App& app, const std::string& key, platform::Json value);
// The songs_dir member of read_prefs when it is a string.
std::optional<std::string> songs_dir_from_prefs(platform::App& app);

// The largest prefs.json read: a settings file is a few hundred bytes; anything near this is not one.
inline constexpr std::size_t kMaxPrefsBytes = std::size_t{4} << 20;

// The text forms behind the above: any fault (nesting too deep included) reads as an empty object; the
// written form is two-space pretty JSON with keys in byte order and no line break at the end, none when
// it would take more than max_bytes.
platform::Json parse_prefs(std::string_view text);
std::optional<std::string> serialise_prefs(const platform::Json& prefs, std::size_t max_bytes = kMaxPrefsBytes);

}  // namespace services
