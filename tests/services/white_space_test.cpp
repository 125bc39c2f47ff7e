#include "services/white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TrimCase {
  std::string in, out;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsUnicodeWhiteSpaceOnly) { EXPECT_EQ(services::trim_white_space(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\n\v\f\r", ""}, TrimCase{"  /a b  ", "/a b"},
                      TrimCase{"\u00a0/x\u3000", "/x"},
                      TrimCase{"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f/x", "/x"},
                      // Not white space: zero-width space, byte-order mark, next-to-last before U+2000.
                      TrimCase{"\u200b/x\ufeff", "\u200b/x\ufeff"}, TrimCase{"\u1fff/x", "\u1fff/x"},
                      // Multi-byte letters at the ends stay whole.
                      TrimCase{" é/ü ", "é/ü"}, TrimCase{"\u3000\U0001F3B5\u3000", "\U0001F3B5"},
                      // A malformed sequence ends trimming on its side; an overlong space is not a space.
                      TrimCase{" \xff/x\x80 ", "\xff/x\x80"}, TrimCase{"\xc0\xa0/x", "\xc0\xa0/x"},
                      TrimCase{"/x \xe3\x80", "/x \xe3\x80"}));

}  // namespace
