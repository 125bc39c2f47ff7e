#pragma once
// Which catalogue language to use: the engine's choice first, then the user's system languages.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace services {

// The catalogue code of a folder entry named "<code>.po" (lower-case extension exactly); none otherwise.
std::optional<std::string> language_from_catalogue_entry(std::string_view name);

// The catalogue codes in the given folder listings, in folder order then listing order (repeats kept).
std::vector<std::string> catalogue_codes(const std::vector<std::vector<std::string>>& listings);

// The catalogue codes found in the folders; a folder that cannot be listed adds none.
std::vector<std::string> list_catalogue_languages(const std::vector<std::filesystem::path>& folders);

// The non-empty "language" member of the engine's ui-prefs.json text; none for anything else.
std::optional<std::string> language_from_ui_prefs(std::string_view json_text);

// Lower case by the Unicode rules, independent of the process's locale. Text that is not valid UTF-8
// comes back unchanged.
std::string unicode_lower(std::string_view text);

// The chosen code, with its own letter case, or the empty text for English. Candidates are language
// tags such as "de-DE" in order of preference; the first English candidate ends the search.
std::string choose_language(const std::vector<std::string>& candidates, const std::vector<std::string>& codes);

// The whole choice: the language recorded in ui-prefs.json (its text, none when it could not be read)
// first, then the system languages, against the available catalogue codes.
std::string choose_catalogue_language(const std::optional<std::string>& ui_prefs_text,
                                      const std::vector<std::string>& system_languages,
                                      const std::vector<std::string>& codes);

}  // namespace services
