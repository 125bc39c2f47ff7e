#pragma once
// Compact JSON text written directly, for a reply built too often to go through a JSON document first.
// The output is byte for byte what the bridge's JSON writer gives for the same values. The writers put
// their text at a position the caller has made room at, and return where it ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace services {

// The most room a string of this many bytes takes once written: each byte may become a six-byte escape.
constexpr std::size_t json_string_room(std::size_t bytes) { return 6 * bytes + 2; }
// The most room a number takes.
constexpr std::size_t kJsonNumberRoom = 20;

// Writes `text` as a JSON string: the quotation mark and the backslash escaped with a backslash, control
// characters with their short escape or as \u00xx in lower case, everything else as UTF-8. Bytes that are
// not UTF-8 become U+FFFD, one for each broken sequence, the byte that broke it read afresh.
char* write_json_string(char* at, std::string_view text);
// Writes the number in decimal, without sign, fraction or exponent.
char* write_json_number(char* at, std::uint64_t n);

// Writes text that is already JSON, such as a key with its quotation marks and colon.
template <std::size_t N>
char* write_literal(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// The string form appended to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace services
