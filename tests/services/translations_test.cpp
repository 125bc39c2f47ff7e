/*
 * Tests load_translations. It chooses a language from ui-prefs.json, or from the locale
 * environment variables when that file gives none. It then merges the engine's .po under the
 * resource folder with the user's copy under config/translations. The result stays cached in the
 * app's Translations state until its catalogue is reset. The fixture clears the locale variables
 * before each test and restores them afterwards, and it gives each test a fresh FakeApp whose
 * Translations state starts with nothing cached.
 */
#include "services/translations.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "services/app_folders.h"
#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;
using Messages = std::map<std::string, std::string>;

// These are the locale variables the fixture clears before a test and puts back after it.
const char* const kLanguageVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

class TranslationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each prior value, or the fact that the variable was unset, is saved before unsetting, so
    // TearDown restores exactly the environment the tests found.
    for (const char* name : kLanguageVariables) {
      const char* v = getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    app_ = std::make_shared<fakes::FakeApp>();
    app_->states().manage<services::Translations>({});
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  fs::path engine_folder() { return app_->fake_folders().resource / "resources" / "app" / "mix_riveter" / "locale"; }
  fs::path user_folder() { return app_->fake_folders().config / "translations"; }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static void copy_fixture(const std::string& name, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::path(MR_FIXTURES_DIR) / "po" / name, to, fs::copy_options::overwrite_existing);
  }
  // The recorded UI language lives as JSON in data/cache/ui-prefs.json; without this file the
  // system language decides.
  void set_ui_language(const std::string& json) { write(app_->fake_folders().data / "cache" / "ui-prefs.json", json); }
  // Resetting the cached catalogue stands for a language change; until it happens,
  // load_translations keeps returning what it cached.
  void empty_cache() { app_->state<services::Translations>().lock()->catalogue.reset(); }

  std::shared_ptr<fakes::FakeApp> app_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ui-prefs says de, which wins over LANG=fr. The user's de.po replaces engine entries with the
// same msgid and adds one the engine marks fuzzy, giving 18 + 1 = 19.
TEST_F(TranslationsTest, UserFolderOverridesAndAddsToTheEngineCatalogue) {
  copy_fixture("engine/de.po", engine_folder() / "de.po");
  copy_fixture("engine/fr.po", engine_folder() / "fr.po");
  copy_fixture("user/de.po", user_folder() / "de.po");
  set_ui_language(R"({"language": "de"})");
  setenv("LANG", "fr_FR.UTF-8", 1);

  auto catalogue = services::load_translations(*app_);
  EXPECT_EQ(catalogue.language, "de");
  const auto& m = catalogue.messages;
  EXPECT_EQ(m.at("Show Songs Folder"), "Songordner zeigen");               // the user's wording
  EXPECT_EQ(m.at("Still starting, hang on…"), "Startet noch, einen Moment…");  // fuzzy in the engine's, added
  EXPECT_EQ(m.at("Change Songs Folder…"), "Song-Ordner ändern…");           // the engine's
  EXPECT_EQ(m.at("Help"), "Hilfe");
  EXPECT_EQ(m.size(), 19u);  // the engine's 18 entries and one added
}

// With no ui-prefs file, LANG fr_CA.UTF-8 is cut to "fr", so fr.po is chosen over de.po.
TEST_F(TranslationsTest, SystemLanguageWhenTheEngineRecordedNone) {
  copy_fixture("engine/de.po", engine_folder() / "de.po");
  copy_fixture("engine/fr.po", engine_folder() / "fr.po");
  setenv("LANG", "fr_CA.UTF-8", 1);

  auto catalogue = services::load_translations(*app_);
  EXPECT_EQ(catalogue.language, "fr");
  EXPECT_EQ(catalogue.messages, (Messages{{"Help", "Aide"}, {"Songs", "Morceaux"}}));
}

// "en" gives the empty language and no messages, even though de.po exists and LANGUAGE names
// German.
TEST_F(TranslationsTest, EnglishIsAnEmptyCatalogue) {
  copy_fixture("engine/de.po", engine_folder() / "de.po");
  setenv("LANGUAGE", "de_DE", 1);

  set_ui_language(R"({"language": "en"})");
  auto english = services::load_translations(*app_);
  EXPECT_EQ(english.language, "");
  EXPECT_TRUE(english.messages.empty());
}

TEST_F(TranslationsTest, NoEngineFoldersGivesEnglishWithoutLookingFurther) {
  copy_fixture("engine/de.po", engine_folder() / "de.po");
  set_ui_language(R"({"language": "de"})");
  // With every folder lookup failing, the result is English despite the files written above.
  app_->fake_folders().fail_all = true;

  auto catalogue = services::load_translations(*app_);
  EXPECT_EQ(catalogue.language, "");
  EXPECT_TRUE(catalogue.messages.empty());
}

