// Picking the songs folder, and changing it in a running application.
#include "shell/songs_folder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/server.h"
#include "platform/fs.h"
#include "platform/url.h"
#include "platform/utf8.h"
#include "services/prefs.h"
#include "services/startup_state.h"
#include "services/text.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// The start text when it is a folder, else its parent when that is one, else none.
std::optional<fs::path> start_folder(const std::string& start) {
  fs::path p(start);
  if (is_folder(p)) return p;
  // "/a/b/" has the parent "/a", as "/a/b" has.
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  if (p.has_relative_path() && is_folder(p.parent_path())) return p.parent_path();
  return std::nullopt;
}

// The picked location as a path; none when it cannot be turned into one.
std::optional<fs::path> picked_path(const platform::PickedLocation& picked) {
  if (picked.path) return picked.path;
  if (!picked.url) return std::nullopt;
  auto url = platform::parse_url(*picked.url);
  if (!url) return std::nullopt;
  auto path = platform::file_url_to_path(*url);
  if (!path) return std::nullopt;
  return *path;
}

std::string cant_use(platform::App& app, const fs::path& folder) {
  return services::tr_fmt(app, "Can't use {path}: {error}",
                          {{"path", platform::display_text(folder)}, {"error", platform::os_error_text(EILSEQ)}});
}

}  // namespace

std::optional<std::string> pick_songs_folder(platform::App& app, const std::string& start) {
  auto title = services::tr(app, "Where should mix-riveter keep your songs?");
  for (;;) {
    auto picked = app.dialogs().pick_folder(title, start_folder(start));
    if (!picked) return std::nullopt;
    auto path = picked_path(*picked);
    if (!path) return std::nullopt;
    if (platform::utf8::is_valid(path->native())) return path->native();
    // The folder is stored as text: a name that is not UTF-8 would come back as another folder. The user
    // is told and picks again.
    platform::MessageDialog refused;
    refused.kind = platform::DialogKind::Error;  // no title: the dialog shows the product name
    refused.text = cant_use(app, *path);
    (void)app.dialogs().ask(refused);
  }
}

platform::Status refuse_unstorable_suggestion(platform::App& app, const std::string& path) {
  // The start-up question suggests the folder mix-riveter in the home folder, as display text.
  auto home = app.folders().home_dir();
  if (!home) return {};
  const auto suggested = *home / "mix-riveter";
  if (platform::utf8::is_valid(suggested.native()) || path != platform::display_text(suggested)) return {};
  return platform::fail(cant_use(app, suggested));
}

void change_songs_folder_flow(platform::App& app) {
  // The first-run question settles the folder itself; do not race it.
  if (app.state<services::FolderPrompt>().lock()->pending) return;

  std::string current = platform::display_text(services::songs_dir_from_prefs(app).value_or(""));
  auto picked = pick_songs_folder(app, current);
  if (!picked || *picked == current) return;

  platform::MessageDialog confirm;
  confirm.kind = platform::DialogKind::Info;
  confirm.title = services::tr(app, "Change songs folder");
  confirm.text =
      services::tr_fmt(app,
                       "New songs will be saved in:\n{picked}\n\nSongs already in {current} stay there; move them "
                       "into the new folder yourself to keep them in the library.\n\nmix-riveter restarts to switch.",
                       {{"picked", *picked}, {"current", current}});
  confirm.ok_label = services::tr(app, "Switch and restart");
  confirm.cancel_label = services::tr(app, "Cancel");
  if (!app.dialogs().ask(confirm)) return;

  if (auto saved = services::set_pref(app, "songs_dir", platform::Json(*picked)); !saved) {
    platform::MessageDialog error;
    error.kind = platform::DialogKind::Error;  // no title: the dialog shows the product name
    error.text = services::tr_fmt(app, "Couldn't save that: {error}", {{"error", saved.error()}});
    (void)app.dialogs().ask(error);  // wait until it is closed
    return;
  }
  engine::stop_engine_server(app);
  app.restart();
}

}  // namespace shell
