#include "services/white_space.h"

#include <cstddef>
#include <optional>

namespace services {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes the sequence that starts at `text[at]`; none when it is malformed.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length;
  char32_t code;
  if (lead < 0x80) return Decoded{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms are malformed: an overlong space is not a space.
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length]) return std::nullopt;
  return Decoded{code, length};
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!d || !is_unicode_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last sequence (at most three continuation bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto d = decode_at(text, start);
    if (!d || start + d->length != end || !is_unicode_white_space(d->code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace services
