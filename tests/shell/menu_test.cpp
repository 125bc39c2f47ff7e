/*
 * Tests the application menu: the order, texts, ids and accelerators that build_menu produces, how
 * handle_menu_event turns an id into a page script or into starting work, and how open_in_explorer
 * hands a folder to the system's file opener. The Explorer fixture puts a recording xdg-open
 * script first on PATH, so the opener's arguments can be read back from a log file. Tests that
 * start another process or thread poll with eventually instead of expecting a result at once.
 */
#include "shell/menu.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "services/startup_state.h"
#include "services/text.h"
#include "services/translations.h"
#include "tests/fakes/fake_app.h"
#include "tests/fakes/eventually.h"

namespace {

namespace fs = std::filesystem;
using platform::MenuItem;
using platform::MenuSeparator;
using platform::Submenu;

// Every menu test starts from an app holding an empty catalogue, so texts come out in English, and
// an empty folder prompt, which the change-songs flow checks before it opens its picker.
std::shared_ptr<fakes::FakeApp> make_app() {
  auto app = std::make_shared<fakes::FakeApp>();
  app->states().manage<services::Translations>(services::Translations{services::Catalogue{}});
  app->states().manage<services::FolderPrompt>(services::FolderPrompt{});
  return app;
}

// std::get throws std::bad_variant_access when the entry is a separator, so callers use this only
// at positions where an item is expected.
const MenuItem& item(const platform::MenuEntry& e) { return std::get<MenuItem>(e); }

// Another process (xdg-open) is slower to show up than a thread.
template <class F>
bool eventually(F done) {
  // Gives the condition up to 20 seconds and returns false if it never holds; callers wrap it in
  // ASSERT_TRUE so a timeout ends the test.
  return fakes::eventually(done, std::chrono::seconds(20));
}

TEST(Menu, SongsAndHelpInOrder) {
  auto app = make_app();
  auto menu = shell::build_menu(*app);
  ASSERT_TRUE(menu.has_value()) << menu.error();
  // Exactly two submenus, Songs then Help; the fixed indexes below rely on this assertion.
  ASSERT_EQ(menu->submenus.size(), 2u);

  const Submenu& songs = menu->submenus[0];
  EXPECT_EQ(songs.text, "Songs");
  EXPECT_TRUE(songs.enabled);
  ASSERT_EQ(songs.entries.size(), 6u);
  struct Expected {
    const char* id;
    const char* text;
  };
  // The three dots are the one character U+2026.
  const Expected items[] = {{"show-songs", "Show Songs Folder"},
                            {"change-songs", "Change Songs Folder\xE2\x80\xA6"},
                            {nullptr, nullptr},
                            {"delete-song", "Move Song to Recycle Bin\xE2\x80\xA6"},
                            {nullptr, nullptr},
                            {"settings", "Settings\xE2\x80\xA6"}};
  // items is indexed by entry position, and a null id marks where a separator must stand:
  // positions 2 and 4 split the folder actions from deletion and deletion from settings. The size
  // assertion above keeps i inside items.
  for (std::size_t i = 0; i < songs.entries.size(); ++i) {
    if (!items[i].id) {
      EXPECT_TRUE(std::holds_alternative<MenuSeparator>(songs.entries[i])) << i;
      continue;
    }
    const auto& it = item(songs.entries[i]);
    EXPECT_EQ(it.id, items[i].id);
    EXPECT_EQ(it.text, items[i].text);
    EXPECT_TRUE(it.enabled);
    // Settings alone carries a shortcut, CmdOrCtrl+,; every other item must have none, and the id
    // in the failure message names the one that did.
    if (it.id == "settings")
      EXPECT_EQ(it.accelerator, "CmdOrCtrl+,");
    else
      EXPECT_EQ(it.accelerator, std::nullopt) << it.id;
  }

  const Submenu& help = menu->submenus[1];
  EXPECT_EQ(help.text, "Help");
  EXPECT_TRUE(help.enabled);
  ASSERT_EQ(help.entries.size(), 1u);
  EXPECT_EQ(item(help.entries[0]).id, "terms");
  EXPECT_EQ(item(help.entries[0]).text, "License & Privacy\xE2\x80\xA6");
  EXPECT_EQ(item(help.entries[0]).accelerator, std::nullopt);
}

TEST(Menu, TextsComeFromTheCatalogueAndIdsStay) {
  auto app = make_app();
  // Only three texts are translated, and the catalogue is keyed by the English text, so
  // "Settings…" must match including its single ellipsis character.
  app->state<services::Translations>().lock()->catalogue = services::Catalogue{
      "de", {{"Songs", "Lieder"}, {"Settings\xE2\x80\xA6", "Einstellungen\xE2\x80\xA6"}, {"Help", "Hilfe"}}};
  auto menu = shell::build_menu(*app);
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->submenus[0].text, "Lieder");
  EXPECT_EQ(item(menu->submenus[0].entries[5]).text, "Einstellungen\xE2\x80\xA6");
  // The id stays "settings" in any language, so the ids handle_menu_event reacts to do not depend
  // on the catalogue.
  EXPECT_EQ(item(menu->submenus[0].entries[5]).id, "settings");
  EXPECT_EQ(item(menu->submenus[0].entries[0]).text, "Show Songs Folder");  // no translation: English
  EXPECT_EQ(menu->submenus[1].text, "Hilfe");
}

