#pragma once
// Decimal numbers in text that tools print for machines (uv's sizes, nvidia-smi's fields).
#include <optional>
#include <string_view>

namespace platform {

// The value when the whole text is a decimal number: an optional sign, digits with at most one point and at
// least one digit, an optional exponent; or inf, infinity or nan in any case. Read in the C locale, so a
// UI locale never changes what "8.9" means. Out of range gives what strtod gives (infinity, or zero).
std::optional<double> read_decimal(std::string_view text);

}  // namespace platform
