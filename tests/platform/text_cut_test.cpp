#include "platform/text_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextCut, CutsAtCharactersAndLinesWithAnEllipsis) {
  const std::string e_acute = "\u00e9", ellipsis = "\u2026";
  struct Case {
    const char* name;
    std::string text;
    std::size_t characters, lines;
    std::string want;
  };
  const std::size_t any = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {"short", "Songs", 5, any, "Songs"},
      {"one too many", "Songs!", 5, any, "Song" + ellipsis},
      {"two-byte characters never split", "\u00e9\u00e9\u00e9\u00e9\u00e9", 3, any, e_acute + e_acute + ellipsis},
      {"four-byte characters", "\U0001F3B5\U0001F3B5\U0001F3B5", 2, any, "\U0001F3B5" + ellipsis},
      {"one character", "abc", 1, any, ellipsis},
      {"nothing allowed", "abc", 0, any, ""},
      {"empty", "", 3, any, ""},
      {"lines within", "a\nb", 10, 2, "a\nb"},
      {"a line too many", "a\nb\nc", 10, 2, "a\nb" + ellipsis},
      {"one line", "Songs\nmore", 40, 1, "Songs" + ellipsis},
      {"invalid UTF-8 becomes U+FFFD", "a\xff" "b", 5, any, "a\uFFFD" "b"},
      {"a NUL ends the text", std::string("ab\0cd", 5), 5, any, "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::cut_text(c.text, c.characters, c.lines), c.want) << c.name;
}

// Only the start of a long text is read: a megabyte without a break point costs what its first bytes cost.
TEST(TextCut, ALongTextKeepsItsStart) {
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "\u00e9\u00e9x";
  auto cut = platform::cut_text(text, 300);
  EXPECT_EQ(cut, text.substr(0, 5 * 99 + 4) + "\u2026");  // 299 characters, then the ellipsis
  // A text cut inside a character of its examined start still ends on a whole one.
  EXPECT_EQ(platform::cut_text(std::string(1000, '\xc3'), 2), "\uFFFD\u2026");
}

}  // namespace
