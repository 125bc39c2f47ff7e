#pragma once
// Texts from outside (catalogues, the update server, the engine) shown in native widgets are cut to a
// bounded number of characters and lines, so that a long one neither stretches a window past the screen
// nor costs the UI thread time to lay out.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace platform {

// `text` when it holds at most `max_characters` characters and `max_lines` lines; else its start, cut at a
// character boundary, and "…" in place of the rest, the whole within both bounds. Invalid UTF-8 becomes
// U+FFFD first, and a NUL ends the text, as it does in every native widget.
std::string cut_text(std::string_view text, std::size_t max_characters,
                     std::size_t max_lines = std::numeric_limits<std::size_t>::max());

}  // namespace platform
