// Placeholder until the preferences store lands.
#include "shell/prefs.h"

namespace shell {

// Always fails with the same text, so no caller ever receives a preferences path.
platform::Result<std::filesystem::path> prefs_path(platform::App&) { return platform::fail("not built yet"); }
// Always an empty object.
platform::Json read_prefs(platform::App&) { return platform::Json::object(); }
platform::Status set_pref(platform::App&, const std::string&, platform::Json) { return platform::fail("not built yet"); }
// Always none, so no songs_dir is ever reported.
std::optional<std::string> songs_dir_from_prefs(platform::App&) { return std::nullopt; }

}  // namespace shell
