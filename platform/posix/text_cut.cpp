#include "platform/text_cut.h"

#include <glib.h>

#include <algorithm>

#include "platform/utf8.h"

namespace platform {

std::string cut_text(std::string_view text, std::size_t max_characters, std::size_t max_lines) {
  if (max_characters == 0 || max_lines == 0) return {};
  text = text.substr(0, text.find('\0'));
  // A character takes at most four bytes and an invalid byte becomes one character: this much of the text
  // holds more than max_characters characters when there is more, so it decides the cut, however long
  // the rest is.
  const std::size_t enough = max_characters < text.size() / 4 ? 4 * max_characters + 4 : text.size();
  std::string valid = utf8::replace_invalid(text.substr(0, enough));

  const char* start = valid.c_str();
  const char* end = start + valid.size();
  std::size_t characters = 0, lines = 1;
  for (const char* p = start; p < end; p = g_utf8_next_char(p)) {
    // The ellipsis takes the place of the last character that fits, or of the line feed that would open
    // one line too many.
    if (++characters > max_characters) {
      const char* last = g_utf8_find_prev_char(start, p);
      return std::string(start, last ? last : start) + "\u2026";
    }
    if (*p == '\n' && ++lines > max_lines) return std::string(start, p) + "\u2026";
  }
  return valid;
}

}  // namespace platform
