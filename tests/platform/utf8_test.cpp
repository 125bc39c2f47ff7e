/*
 * Checks the utf8 helpers on valid text, NUL, and truncated, overlong, surrogate and out-of-range
 * sequences. It covers validation with and without NUL allowed, replacement by U+FFFD,
 * percent-encoding of invalid bytes, one-character decoding, and cutting at a byte limit without
 * splitting a character.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
namespace utf8 = platform::utf8;

constexpr char R[] = "\xef\xbf\xbd";  // U+FFFD

TEST(Utf8, ValidatesReplacesAndEncodes) {
  struct Case {
    std::string in;
    bool valid;             // NUL a character
    bool valid_without_nul;
    std::string replaced;
    std::string encoded;
  } cases[] = {
      {"", true, true, "", ""},
      {"plain", true, true, "plain", "plain"},
      {"nul\0in"s, true, false, "nul\0in"s, "nul%00in"},
      {"\u00e9\u20ac\U0001F600", true, true, "\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600"},
      {"a\xff" "b", false, false, "a"s + R + "b", "a%FFb"},
      {"a\xe2\x82", false, false, "a"s + R, "a%E2%82"},          // cut short: one replacement
      {"\xe2\x82" "x", false, false, R + "x"s, "%E2%82x"},       // the byte that broke it is read afresh
      {"\xc0\xaf", false, false, R + ""s + R, "%C0%AF"},         // overlong
      {"\xed\xa0\x80", false, false, R + ""s + R + R, "%ED%A0%80"},          // surrogate
      {"\xf4\x90\x80\x80", false, false, R + ""s + R + R + R, "%F4%90%80%80"},  // above U+10FFFF
      {"\xf0\x9f\x8e", false, false, R, "%F0%9F%8E"},
  };
  // A sequence that is cut short but valid so far, such as E2 82, gives one U+FFFD. A lead
  // followed by a byte it forbids, as in C0 AF or ED A0 80, gives one U+FFFD per byte. Encoding
  // writes only invalid bytes as upper-case %XX, plus NUL as %00 even though NUL counts as valid.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::is_valid(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8::is_valid_without_nul(c.in), c.valid_without_nul) << c.in;
    EXPECT_EQ(utf8::replace_invalid(c.in), c.replaced) << c.in;
    EXPECT_EQ(utf8::percent_encode_invalid(c.in), c.encoded) << c.in;
  }
}

TEST(Utf8, DecodesOneCharacter) {
  struct Case {
    std::string in;
    char32_t code;  // 0xFFFFFFFF: none
    std::size_t length;
  } cases[] = {
      {"A rest", U'A', 1},
      {"\0x"s, 0, 1},
      {"\u00e9", 0xE9, 2},
      {"\u3000 ", 0x3000, 3},
      {"\U0010FFFF", 0x10FFFF, 4},
      {"", 0xFFFFFFFF, 0},
      {"\x80", 0xFFFFFFFF, 0},
      {"\xc2", 0xFFFFFFFF, 0},                // cut short
      {"\xc1\xa0", 0xFFFFFFFF, 0},            // an overlong space is no space
      {"\xe0\x80\xa0", 0xFFFFFFFF, 0},
      {"\xed\xa0\x80", 0xFFFFFFFF, 0},        // surrogate
      {"\xf4\x90\x80\x80", 0xFFFFFFFF, 0},    // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0xFFFFFFFF, 0},
  };
  for (const auto& c : cases) {
    auto d = utf8::decode(c.in);
    // The marker rows expect no result at all; for the others both the code point and its byte
    // length must match, NUL included as one byte.
    if (c.code == 0xFFFFFFFF) {
      EXPECT_FALSE(d) << c.in;
    } else {
      ASSERT_TRUE(d) << c.in;
      EXPECT_EQ(d->code, c.code) << c.in;
      EXPECT_EQ(d->length, c.length) << c.in;
    }
  }
}

TEST(Utf8, CutsBetweenCharacters) {
  const std::string text = "ab\u20ac";  // the euro sign takes bytes 2 to 4
  EXPECT_EQ(utf8::cut_at_boundary(text, 10), text);
  EXPECT_EQ(utf8::cut_at_boundary(text, 5), text);
  // A limit of 4 bytes falls inside the euro sign, so the cut steps back to the end of b rather
  // than keeping a partial character.
  EXPECT_EQ(utf8::cut_at_boundary(text, 4), "ab");
  EXPECT_EQ(utf8::cut_at_boundary(text, 3), "ab");
  EXPECT_EQ(utf8::cut_at_boundary(text, 2), "ab");
  EXPECT_EQ(utf8::cut_at_boundary(text, 0), "");
}

}  // namespace
