#pragma once
// Trimming Unicode white space (the White_Space property) from UTF-8 text.
#include <string_view>

namespace services {

bool is_unicode_white_space(char32_t c);
// The text without leading and trailing white space; a malformed UTF-8 sequence ends the trimming on its side.
std::string_view trim_white_space(std::string_view text);

}  // namespace services
