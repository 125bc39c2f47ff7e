// The translation catalogue: the language the engine's interface chose, else the user's system
// languages; the catalogue files shared with the engine, the user's own folder overriding.
#include "services/translations.h"

#include "platform/fs.h"
#include "platform/languages.h"
#include "platform/utf8.h"
#include "services/app_folders.h"
#include "services/language_choice.h"
#include "services/po_reader.h"
#include "services/text.h"

namespace services {
namespace {

namespace fs = std::filesystem;

// Catalogues shared with the engine run to a few hundred KiB; the engine's UI settings to a few KiB.
constexpr std::size_t kMaxCatalogueBytes = std::size_t{32} << 20;
constexpr std::size_t kMaxUiPrefsBytes = std::size_t{4} << 20;

// A file that is not regular, too large or not UTF-8 counts as unreadable: it is skipped.
std::optional<std::string> read_text(const fs::path& p, std::size_t max_bytes) {
  auto bytes = platform::read_regular_file(p, max_bytes);
  if (!bytes || !platform::utf8::is_valid(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::vector<fs::path> catalogue_folders(platform::App& app, const fs::path& engine_project) {
  std::vector<fs::path> folders{engine_project / "mix_riveter" / "locale"};
  // Without a config folder there is no user folder; an empty path would read the working folder.
  if (auto user = translations_dir(app)) folders.push_back(*user);
  return folders;
}

// Each folder's "<code>.po", later folders replacing the messages of earlier ones.
Messages read_catalogue(const std::vector<fs::path>& folders, const std::string& code) {
  Messages messages;
  for (const auto& folder : folders) {
    auto text = read_text(folder / (code + ".po"), kMaxCatalogueBytes);
    if (!text) continue;
    Messages file = read_po(*text);
    file.merge(messages);  // keeps the later file's entries, moves over the rest
    messages = std::move(file);
  }
  return messages;
}

Catalogue build_catalogue(platform::App& app) {
  auto project = engine_project_dir(app);
  auto data = data_dir(app);
  if (!project || !data) return Catalogue{};
  auto folders = catalogue_folders(app, *project);
  auto ui_prefs = read_text(*data / "cache" / "ui-prefs.json", kMaxUiPrefsBytes);
  std::string code =
      choose_catalogue_language(ui_prefs, platform::preferred_ui_languages(), list_catalogue_languages(folders));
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

std::string translate_message(platform::App& app, std::string_view message) {
  auto translations = app.state<Translations>().lock();
  if (!translations->catalogue) translations->catalogue = build_catalogue(app);
  return translate(*translations->catalogue, message);
}

}  // namespace services
