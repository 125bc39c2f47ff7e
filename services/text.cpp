// Text lookup: the English message is the key into the current catalogue.
#include "services/text.h"

namespace services {

std::string translate(const Catalogue& catalogue, std::string_view message) {
  if (catalogue.messages.empty()) return std::string(message);
  // The returned text doubles as the key the map needs, so a lookup allocates once: it is the answer when
  // there is no translation, and takes the translation in place otherwise. Translations run longer than
  // their English, hence the room made up front.
  std::string text;
  text.reserve(2 * message.size());
  text.assign(message);
  if (auto it = catalogue.messages.find(text); it != catalogue.messages.end()) text.assign(it->second);
  return text;
}

std::string fill_placeholders(std::string text, const TextPairs& values) {
  // Text a pair inserts is not searched again by that same pair, but every later pair searches it.
  for (const auto& [name, value] : values) {
    const std::string pattern = "{" + name + "}";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
      out.append(text, from, at - from);
      out += value;
      from = at + pattern.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string tr(platform::App& app, std::string_view message) {
  // Looked up in the cached catalogue itself rather than a copy of it; a language change waits for it.
  return translate_message(app, message);
}

std::string tr_fmt(platform::App& app, std::string_view message, const TextPairs& values) {
  return fill_placeholders(tr(app, message), values);
}

}  // namespace services
