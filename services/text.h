#pragma once
// services/ owns what every subsystem uses: preferences, texts and translations, JSON text, white space,
// the application's folders, and the managed states that several subsystems lock.
//
// Text lookup: English messages double as translation keys; placeholders are {name}.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "services/translations.h"

namespace services {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

std::string tr(platform::App& app, std::string_view message);
// Translates, then replaces each {name} in the given order; missing placeholders are left as they are.
std::string tr_fmt(platform::App& app, std::string_view message,
                   const std::vector<std::pair<std::string, std::string>>& values);

// The two steps of the above on a given catalogue: the exact-key lookup, and the replacement of the pairs
// in order, each over the whole text the earlier pairs produced.
std::string translate(const Catalogue& catalogue, std::string_view message);
std::string fill_placeholders(std::string text, const TextPairs& values);

}  // namespace services
