// Placeholder until the songs folder flows land.
#include "shell/songs_folder.h"

namespace shell {

std::optional<std::string> pick_songs_folder(platform::App&, const std::string&) { return std::nullopt; }
void change_songs_folder_flow(platform::App&) {}

}  // namespace shell