TEST(MenuEvent, PageHooksAreCalledOnlyWhenThePageDefinesThem) {
  auto app = make_app();
  // "no-such-item" must add no script, so exactly three are expected; each script calls its page
  // function only when the page defines it.
  for (auto id : {"settings", "terms", "delete-song", "no-such-item"}) shell::handle_menu_event(app, id);
  EXPECT_EQ(app->window().scripts_seen(),
            (std::vector<std::string>{"window.openSettings && window.openSettings()",
                                      "window.openTerms && window.openTerms()",
                                      "window.deleteSong && window.deleteSong()"}));

  // With no main window the event is dropped: the script count stays at three.
  app->has_main = false;
  shell::handle_menu_event(app, "settings");  // no window: nothing, and no crash
  EXPECT_EQ(app->window().scripts_seen().size(), 3u);
}

// A stand-in xdg-open, first on PATH, that records its arguments.
class Explorer : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH may be unset; the empty saved value then restores an empty PATH in TearDown.
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    auto script = tmp_.path() / "xdg-open";
    // The script writes its argument count and then each argument on its own line into a .part
    // file and renames it, so the log appears only once complete and the exists poll never reads
    // half a log.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << log_.string()
                          << ".part\" && mv \"" << log_.string() << ".part\" \"" << log_.string() << "\"\n";
    // owner_all gives the script its execute bit; without it the PATH lookup would pass it over.
    fs::permissions(script, fs::perms::owner_all);
    // Prepending the temporary folder makes this script win over any installed xdg-open.
    setenv("PATH", (tmp_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
  std::string logged() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fakes::TempDir tmp_;
  fs::path log_ = tmp_.path() / "xdg-open.log";
  std::string saved_path_;
};

TEST_F(Explorer, OpensTheFolderAsTheOnlyArgument) {
  shell::open_in_explorer("/no/such folder/with spaces");
  ASSERT_TRUE(eventually([&] { return fs::exists(log_); }));
  // The count of 1 shows the spaces stayed inside a single argument instead of splitting the path.
  EXPECT_EQ(logged(), "1\n/no/such folder/with spaces\n");
}

TEST_F(Explorer, AFolderTextLikeAnOptionReachesItAsAPath) {
  shell::open_in_explorer("--help");
  ASSERT_TRUE(eventually([&] { return fs::exists(log_); }));
  // The leading "./" names the same relative path while keeping the opener from reading the text
  // as one of its own options.
  EXPECT_EQ(logged(), "1\n./--help\n");
}

TEST_F(Explorer, ShowSongsOpensTheStoredFolderEvenWhenItIsGone) {
  auto app = make_app();
  // With no prefs file there is no stored folder, so no opener is started.
  shell::handle_menu_event(app, "show-songs");  // nothing stored: nothing started
  fs::create_directories(app->fake_folders().config);
  std::ofstream(app->fake_folders().config / "prefs.json") << R"({"songs_dir": "/gone/Songs"})";
  shell::handle_menu_event(app, "show-songs");
  ASSERT_TRUE(eventually([&] { return fs::exists(log_); }));
  // The folder does not exist, yet its text is passed on unchanged.
  EXPECT_EQ(logged(), "1\n/gone/Songs\n");
}

TEST_F(Explorer, AMissingFileManagerIsIgnored) {
  // PATH now names a folder that does not exist, so no opener can be found; the test passes as
  // long as the call neither throws nor crashes, and TearDown restores PATH.
  setenv("PATH", (tmp_.path() / "empty").c_str(), 1);
  shell::open_in_explorer("/tmp");
  SUCCEED();
}

TEST(MenuEvent, ChangeSongsRunsTheFlowOnItsOwnThread) {
  auto app = make_app();
  // The picker is answered with "cancel", so the flow ends after opening it.
  shell::handle_menu_event(app, "change-songs");
  // The flow runs on another thread, so picker_calls is read under the dialogs' mutex, both while
  // polling and afterwards.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard l(app->fake_dialogs().m);
    return !app->fake_dialogs().picker_calls.empty();
  }));
  std::lock_guard l(app->fake_dialogs().m);
  EXPECT_EQ(app->fake_dialogs().picker_calls[0].first, "Where should mix-riveter keep your songs?");
}

}  // namespace
