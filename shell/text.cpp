// Text lookup: the English message is the key into the current catalogue.
#include "shell/text.h"

namespace shell {

std::string translate(const Catalogue& catalogue, std::string_view message) {
  if (catalogue.messages.empty()) return std::string(message);
  auto it = catalogue.messages.find(std::string(message));
  if (it == catalogue.messages.end()) return std::string(message);
  return it->second;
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
  // A copy of the catalogue: the lookup runs without the Translations lock, and a language change
  // cannot alter it midway.
  return translate(load_translations(app), message);
}

std::string tr_fmt(platform::App& app, std::string_view message, const TextPairs& values) {
  return fill_placeholders(tr(app, message), values);
}

}  // namespace shell