// An unreadable file adds nothing, but the language it was chosen for still stands; the engine's
// file is dropped whole, not entry by entry.
TEST_F(TranslationsTest, UnreadableFilesLeaveTheLanguageWithFewerMessages) {
  // The engine's file is not UTF-8; the user's still counts.
  write(engine_folder() / "de.po", "msgid \"Help\"\nmsgstr \"Hilfe \xFF\"\n");
  write(user_folder() / "de.po", "msgid \"Songs\"\nmsgstr \"Lieder\"\n");
  // A folder named like a catalogue is chosen but cannot be read.
  fs::create_directories(user_folder() / "it.po");

  set_ui_language(R"({"language": "de"})");
  auto german = services::load_translations(*app_);
  EXPECT_EQ(german.language, "de");
  EXPECT_EQ(german.messages, (Messages{{"Songs", "Lieder"}}));

  // The cache has to be emptied before the switch to Italian, or the German catalogue would come
  // back.
  empty_cache();
  set_ui_language(R"({"language": "it"})");
  auto italian = services::load_translations(*app_);
  EXPECT_EQ(italian.language, "it");
  EXPECT_TRUE(italian.messages.empty());
}

// Files that are not bounded regular files are unreadable: never waited on, never read without end.
TEST_F(TranslationsTest, FifosDevicesAndHugeFilesAreUnreadable) {
  // The ASSERT only leaves this lambda, so the loop goes on to later cases even if mkfifo fails.
  auto fifo = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  };
  auto zero = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    fs::create_symlink("/dev/zero", p);
  };
  auto huge = [](const fs::path& p) {
    // A valid catalogue over the limit: its one entry comes first.
    write(p, "msgid \"Help\"\nmsgstr \"Hilfe\"\n" + std::string(33 << 20, '#'));
  };
  const std::pair<const char*, void (*)(const fs::path&)> cases[] = {{"FIFO", fifo}, {"/dev/zero", zero},
                                                                      {"too large", huge}};
  // Both ui-prefs.json and the user's fr.po become the problem file, so the load must return
  // without blocking and fall back to LANG and the engine's catalogue.
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    // Clearing the temporary tree removes the previous case's FIFO or link; otherwise mkfifo and
    // create_symlink would fail on a path that already exists.
    fs::remove_all(app_->tmp.path());
    fs::create_directories(app_->tmp.path());
    setenv("LANG", "fr_FR.UTF-8", 1);
    write(engine_folder() / "fr.po", "msgid \"Help\"\nmsgstr \"Aide\"\n");
    // ui-prefs.json gives no language: the system's decides.
    make(app_->fake_folders().data / "cache" / "ui-prefs.json");
    // The user's catalogue is skipped; the engine's counts.
    make(user_folder() / "fr.po");
    empty_cache();
    auto catalogue = services::load_translations(*app_);
    EXPECT_EQ(catalogue.language, "fr");
    EXPECT_EQ(catalogue.messages, (Messages{{"Help", "Aide"}}));
  }
}

TEST_F(TranslationsTest, OnlyUtf8FilesAreRead) {
  using namespace std::string_literals;
  const std::pair<std::string, bool> cases[] = {
      {"# a NUL \0 in a comment\n"s, true},
      {"# a clef \xF0\x9D\x84\x9E\n", true},
      {"# stray byte \xFF\n", false},
      {"# overlong slash \xC0\xAF\n", false},
      {"# surrogate \xED\xA0\x80\n", false},
      {"# past U+10FFFF \xF4\x90\x80\x80\n", false},
      {"# cut short at the end \xE2\x82", false},
  };
  set_ui_language(R"({"language": "de"})");
  // Every case keeps a valid entry first and ends with a different tail: one bad UTF-8 sequence
  // anywhere rejects the whole file, leaving 0 messages, while a NUL or a four-byte character
  // keeps 1.
  for (const auto& [head, readable] : cases) {
    write(engine_folder() / "de.po", "msgid \"Help\"\nmsgstr \"Hilfe\"\n\n" + head);
    empty_cache();
    auto catalogue = services::load_translations(*app_);
    EXPECT_EQ(catalogue.language, "de");
    EXPECT_EQ(catalogue.messages.size(), readable ? 1u : 0u) << head;
  }
}

TEST_F(TranslationsTest, CachedUntilEmptied) {
  write(engine_folder() / "de.po", "msgid \"Help\"\nmsgstr \"Hilfe\"\n");
  set_ui_language(R"({"language": "de"})");
  EXPECT_EQ(services::load_translations(*app_).language, "de");

  // Changes on disk are not seen while the catalogue is cached...
  set_ui_language(R"({"language": "fr"})");
  write(user_folder() / "fr.po", "msgid \"Help\"\nmsgstr \"Aide\"\n");
  // Even though the language and the files on disk have changed, the cached German catalogue is
  // returned.
  auto cached = services::load_translations(*app_);
  EXPECT_EQ(cached.language, "de");
  EXPECT_EQ(cached.messages.at("Help"), "Hilfe");

  // ...and are read afresh once the language changed.
  empty_cache();
  auto fresh = services::load_translations(*app_);
  EXPECT_EQ(fresh.language, "fr");
  EXPECT_EQ(fresh.messages.at("Help"), "Aide");
  // cached is its own object, so reloading into the state leaves it as it was.
  EXPECT_EQ(cached.messages.at("Help"), "Hilfe");  // a catalogue handed out earlier does not change
}

TEST_F(TranslationsTest, TranslationsDirIsInTheConfigFolder) {
  // translations_dir gives config/translations, and an empty result once the folder lookups fail.
  EXPECT_EQ(*services::translations_dir(*app_), app_->fake_folders().config / "translations");
  app_->fake_folders().fail_all = true;
  EXPECT_FALSE(services::translations_dir(*app_));
}

}  // namespace
