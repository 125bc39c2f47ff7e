#pragma once
// Numbers in text that tools, the system and configuration write for machines: uv's sizes, nvidia-smi's fields,
// /proc's counters, ports, version parts.
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The value when the whole text is a decimal number: an optional sign, digits with at most one point and at
// least one digit, an optional exponent; or inf, infinity or nan in any case. Read in the C locale, so a
// UI locale never changes what "8.9" means. Out of range gives what strtod gives (infinity, or zero).
std::optional<double> read_decimal(std::string_view text);

// The value when the whole text is digits of `base` (10 or 16; no sign, no space, no prefix) and fits in 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view text, int base = 10);

}  // namespace platform
