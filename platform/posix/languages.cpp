/*
 * Lists the user's preferred UI languages as tags such as de-DE, from the LANGUAGE list first and
 * then the message locale, dropping repeats and the C and POSIX locales.
 */
#include "platform/languages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/environment.h"

namespace platform {

namespace {

// "de_DE.UTF-8@euro" -> "de-DE"; none for the C and POSIX locales.
std::optional<std::string> to_language_tag(std::string_view locale) {
  locale = locale.substr(0, locale.find('@'));
  locale = locale.substr(0, locale.find('.'));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

std::vector<std::string> preferred_ui_languages(
    const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  std::vector<std::string> locales;
  if (auto list = getenv("LANGUAGE")) {
    std::string_view rest = *list;
    for (;;) {
      // Empty entries, as in "fr::de", are kept here and dropped by to_language_tag.
      auto colon = rest.find(':');
      locales.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // The message locale in effect: the first of these that is set and not empty.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = getenv(name); v && !v->empty()) {
      locales.push_back(*v);
      break;
    }
  }
  std::vector<std::string> tags;
  for (const auto& locale : locales) {
    auto tag = to_language_tag(locale);
    // Example: LANGUAGE=fr:de_DE and LANG=de_DE.UTF-8 give fr and de-DE, the second de-DE being a
    // repeat.
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
  }
  return tags;
}

std::vector<std::string> preferred_ui_languages() {
  // Reads the process's live environment, not the start environment.
  return preferred_ui_languages(env_var);
}

}  // namespace platform
