#include "services/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/json.h"

namespace {

using namespace std::string_literals;
using platform::Json;

// How the bridge writes a JSON string today.
std::string bridge_text(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string written(const std::string& s) {
  std::string out;
  services::append_json_string(out, s);
  return out;
}

TEST(JsonText, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a \"b\" \\ /", R"("a \"b\" \\ /")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\0\x01\x0b\x1f\x7f"s, "\"\\u0000\\u0001\\u000b\\u001f\x7f\""},
      {"Größe … 🎵", "\"Größe … 🎵\""},
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xe2\x82", "\"\xEF\xBF\xBD\""},         // cut short at the end: one replacement
      {"\xe2\x82" "A", "\"\xEF\xBF\xBD" "A\""},  // the byte that broke it is read afresh
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate is no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.in), c.out) << c.in;
    EXPECT_EQ(written(c.in), bridge_text(c.in)) << c.in;
  }
}

// Every string of up to four bytes drawn from the bytes at which UTF-8 and escaping change their rules;
// of four bytes only those that open with a lead byte, which is where the longest sequences start.
TEST(JsonText, SameBytesAsTheBridgeForEveryShortString) {
  const unsigned char bytes[] = {0x00, 0x0a, 0x1f, 0x22, 0x41, 0x5c, 0x7f, 0x80, 0x8f, 0x90,
                                 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec,
                                 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
  const std::size_t n = sizeof bytes;
  std::size_t mismatches = 0;
  for (std::size_t len = 1; len <= 4; ++len) {
    std::size_t count = 1;
    for (std::size_t k = 0; k < len; ++k) count *= n;
    for (std::size_t code = 0; code < count && mismatches < 5; ++code) {
      std::string s;
      for (std::size_t k = 0, c = code; k < len; ++k, c /= n) s += static_cast<char>(bytes[c % n]);
      if (len == 4 && static_cast<unsigned char>(s[0]) < 0xc2) continue;
      if (written(s) != bridge_text(s)) {
        ++mismatches;
        ADD_FAILURE() << "differs for " << testing::PrintToString(s);
      }
    }
  }
}

TEST(JsonText, Numbers) {
  for (std::uint64_t v :
       {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{1000000}, std::numeric_limits<std::uint64_t>::max()}) {
    std::string out = "x";
    services::append_json_number(out, v);
    EXPECT_EQ(out, "x" + Json(v).dump());
  }
}

}  // namespace
