#include "services/language_choice.h"

#include <glib.h>

#include "platform/fs.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace services {
namespace {

bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// Characters a word may carry without ending it: marks, format and modifier characters and the
// listed apostrophes, periods and colons; they are skipped when looking at a sigma's neighbours.
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  switch (c) {
    case '\'': case '.': case ':': case 0x00B7: case 0x0387: case 0x05F4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Capital sigma at the end of a word lowers to the final form.
bool is_word_final(const std::vector<gunichar>& cs, std::size_t i) {
  // Final only when a cased letter comes before, past ignorables, and no cased letter after: in
  // ΟΔΟΣ the last Σ lowers to ς, in ΣΑ the Σ lowers to σ.
  std::size_t k = i;
  while (k > 0 && is_case_ignorable(cs[k - 1])) --k;
  if (k == 0 || !is_cased(cs[k - 1])) return false;
  for (std::size_t j = i + 1; j < cs.size(); ++j) {
    if (is_case_ignorable(cs[j])) continue;
    return !is_cased(cs[j]);
  }
  return true;
}

void append_utf8(std::string& out, gunichar c) {
  // g_unichar_to_utf8 writes at most six bytes and returns how many it wrote.
  char buf[6];
  out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

}  // namespace

std::optional<std::string> language_from_catalogue_entry(std::string_view name) {
  // Text that is not valid UTF-8 or contains NUL is refused; "x.PO" fails the suffix test, and a
  // bare ".po" gives the empty code.
  if (!platform::utf8::is_valid_without_nul(name) || !name.ends_with(".po")) return std::nullopt;
  return std::string(name.substr(0, name.size() - 3));
}

std::vector<std::string> catalogue_codes(const std::vector<std::vector<std::string>>& listings) {
  std::vector<std::string> codes;
  for (const auto& listing : listings)
    for (const auto& name : listing)
      if (auto code = language_from_catalogue_entry(name)) codes.push_back(std::move(*code));
  return codes;
}

std::vector<std::string> list_catalogue_languages(const std::vector<std::filesystem::path>& folders) {
  std::vector<std::vector<std::string>> listings;
  for (const auto& folder : folders)
    if (auto names = platform::list_folder(folder)) listings.push_back(std::move(*names));
  return catalogue_codes(listings);
}

std::optional<std::string> language_from_ui_prefs(std::string_view json_text) {
  // A byte-order mark makes the file invalid JSON; the JSON reader would skip it silently.
  if (json_text.starts_with("\xEF\xBB\xBF") || !platform::utf8::is_valid_without_nul(json_text)) return std::nullopt;
  auto doc = platform::Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("language");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  auto language = it->get<std::string>();
  if (language.empty()) return std::nullopt;
  return language;
}

std::string unicode_lower(std::string_view text) {
  if (!platform::utf8::is_valid_without_nul(text)) return std::string(text);
  std::vector<gunichar> cs;
  for (auto rest = text; !rest.empty();) {
    const auto c = platform::utf8::decode(rest);  // the text is valid: every character decodes
    cs.push_back(c->code);
    rest.remove_prefix(c->length);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cs.size(); ++i) {
    gunichar c = cs[i];
    if (c == 0x0130) {  // capital I with dot above keeps its dot as a combining mark
      out += "i\xCC\x87";
    } else if (c == 0x03A3) {
      append_utf8(out, is_word_final(cs, i) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, g_unichar_tolower(c));
    }
  }
  return out;
}

std::string choose_language(const std::vector<std::string>& candidates, const std::vector<std::string>& codes) {
  std::vector<std::string> lowered;
  lowered.reserve(codes.size());
  for (const auto& code : codes) lowered.push_back(unicode_lower(code));  // invalid text comes back as it is

  for (const auto& candidate : candidates) {
    if (!platform::utf8::is_valid_without_nul(candidate)) continue;  // not a language name
    std::string n = candidate;
    for (char& ch : n)
      if (ch == '-') ch = '_';
    // For "de-DE", n is "de_de" and base "de"; the full tag is tried against every code before the
    // base. Without an underscore, base is all of n.
    n = unicode_lower(n);
    std::string base = n.substr(0, n.find('_'));
    // Any English candidate, "en" or "en_GB" alike, returns the empty text at once, so no later
    // candidate is looked at.
    if (base == "en") return {};
    for (const std::string& target : {n, base})
      for (std::size_t i = 0; i < codes.size(); ++i)
        if (lowered[i] == target) return codes[i];
  }
  return {};
}

std::string choose_catalogue_language(const std::optional<std::string>& ui_prefs_text,
                                      const std::vector<std::string>& system_languages,
                                      const std::vector<std::string>& codes) {
  std::vector<std::string> candidates;
  // The prefs language, when present and non-empty, comes before every system language; repeats
  // are left in, since the first match wins anyway.
  if (ui_prefs_text)
    if (auto language = language_from_ui_prefs(*ui_prefs_text)) candidates.push_back(std::move(*language));
  candidates.insert(candidates.end(), system_languages.begin(), system_languages.end());
  return choose_language(candidates, codes);
}

}  // namespace services
