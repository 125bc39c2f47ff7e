/*
 * Tests the text helpers. tr and tr_fmt look messages up through the catalogue cached in the app's
 * Translations state. translate matches a message against a Catalogue by its exact bytes.
 * fill_placeholders swaps {name} markers for values from an ordered list of pairs. A translation
 * is looked up first and its placeholders are filled afterwards, so a translation may move or drop
 * them.
 */
#include "services/text.h"
#include "services/translations.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_app.h"

namespace {

using services::Catalogue;
using services::TextPairs;

// With no translations loaded, each message comes back as given, and tr_fmt still fills the
// placeholders in that English text.
TEST(Text, EmptyCatalogueGivesTheMessageItself) {
  fakes::FakeApp app;
  app.states().manage<services::Translations>(services::Translations{});
  EXPECT_EQ(services::tr(app, "Change songs folder"), "Change songs folder");
  EXPECT_EQ(services::tr_fmt(app, "Couldn't save that: {error}", {{"error", "Permission denied"}}),
            "Couldn't save that: Permission denied");
}

TEST(Text, LookupGoesThroughTheCachedCatalogue) {
  fakes::FakeApp app;
  // The catalogue is stored in the state before any lookup, so tr uses it instead of loading one;
  // a message it lacks is returned untranslated.
  app.states().manage<services::Translations>(services::Translations{Catalogue{
      "de", {{"Change songs folder", "Song-Ordner ändern"}, {"Can't use {path}: {error}", "{path}: {error}"}}}});
  EXPECT_EQ(services::tr(app, "Change songs folder"), "Song-Ordner ändern");
  EXPECT_EQ(services::tr(app, "Open songs folder"), "Open songs folder");
  // The German wording drops the leading words, which shows that placeholders are filled in the
  // translated string, not the English one.
  EXPECT_EQ(services::tr_fmt(app, "Can't use {path}: {error}", {{"path", "/x"}, {"error", "E"}}), "/x: E");
  // A language change empties the cache; the next lookup loads the catalogue again (English here).
  app.state<services::Translations>().lock()->catalogue.reset();
  // Once reset, the catalogue is loaded afresh from the fake app's folders, which yields English,
  // so the message returns untranslated.
  EXPECT_EQ(services::tr(app, "Change songs folder"), "Change songs folder");
}

TEST(Text, LookupIsByExactBytes) {
  Catalogue c{"de",
              {{"Settings…", "Einstellungen…"},
               {"Change songs folder", "Song-Ordner ändern"},
               {"Quit", "Programm beenden und alle Fenster schließen"}}};
  struct Case {
    const char* message;
    const char* expected;
  };
  // Each key must match byte for byte: a look-alike ellipsis, different case or one extra blank
  // misses, and the message is then returned unchanged.
  const Case cases[] = {
      {"Settings…", "Einstellungen…"},
      {"Change songs folder", "Song-Ordner ändern"},
      {"Quit", "Programm beenden und alle Fenster schließen"},  // far longer than its English
      {"Settings...", "Settings..."},                  // three full stops are not the ellipsis
      {"change songs folder", "change songs folder"},  // case counts
      {"Change songs folder ", "Change songs folder "},  // a trailing blank counts
  };
  // Streaming the message labels a failure with the case that caused it.
  for (const auto& c2 : cases) EXPECT_EQ(services::translate(c, c2.message), c2.expected) << c2.message;
}

TEST(Text, Placeholders) {
  struct Case {
    const char* name;
    const char* text;
    TextPairs pairs;
    const char* expected;
  };
  // Pairs apply one after another, each replacing every {name} in the text built so far; so
  // "{current}" inside the first value is caught by the later pair, while a value is never
  // rescanned by its own pair, and in "{{path}}" only the inner marker matches.
  const Case cases[] = {
      {"no pair leaves it", "Can't use {path}: {error}", {{"path", "/x"}}, "Can't use /x: {error}"},
      {"absent placeholder changes nothing", "Done", {{"path", "/x"}}, "Done"},
      {"twice replaced twice", "{path} and {path}", {{"path", "a"}}, "a and a"},
      {"doubled braces keep one each side", "{{path}}", {{"path", "a"}}, "{a}"},
      {"later pair searches earlier values", "Move {picked} to {current}",
       {{"picked", "/m/{current}"}, {"current", "/old"}}, "Move /m//old to /old"},
      {"a pair does not search its own value", "{path}", {{"path", "{path}{path}"}}, "{path}{path}"},
      {"empty value removes it", "a{path}b", {{"path", ""}}, "ab"},
      {"empty pair list", "a{path}b", {}, "a{path}b"},
  };
  for (const auto& c : cases) EXPECT_EQ(services::fill_placeholders(c.text, c.pairs), c.expected) << c.name;
}

TEST(Text, TranslationMayDropOrMovePlaceholders) {
  // "Nope" contains no marker, so the error value is simply unused and nothing is left over.
  Catalogue c{"xx",
              {{"Can't use {path}: {error}", "{error} ({path})"}, {"Couldn't save that: {error}", "Nope"}}};
  EXPECT_EQ(services::fill_placeholders(services::translate(c, "Can't use {path}: {error}"),
                                        {{"path", "/p"}, {"error", "E"}}),
            "E (/p)");
  EXPECT_EQ(services::fill_placeholders(services::translate(c, "Couldn't save that: {error}"), {{"error", "E"}}),
            "Nope");
}

}  // namespace
