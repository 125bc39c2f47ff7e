#pragma once
// UTF-8, read by one set of rules for the whole program: a character is a Unicode scalar value in its
// shortest form (no overlong forms, surrogates or code points past U+10FFFF); NUL is a character unless a
// function says otherwise.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::utf8 {

// Whether all of `bytes` is UTF-8.
bool is_valid(std::string_view bytes);
// The same, but a NUL byte makes the text invalid (text that ends up where a C string would end at it).
bool is_valid_without_nul(std::string_view bytes);

struct Decoded {
  char32_t code;
  std::size_t length;  // bytes
};
// The character at the start of `bytes`; none when it is not a whole UTF-8 character.
std::optional<Decoded> decode(std::string_view bytes);

// How many bytes at the start of `bytes` one U+FFFD stands for when they do not begin a character: the
// longest start of a sequence that could still have been valid, else one byte.
std::size_t invalid_length(std::string_view bytes);

// The text with each invalid part replaced by U+FFFD (one per `invalid_length` run).
std::string replace_invalid(std::string_view bytes);
// The text with each byte that is not part of a character, and each NUL, written as %XX (upper case).
std::string percent_encode_invalid(std::string_view bytes);

// The longest start of valid text `text` that is at most `max_bytes` long and ends between two characters.
std::string_view cut_at_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace platform::utf8
