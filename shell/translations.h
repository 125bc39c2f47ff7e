#pragma once
// The cached translation catalogue.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/app.h"

namespace shell {

struct Catalogue {
  std::string language;  // the catalogue's code as its .po file is named; empty for English
  std::map<std::string, std::string> messages;
};

struct Translations {
  std::optional<Catalogue> catalogue;  // none: load on first use
};

// A copy of the cached catalogue, loading it first (under the Translations lock) when the cache is empty.
Catalogue load_translations(platform::App& app);

// The user's own catalogue folder: the app config folder joined with "translations".
platform::Result<std::filesystem::path> translations_dir(platform::App& app);

}  // namespace shell
