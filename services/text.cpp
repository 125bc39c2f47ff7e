// Text lookup: the English message is the key into the current catalogue.
#include "services/text.h"

#include "services/translations.h"

namespace services {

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
