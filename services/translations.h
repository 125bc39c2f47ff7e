#pragma once
// The cached translation catalogue.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace services {

struct Catalogue {
  std::string language;  // the catalogue's code as its .po file is named; empty for English
  std::map<std::string, std::string> messages;
};

struct Translations {
  std::optional<Catalogue> catalogue;  // none: load on first use
};

// The exact-key lookup of one message in a given catalogue; the message itself when it has no translation.
std::string translate(const Catalogue& catalogue, std::string_view message);

// A copy of the cached catalogue, loading it first (under the Translations lock) when the cache is empty.
Catalogue load_translations(platform::App& app);

// The translation of one message in the cached catalogue, or the message itself when it has none. Loads
// the catalogue first when the cache is empty; the lookup runs under the Translations lock, so nothing but
// the returned text is copied and a language change waits for it.
std::string translate_message(platform::App& app, std::string_view message);

}  // namespace services
