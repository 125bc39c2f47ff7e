#pragma once
// Reads gettext .po catalogues the way the engine reads them, so both sides show the same translations.
#include <map>
#include <string>
#include <string_view>

namespace services {

using Messages = std::map<std::string, std::string>;

// The value of one quoted .po string ("..." with \n, \t and \<char> escapes); empty when it is not one.
std::string po_unquote(std::string_view text);

// The translated entries of one .po file's text. Headers, fuzzy, plural and context entries and
// entries without a translation are left out; lines it does not understand are ignored.
Messages read_po(std::string_view text);

}  // namespace services
