// prefs.json: one JSON object in the app config folder, read leniently and rewritten whole.
#include "services/prefs.h"

#include <mutex>
#include <string_view>

#include "platform/fs.h"

namespace services {
namespace {

// Every read-change-write runs under this lock, so concurrent callers never lose each other's keys.
std::mutex& prefs_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

platform::Result<std::filesystem::path> prefs_path(platform::App& app) {
  auto config = app.folders().app_config_dir();
  if (!config) return platform::fail(config.error());
  return *config / "prefs.json";
}

platform::Json parse_prefs(std::string_view text) {
  // The JSON reader would skip a byte-order mark silently; a file that has one reads as empty.
  if (text.starts_with("\xEF\xBB\xBF")) return platform::Json::object();
  // Strict: only whitespace may follow the value; invalid UTF-8 in a string fails too.
  auto value = platform::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return platform::Json::object();
  return value;
}

std::string serialise_prefs(const platform::Json& prefs) {
  // Two-space pretty form, keys in byte order, lower-case \u escapes, UTF-8 as is, no final line break.
  // A string that is not valid UTF-8 gets U+FFFD in its place rather than failing the write.
  return prefs.dump(2, ' ', /*ensure_ascii=*/false, platform::Json::error_handler_t::replace);
}

platform::Json read_prefs(platform::App& app) {
  auto path = prefs_path(app);
  if (!path) return platform::Json::object();
  auto text = platform::read_file(*path);
  if (!text) return platform::Json::object();
  return parse_prefs(*text);
}

platform::Status set_pref(platform::App& app, const std::string& key, platform::Json value) {
  auto path = prefs_path(app);
  if (!path) return platform::fail("No config folder");

  std::lock_guard lock(prefs_lock());
  platform::Json prefs = read_prefs(app);
  prefs[key] = std::move(value);

  const auto folder = path->parent_path();
  if (auto made = platform::create_folders(folder); !made) return made;
  auto tmp = *path;
  tmp.replace_extension("json.tmp");
  // On disk before the rename, and the rename itself on disk after it: a power cut leaves either the
  // old file or the new one, never an empty or half-written prefs.json.
  if (auto written = platform::write_file_synced(tmp, serialise_prefs(prefs)); !written) return written;
  if (auto renamed = platform::replace_file(tmp, *path); !renamed) return renamed;
  // The new file is in place already; a folder that cannot be synced does not make the change fail.
  (void)platform::sync_folder(folder);
  return {};
}

std::optional<std::string> songs_dir_from_prefs(platform::App& app) {
  auto prefs = read_prefs(app);
  auto it = prefs.find("songs_dir");
  if (it == prefs.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace services
