#include "platform/number.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace platform {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::size_t skip_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i;
}

// strtod reads more than this (hexadecimal, "nan(...)", leading white space), so the text is checked first.
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const auto word = s.substr(i);
  if (equals_ignoring_ascii_case(word, "inf") || equals_ignoring_ascii_case(word, "infinity") ||
      equals_ignoring_ascii_case(word, "nan"))
    return true;
  const std::size_t after_int = skip_digits(s, i);
  std::size_t digits = after_int - i;
  i = after_int;
  if (i < s.size() && s[i] == '.') {
    const std::size_t after_frac = skip_digits(s, i + 1);
    digits += after_frac - (i + 1);
    i = after_frac;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t after_exp = skip_digits(s, i);
    if (after_exp == i) return false;
    i = after_exp;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  if (!is_decimal(text)) return std::nullopt;
  // Made once and never changed or freed: every thread may read with it.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  if (c_locale == locale_t{}) return std::nullopt;
  return strtod_l(std::string(text).c_str(), nullptr, c_locale);
}

std::optional<std::uint64_t> read_unsigned(std::string_view text, int base) {
  // from_chars takes no sign, space or prefix for an unsigned type: only the digits.
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace platform
