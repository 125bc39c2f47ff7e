// prefs.json: one JSON object in the app config folder, read leniently and rewritten whole.
#include "services/prefs.h"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/fs.h"
#include "platform/path_rules.h"

namespace services {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// Values nested deeper than this make the file unreadable: the writer recurses once per level.
constexpr int kMaxNesting = 64;

// Every read-change-write runs under this lock, so concurrent callers never lose each other's keys.
std::mutex& prefs_lock() {
  static std::mutex m;
  return m;
}

std::optional<Json> parse_object(std::string_view text) {
  // The JSON reader would skip a byte-order mark silently; a file that has one reads as empty.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool too_deep = false;
  auto depth_guard = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      too_deep = true;
      return false;  // not kept: the value is skipped, not built
    }
    return true;
  };
  // Strict: only whitespace may follow the value; invalid UTF-8 in a string fails too.
  auto value = Json::parse(text, depth_guard, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A songs_dir that cannot name a folder: start-up would fail on it, or create another folder than meant.
bool unusable_songs_dir(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.empty() || !platform::is_absolute_native(text) || text.find('\0') != std::string::npos;
}

// prefs.json as read for a change. `invalid`: the file is there but holds no settings object; it is kept
// aside rather than silently replaced.
struct Stored {
  Json prefs = Json::object();
  bool invalid = false;
  bool missing = false;
};

platform::Result<Stored> read_for_change(const fs::path& file) {
  auto text = platform::read_regular_file(file, kMaxPrefsBytes);
  if (!text) {
    switch (text.error().fault) {
      case platform::ReadFault::missing:
        return Stored{Json::object(), false, true};
      case platform::ReadFault::too_large:
        return Stored{Json::object(), true};
      case platform::ReadFault::not_regular:
      case platform::ReadFault::failed:
        break;
    }
    // It may hold the user's settings: never write over what could not be read.
    return platform::fail("Couldn't read " + platform::display_text(file) + ": " + text.error().text);
  }
  auto prefs = parse_object(*text);
  if (!prefs) return Stored{Json::object(), true};
  return Stored{std::move(*prefs), false};
}

fs::path with_suffix(const fs::path& file, const char* suffix) {
  auto p = file;
  p += suffix;
  return p;
}

// Appends the written form to a string until it would pass a limit, then only notes that it did: the
// two-space form of a file within the read limit can be many times its size (deep nesting), and is never
// built whole when it could not be written.
class BoundedText final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit BoundedText(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    if (over || length > max_bytes_ - text.size()) {
      over = true;
      return;
    }
    text.append(s, length);
  }
  std::string text;
  bool over = false;

 private:
  std::size_t max_bytes_;
};

platform::Status write_prefs(const fs::path& file, const Stored& stored, std::string_view text) {
  const auto folder = file.parent_path();
  if (auto made = platform::create_folders(folder); !made) return made;
  const auto tmp = with_suffix(file, ".tmp");
  // Whatever is at the temporary's name (left by a write that was killed, or a FIFO or symlink put there)
  // is removed, not opened: the temporary is always a new file of our own, so nothing is waited on and no
  // other file is written through it, and the rename below never puts a symlink in prefs.json's place.
  platform::remove_file(tmp);
  // On disk before the rename, and the rename itself on disk after it: a power cut leaves either the
  // old file or the new one, never an empty or half-written prefs.json.
  if (auto written = platform::write_new_file(tmp, text); !written) {
    platform::remove_file(tmp);
    return written;
  }
  if (stored.invalid) {
    const auto kept = with_suffix(file, ".invalid");
    if (auto moved = platform::replace_file(file, kept); !moved) {
      platform::remove_file(tmp);
      return moved;
    }
    std::fprintf(stderr, "%s held no valid settings; kept it as %s\n", platform::display_text(file).c_str(),
                 platform::display_text(kept).c_str());
  }
  if (auto renamed = platform::replace_file(tmp, file); !renamed) {
    platform::remove_file(tmp);
    return renamed;
  }
  // The new file is in place already; a folder that cannot be synced does not make the change fail.
  (void)platform::sync_folder(folder);
  return {};
}

}  // namespace

platform::Result<std::filesystem::path> prefs_path(platform::App& app) {
  auto config = app.folders().app_config_dir();
  if (!config) return platform::fail(config.error());
  return *config / "prefs.json";
}

platform::Json parse_prefs(std::string_view text) { return parse_object(text).value_or(Json::object()); }

std::optional<std::string> serialise_prefs(const platform::Json& prefs, std::size_t max_bytes) {
  // Two-space pretty form, keys in byte order, lower-case \u escapes, UTF-8 as is, no final line break:
  // what Json::dump(2) gives, through the same writer. A string that is not valid UTF-8 gets U+FFFD in
  // its place rather than failing the write.
  auto out = std::make_shared<BoundedText>(max_bytes);
  nlohmann::detail::serializer<Json> writer(out, ' ', Json::error_handler_t::replace);
  writer.dump(prefs, /*pretty_print=*/true, /*ensure_ascii=*/false, /*indent_step=*/2);
  if (out->over) return std::nullopt;
  return std::move(out->text);
}

platform::Json read_prefs(platform::App& app) {
  auto path = prefs_path(app);
  if (!path) return Json::object();
  auto text = platform::read_regular_file(*path, kMaxPrefsBytes);
  if (!text) return Json::object();
  Json prefs = parse_prefs(*text);
  if (auto it = prefs.find("songs_dir"); it != prefs.end() && unusable_songs_dir(*it)) prefs.erase(it);
  return prefs;
}

platform::Status set_pref(platform::App& app, const std::string& key, platform::Json value) {
  auto path = prefs_path(app);
  if (!path) return platform::fail("No config folder");

  std::lock_guard lock(prefs_lock());
  // A symlinked prefs.json (a dotfiles setup) is changed where it points, and stays a link.
  auto file = platform::follow_links(*path);
  if (!file) return platform::fail("Couldn't read " + platform::display_text(*path) + ": " + file.error());
  auto stored = read_for_change(*file);
  if (!stored) return platform::fail(stored.error());
  // Through a link only a settings file is changed: a link to anything else (planted, or left dangling)
  // would have the program create, replace or move a file that is not its own.
  if (*file != *path && (stored->missing || stored->invalid))
    return platform::fail("Couldn't write " + platform::display_text(*path) + ": it links to " +
                          platform::display_text(*file) + ", which holds no settings");
  stored->prefs[key] = std::move(value);
  auto text = serialise_prefs(stored->prefs);
  // The next start would refuse a larger file and set every setting aside.
  if (!text)
    return platform::fail("Couldn't write " + platform::display_text(*path) +
                          ": the settings would take more than " +
                          std::to_string(kMaxPrefsBytes >> 20) + " MiB, more than the program reads back");
  return write_prefs(*file, *stored, *text);
}

std::optional<std::string> songs_dir_from_prefs(platform::App& app) {
  auto prefs = read_prefs(app);
  auto it = prefs.find("songs_dir");
  if (it == prefs.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace services
