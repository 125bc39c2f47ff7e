/*
 * Checks how a catalogue language is picked. language_from_catalogue_entry reads a code from a
 * file name, and unicode_lower lower-cases text for comparing. catalogue_codes and
 * list_catalogue_languages gather codes from an engine folder and then a user folder, and
 * choose_catalogue_language weighs a ui-prefs text and the system languages against those codes.
 * An empty result means English.
 */
#include "services/language_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/fakes/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

// Only an exact lower-case .po suffix yields a code, and the rest of the name must be valid UTF-8;
// its letter case is kept, and an empty stem gives an empty code.
TEST(CatalogueEntry, Names) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"de.po", "de"},       {"pt_BR.po", "pt_BR"},     {"DE.po", "DE"},         {"pt-BR.po", "pt-BR"},
      {".po", ""},           {"de.PO", std::nullopt},   {"de.po.bak", std::nullopt}, {"po", std::nullopt},
      {"de", std::nullopt},  {"\xFF\xFE.po", std::nullopt}, {"d\xC3.po", std::nullopt}, {"ü.po", "ü"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(services::language_from_catalogue_entry(name), want) << name;
}

// Lowering uses full Unicode mappings: İ becomes i plus a combining dot, and Σ takes its final
// form at the end of a word, also before a hyphen. Text that is not valid UTF-8 comes back
// unchanged.
TEST(UnicodeLower, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"DE_AT", "de_at"},     {"pt_BR", "pt_br"},  {"ÄÖÜ", "äöü"},   {"İ", "i\xCC\x87"},
      {"ΟΔΟΣ", "οδος"},       {"ΣΑ", "σα"},        {"ΑΣ-Α", "ας-α"}, {"\xFF" "AB", "\xFF" "AB"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(services::unicode_lower(in), want) << in;
}

struct ChoiceCase {
  const char* name;
  std::optional<std::string> ui_prefs;  // the file's text; none: no file
  Strings system;
  std::vector<Strings> listings;  // engine folder, then user folder
  std::string want;               // empty: English
};

TEST(LanguageChoice, Cases) {
  const ChoiceCase cases[] = {
      {"ui-prefs wins over the system", R"({"language": "de"})", {"fr-FR"}, {{"fr.po", "de.po"}}, "de"},
      {"English in ui-prefs", R"({"language":"en"})", {"de-DE"}, {{"de.po"}}, ""},
      {"ui-prefs holds a tag", R"({"language":"de-DE"})", {}, {{"de.po"}}, "de"},
      {"ui-prefs code without a catalogue", R"({"language":"it"})", {"de-DE"}, {{"de.po"}}, "de"},
      {"no ui-prefs: base of the first system language", std::nullopt, {"de-DE", "en-US"}, {{"de.po", "fr.po"}}, "de"},
      {"first English system language stops", std::nullopt, {"en-GB", "de-DE"}, {{"de.po"}}, ""},
      {"English stops even with an en_GB catalogue", std::nullopt, {"en-GB"}, {{"en_GB.po"}}, ""},
      {"upper-case English", std::nullopt, {"EN", "de"}, {{"de.po"}}, ""},
      {"full code before base", std::nullopt, {"pt-BR"}, {{"pt.po", "pt_BR.po"}}, "pt_BR"},
      {"full code before base, other order", std::nullopt, {"pt-BR"}, {{"pt_BR.po", "pt.po"}}, "pt_BR"},
      {"full code in the user folder beats base in the engine's", std::nullopt, {"pt-BR"}, {{"pt.po"}, {"pt_BR.po"}},
       "pt_BR"},
      {"a hyphen in a file name never matches", std::nullopt, {"pt-BR"}, {{"pt-BR.po"}}, ""},
      {"so the next candidate decides", std::nullopt, {"pt-BR", "fr-FR"}, {{"pt-BR.po", "fr.po"}}, "fr"},
      {"file keeps its letter case", std::nullopt, {"de-AT"}, {{"DE.po"}}, "DE"},
      {"wrong extensions give no code", std::nullopt, {"de"}, {{"de.PO", "de.po.bak"}}, ""},
      {"only the user folder", std::nullopt, {"de"}, {{}, {"de.po"}}, "de"},
      {"nothing matches", std::nullopt, {"ja-JP", "ko"}, {{"de.po"}}, ""},
      {"no system languages", std::nullopt, {}, {{"de.po"}}, ""},
      {"invalid JSON", R"({"language": "de")", {}, {{"de.po"}}, ""},
      {"trailing text after the JSON", R"({"language": "de"} x)", {}, {{"de.po"}}, ""},
      {"trailing white space is fine", "{\"language\": \"de\"}\n\t ", {}, {{"de.po"}}, "de"},
      {"byte-order mark", "\xEF\xBB\xBF{\"language\": \"de\"}", {}, {{"de.po"}}, ""},
      {"not an object", R"(["de"])", {}, {{"de.po"}}, ""},
      {"not a string", R"({"language": 7})", {}, {{"de.po"}}, ""},
      {"empty string", R"({"language": ""})", {"fr"}, {{"de.po", "fr.po"}}, "fr"},
      {"other members ignored", R"({"theme": "dark", "language": "fr"})", {}, {{"de.po", "fr.po"}}, "fr"},
  };
  // The cases fix the order: a ui-prefs language wins only when a catalogue has it, and en means
  // English. After that, system languages are tried in turn, and an English one stops the search.
  // A region tag is tried as pt_BR before its base pt, and matching ignores letter case.
  for (const auto& c : cases)
    EXPECT_EQ(services::choose_catalogue_language(c.ui_prefs, c.system, services::catalogue_codes(c.listings)), c.want)
        << c.name;
}

TEST(LanguageChoice, ListsFoldersInOrder) {
  fakes::TempDir tmp;
  auto engine = tmp.path() / "engine", user = tmp.path() / "user";
  std::filesystem::create_directories(engine);
  std::filesystem::create_directories(user / "it.po");  // the kind of entry does not matter
  std::ofstream(engine / "de.po") << "";
  std::ofstream(engine / "notes.txt") << "";
  std::ofstream(user / "de.po") << "";

  // The missing folder between the two is skipped rather than failing the listing.
  auto codes = services::list_catalogue_languages({engine, tmp.path() / "missing", user});
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0], "de");  // the engine folder's, first
  // Only the first position is fixed, which holds the engine folder's code; order within the user
  // folder is not relied upon, so the rest is sorted before comparing.
  std::sort(codes.begin() + 1, codes.end());
  EXPECT_EQ(codes, (Strings{"de", "de", "it"}));  // a code in both folders is listed twice
}

}  // namespace
