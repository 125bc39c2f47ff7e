/*
 * Tests that read_decimal and read_unsigned accept a text only when the whole of it is one number:
 * no spaces around it, no hex prefix, no comma or second dot, and no trailing part.
 */
#include "platform/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(ReadDecimal, TakesOnlyWholeDecimalNumbers) {
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"8.9", 8.9},     {"+7.5", 7.5},    {"-2", -2.0},     {".5", 0.5},       {"5.", 5.0},
      {"1e3", 1000.0},  {"1E-2", 0.01},   {"2.5e+1", 25.0}, {"580.95", 580.95},
      {"", {}},         {".", {}},        {"+", {}},        {"1e", {}},        {"1e+", {}},
      {"1.2.3", {}},    {" 1", {}},       {"1 ", {}},       {"0x10", {}},      {"1,5", {}},
      {"nan(1)", {}},   {"infinit", {}},  {"--1", {}},      {"e5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::read_decimal(c.text), c.value) << c.text;

  // The infinity and NaN words pass in the spellings shown, while "infinit" and "nan(1)" above are
  // refused.
  for (const char* text : {"inf", "-INFINITY", "Inf"}) EXPECT_TRUE(std::isinf(*platform::read_decimal(text))) << text;
  EXPECT_TRUE(std::isnan(*platform::read_decimal("NaN")));
  EXPECT_TRUE(std::isinf(*platform::read_decimal("1e400")));  // out of range: what strtod gives
}

TEST(ReadUnsigned, TakesOnlyWholeDigitTexts) {
  struct Case {
    std::string text;
    int base;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 10, 0},      {"007", 10, 7},     {"65535", 10, 65535},  {"18446744073709551615", 10, UINT64_MAX},
      {"ff", 16, 255},   {"00000A0B", 16, 0xA0B},
      {"", 10, {}},      {"-1", 10, {}},     {"+1", 10, {}},        {" 1", 10, {}},  {"1 ", 10, {}},
      {"1.0", 10, {}},   {"1e3", 10, {}},    {"18446744073709551616", 10, {}},      {"ff", 10, {}},
      {"0x10", 16, {}},  {"g", 16, {}},
  };
  // No sign is taken, not even "+"; UINT64_MAX is the largest value and one more fails; base 16
  // takes no "0x" prefix.
  for (const auto& c : cases) EXPECT_EQ(platform::read_unsigned(c.text, c.base), c.value) << c.text;
}

}  // namespace
