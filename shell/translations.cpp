// The translation catalogue: the language the engine's interface chose, else the user's system
// languages; the catalogue files shared with the engine, the user's own folder overriding.
#include "shell/translations.h"

#include <glib.h>

#include "engine/engine_paths.h"
#include "platform/fs.h"
#include "platform/languages.h"
#include "shell/language_choice.h"
#include "shell/po_reader.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// GLib's check refuses NUL bytes, which are valid UTF-8: check the parts between them.
bool valid_utf8(std::string_view s) {
  for (std::size_t from = 0;;) {
    std::size_t nul = s.find('\0', from);
    std::string_view part = s.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from);
    if (!g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    from = nul + 1;
  }
}

std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = platform::read_file(p);
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::vector<fs::path> catalogue_folders(platform::App& app, const engine::EnginePaths& paths) {
  std::vector<fs::path> folders{paths.app_dir / "mix_riveter" / "locale"};
  // Without a config folder there is no user folder; an empty path would read the working folder.
  if (auto user = translations_dir(app)) folders.push_back(*user);
  return folders;
}

// Each folder's "<code>.po", later folders replacing the messages of earlier ones.
Messages read_catalogue(const std::vector<fs::path>& folders, const std::string& code) {
  Messages messages;
  for (const auto& folder : folders) {
    auto text = read_text(folder / (code + ".po"));
    if (!text) continue;
    Messages file = read_po(*text);
    file.merge(messages);  // keeps the later file's entries, moves over the rest
    messages = std::move(file);
  }
  return messages;
}

Catalogue build_catalogue(platform::App& app) {
  auto paths = engine::engine_paths(app);
  if (!paths) return Catalogue{};
  auto folders = catalogue_folders(app, *paths);
  std::string code = choose_catalogue_language(read_text(paths->data_dir / "cache" / "ui-prefs.json"),
                                               platform::preferred_ui_languages(), list_catalogue_languages(folders));
  if (code.empty()) return Catalogue{};
  Messages messages = read_catalogue(folders, code);
  return Catalogue{std::move(code), std::move(messages)};
}

}  // namespace

Catalogue load_translations(platform::App& app) {
  // Held for the whole load, so concurrent lookups wait for it and a load never runs twice at once.
  auto translations = app.state<Translations>().lock();
  if (!translations->catalogue) translations->catalogue = build_catalogue(app);
  return *translations->catalogue;
}

platform::Result<std::filesystem::path> translations_dir(platform::App& app) {
  auto config = app.folders().app_config_dir();
  if (!config) return platform::fail(config.error());
  return *config / "translations";
}

}  // namespace shell
