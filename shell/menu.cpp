// The menu bar and what its items do.
#include "shell/menu.h"

#include <utility>

#include "platform/process.h"
#include "platform/thread.h"
#include "services/prefs.h"
#include "services/text.h"
#include "shell/songs_folder.h"

namespace shell {

platform::Result<platform::Menu> build_menu(platform::App& app) {
  // The order of the look-ups matters only for which one loads the catalogue; keep it fixed.
  platform::MenuItem settings{"settings", services::tr(app, "Settings\u2026"), true, "CmdOrCtrl+,"};
  platform::MenuItem terms{"terms", services::tr(app, "License & Privacy\u2026"), true, std::nullopt};
  platform::Submenu songs{services::tr(app, "Songs"), true, {}};
  platform::MenuItem show_songs{"show-songs", services::tr(app, "Show Songs Folder"), true, std::nullopt};
  platform::MenuItem change_songs{"change-songs", services::tr(app, "Change Songs Folder\u2026"), true, std::nullopt};
  platform::MenuItem delete_song{"delete-song", services::tr(app, "Move Song to Recycle Bin\u2026"), true,
                                 std::nullopt};
  songs.entries = {std::move(show_songs),  std::move(change_songs),   platform::MenuSeparator{},
                   std::move(delete_song), platform::MenuSeparator{}, std::move(settings)};
  platform::Menu menu;
  menu.submenus.push_back(std::move(songs));
  menu.submenus.push_back(platform::Submenu{services::tr(app, "Help"), true, {std::move(terms)}});
  return menu;
}

namespace {

// Each hook is called only when the page defines it, so the splash page ignores these items.
const char* page_hook(const std::string& id) {
  if (id == "settings") return "window.openSettings && window.openSettings()";
  if (id == "terms") return "window.openTerms && window.openTerms()";
  if (id == "delete-song") return "window.deleteSong && window.deleteSong()";
  return nullptr;
}

}  // namespace

void handle_menu_event(platform::AppHandle app, const std::string& id) {
  if (const char* script = page_hook(id)) {
    if (auto main = app->find_window("main")) (void)main->eval_script(script);
  } else if (id == "show-songs") {
    if (auto dir = services::songs_dir_from_prefs(*app)) open_in_explorer(*dir);
  } else if (id == "change-songs") {
    // The flow waits for a picker and a dialog: never on the UI thread. Detached: it ends with the flow (or the
    // restart replaces the process).
    platform::spawn_detached_or_die([app] { folder_change_thread(app); });
  }
}

void open_in_explorer(const std::filesystem::path& folder) {
  platform::ProcessBuilder b;
  b.program = "xdg-open";
  // A folder text beginning with "-" (a hand-edited prefs.json) must reach xdg-open as a path, not an option.
  auto text = folder.string();
  b.args = {text.starts_with("-") ? "./" + text : text};
  // The file manager may still be starting when the shell exits: it finishes its work all the same.
  b.outlive_shell = true;
  if (auto child = platform::spawn_process(b)) platform::release_process(std::move(*child));
}

void folder_change_thread(platform::AppHandle app) { change_songs_folder_flow(*app); }

}  // namespace shell
