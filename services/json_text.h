#pragma once
// Compact JSON text written directly, for a reply built too often to go through a JSON document first.
// The output is byte for byte what the bridge's JSON writer gives for the same values. Each writer
// appends to the caller's string; a caller that reserved room beforehand allocates nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace services {

// Appends `text` as a JSON string: the quotation mark and the backslash escaped with a backslash, control
// characters with their short escape or as \u00xx in lower case, everything else as UTF-8. Bytes that are
// not UTF-8 become U+FFFD, one for each broken sequence, the byte that broke it read afresh.
void append_json_string(std::string& out, std::string_view text);
// Appends the number in decimal, without sign, fraction or exponent.
void append_json_number(std::string& out, std::uint64_t n);

// Appends `text` as it is (text that is JSON already). Inline, unlike std::string::append, because a reply
// is made of hundreds of such short pieces.
inline void append_raw(std::string& out, std::string_view text) {
  if (text.empty()) return;  // an empty view may have no data
  // The room the operation is given may be larger than asked for (GCC 12), so it is not used for the place.
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + text.size(), [&](char* p, std::size_t) {
    std::memcpy(p + old, text.data(), text.size());
    return old + text.size();
  });
}

}  // namespace services
