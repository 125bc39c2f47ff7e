/*
 * Classifies code points by the Unicode White_Space set and trims them from both ends of UTF-8
 * text, decoding one sequence at a time from each side.
 */
#include "services/white_space.h"

#include <cstddef>

#include "platform/utf8.h"

namespace services {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // Covers U+2000 through U+200A in one range.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = platform::utf8::decode(text.substr(begin));
    if (!d || !is_unicode_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last sequence (at most three continuation bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto d = platform::utf8::decode(text.substr(start, end - start));
    // Trimming stops on a decode that fails or stops short of end, as when a stray continuation
    // byte ends the text.
    if (!d || start + d->length != end || !is_unicode_white_space(d->code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace services
