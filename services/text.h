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

namespace services {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

std::string tr(platform::App& app, std::string_view message);
// Translates, then replaces each {name} in the given order; missing placeholders are left as they are.
std::string tr_fmt(platform::App& app, std::string_view message,
                   const std::vector<std::pair<std::string, std::string>>& values);

// The second step of tr_fmt (the first is translate, translations.h): the replacement of the pairs in order,
// each over the whole text the earlier pairs produced.
std::string fill_placeholders(std::string text, const TextPairs& values);

}  // namespace services
