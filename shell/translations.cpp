// Placeholder until the translation catalogue lands: English, no messages.
#include "shell/translations.h"

namespace shell {

Catalogue load_translations(platform::App&) { return Catalogue{}; }

}  // namespace shell

namespace shell {

platform::Result<std::filesystem::path> translations_dir(platform::App& app) {
  auto config = app.folders().app_config_dir();
  if (!config) return platform::fail(config.error());
  return *config / "translations";
}

}  // namespace shell
