#include "platform/utf8.h"

#include <glib.h>

namespace platform::utf8 {

namespace {

// The length of the valid text at the start of `bytes`, NUL bytes counted as characters when `nul_ok`.
std::size_t valid_prefix(std::string_view bytes, bool nul_ok) {
  std::size_t at = 0;
  for (;;) {
    const gchar* end = nullptr;
    // GLib's check stops at a NUL as at an invalid byte.
    g_utf8_validate_len(bytes.data() + at, bytes.size() - at, &end);
    at = static_cast<std::size_t>(end - bytes.data());
    if (!nul_ok || at == bytes.size() || bytes[at] != '\0') return at;
    ++at;
  }
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool is_valid(std::string_view bytes) { return valid_prefix(bytes, true) == bytes.size(); }

bool is_valid_without_nul(std::string_view bytes) { return valid_prefix(bytes, false) == bytes.size(); }

std::optional<Decoded> decode(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (lead < 0x80) return Decoded{lead, 1};  // also a NUL, which GLib reads as a cut-off sequence
  const gunichar c = g_utf8_get_char_validated(bytes.data(), static_cast<gssize>(bytes.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::nullopt;
  return Decoded{c, static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr))};
}

std::size_t invalid_length(std::string_view bytes) {
  // GLib has no rule for how far one replacement reaches, so the Unicode recommendation is written here:
  // the bytes that the lead byte allows at each place, up to the first that does not fit.
  const auto lead = static_cast<unsigned char>(bytes.front());
  std::size_t follow = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
  } else if (lead == 0xE0) {
    follow = 2;
    lo = 0xA0;
  } else if (lead == 0xED) {
    follow = 2;
    hi = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    follow = 2;
  } else if (lead == 0xF0) {
    follow = 3;
    lo = 0x90;
  } else if (lead == 0xF4) {
    follow = 3;
    hi = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    follow = 3;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k <= follow && k < bytes.size(); ++k) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
  }
  return k;
}

std::string replace_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_prefix(bytes, true);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    out.append(kReplacement);
    bytes.remove_prefix(invalid_length(bytes));
  }
  return out;
}

std::string percent_encode_invalid(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_prefix(bytes, false);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    // As a URL writes a byte it cannot carry.
    const auto byte = static_cast<unsigned char>(bytes.front());
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    bytes.remove_prefix(1);
  }
  return out;
}

std::string_view cut_at_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace platform::utf8
