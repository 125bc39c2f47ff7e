/*
 * Tests preferred_ui_languages over a fake environment: LANGUAGE entries come first, then the
 * message locale from LC_ALL, LC_MESSAGES or LANG, each turned into a tag without codeset or
 * modifier, with C, POSIX, empty entries and duplicates left out.
 */
#include "platform/languages.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Env = std::map<std::string, std::string>;
using Tags = std::vector<std::string>;

TEST(Languages, PreferredUiLanguages) {
  struct Case {
    Env env;
    Tags tags;
  } cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
      {{{"LANG", "fr_FR@euro"}}, {"fr-FR"}},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {{{"LANG", "de"}}, {"de"}},
      {{{"LANG", "C"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{}, {}},
      {{{"LANGUAGE", "pt_BR:pt:en"}, {"LANG", "pt_BR.UTF-8"}}, {"pt-BR", "pt", "en"}},  // duplicate dropped
      {{{"LANGUAGE", "fr::C:de"}, {"LANG", "en_US.UTF-8"}}, {"fr", "de", "en-US"}},
      {{{"LANGUAGE", ""}, {"LANG", "es_ES.UTF-8"}}, {"es-ES"}},
      // The message locale in effect: LC_ALL over LC_MESSAGES over LANG.
      {{{"LC_ALL", "it_IT.UTF-8"}, {"LC_MESSAGES", "nl_NL"}, {"LANG", "de_DE"}}, {"it-IT"}},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "nl_NL"}, {"LANG", "de_DE"}}, {"nl-NL"}},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, {}},
  };
  for (const auto& c : cases) {
    // Unset names give nullopt, kept apart from set-but-empty values such as LC_ALL="", which the
    // cases expect to count as unset.
    auto tags = platform::preferred_ui_languages([&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    // The failure message shows the value of the first variable in name order, since std::map
    // sorts by key.
    EXPECT_EQ(tags, c.tags) << (c.env.empty() ? "" : c.env.begin()->second);
  }
}

}  // namespace
