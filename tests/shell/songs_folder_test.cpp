/*
 * Tests the songs-folder change: where the folder picker opens, how a picked path or file URL
 * becomes folder text, and the flow that confirms, saves the choice in prefs.json, stops the
 * engine server and restarts. The fixture gives each test a recording app whose dialogs replay
 * queued picks and answers, helpers to write prefs, and a way to start a child process as the
 * engine's. TearDown stops that child whatever the test did.
 */
#include "shell/songs_folder.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/server.h"
#include "services/startup_state.h"
#include "services/text.h"
#include "services/translations.h"
#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;
using platform::PickedLocation;
using std::nullopt;

// Every test that opens the picker expects exactly this title.
const char* kPickerTitle = "Where should mix-riveter keep your songs?";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A pick carries either a filesystem path or a URL text; these helpers fill the one and leave the
// other empty.
PickedLocation path(const fs::path& p) { return PickedLocation{p, nullopt}; }
PickedLocation url(const std::string& u) { return PickedLocation{nullopt, u}; }

struct SongsFolder : ::testing::Test {
  SongsFolder() {
    app.states().manage<services::Translations>(services::Translations{services::Catalogue{}});
    app.states().manage<services::FolderPrompt>(services::FolderPrompt{});
    app.states().manage<engine::Server>(engine::Server{});
    fs::create_directories(root / "Music" / "Songs");
    std::ofstream(root / "Music" / "song.wav") << "x";
  }
  // Stops any child start_engine gave the server, so it does not outlive the test.
  void TearDown() override { engine::stop_engine_server(app); }

  fs::path prefs() { return app.fake_folders().config / "prefs.json"; }
  // Creates the config folder first, since a fresh app has none, and writes the bytes as given so
  // tests can compare them afterwards.
  void write_prefs(const std::string& bytes) {
    fs::create_directories(prefs().parent_path());
    std::ofstream(prefs(), std::ios::binary) << bytes;
  }
  void store_songs_dir(const std::string& dir) { write_prefs(platform::Json{{"songs_dir", dir}}.dump()); }
  // Spawns a 60-second sleep with stdin from the null device and hands it to the engine server
  // record; engine_running then tells whether the flow stopped it.
  void start_engine() {
    platform::ProcessBuilder b;
    b.program = "sleep";
    b.args = {"60"};
    b.in = platform::Stdio::null();
    auto child = platform::spawn_process(b);
    ASSERT_TRUE(child.has_value()) << child.error();
    app.state<engine::Server>().lock()->child = std::move(*child);
  }
  bool engine_running() { return app.state<engine::Server>().lock()->child.has_value(); }

  // app is declared first so that dialogs and root, both initialised from it, see a constructed
  // app.
  fakes::FakeApp app;
  fakes::FakeDialogs& dialogs = app.fake_dialogs();
  fs::path root = app.tmp.path() / "fs";
};

TEST_F(SongsFolder, PickerStartsInTheTextElseItsParentElseNowhere) {
  struct Case {
    const char* name;
    std::string start;
    std::optional<fs::path> expected;
  };
  // An existing folder is its own start, a file gives its folder, a gone folder its parent even
  // with a trailing slash, and a path with no existing part or an empty text gives no start
  // folder.
  const Case cases[] = {
      {"existing folder", (root / "Music" / "Songs").string(), root / "Music" / "Songs"},
      {"gone folder, parent exists", (root / "Music" / "Gone").string(), root / "Music"},
      {"gone folder with a trailing slash", (root / "Music" / "Gone").string() + "/", root / "Music"},
      {"a file in an existing folder", (root / "Music" / "song.wav").string(), root / "Music"},
      {"neither exists", (root / "No" / "Such").string(), nullopt},
      {"empty text", "", nullopt},
  };
  for (const auto& c : cases) {
    dialogs.picker_calls.clear();
    // No picks are queued, so each picker call counts as cancelled and nullopt comes back; only
    // the recorded start folder is compared.
    EXPECT_EQ(shell::pick_songs_folder(app, c.start), nullopt) << c.name;  // cancelled
    ASSERT_EQ(dialogs.picker_calls.size(), 1u) << c.name;
    EXPECT_EQ(dialogs.picker_calls[0].first, kPickerTitle);
    EXPECT_EQ(dialogs.picker_calls[0].second, c.expected) << c.name;
  }
}

TEST_F(SongsFolder, PickedLocationBecomesDisplayText) {
  struct Case {
    const char* name;
    std::optional<PickedLocation> pick;
    std::optional<std::string> expected;
  };
  // A file URL is percent-decoded (%20 becomes a space) and accepted with an empty host or
  // localhost; another host, another scheme, text that is no URL and a pick with neither part all
  // give nullopt.
  const Case cases[] = {
      {"cancelled", nullopt, nullopt},
      {"a path", path("/home/me/My Songs"), "/home/me/My Songs"},
      {"a path with non-ASCII letters", path("/home/me/Lieder f\xC3\xBCr dich"), "/home/me/Lieder f\xC3\xBCr dich"},
      {"a file URL", url("file:///home/me/My%20Songs"), "/home/me/My Songs"},
      {"a localhost file URL", url("file://localhost/home/me/Songs"), "/home/me/Songs"},
      {"a file URL of another host", url("file://server/share/Songs"), nullopt},
      {"not a file URL", url("https://example.com/Songs"), nullopt},
      {"not a URL", url("::"), nullopt},
      {"neither path nor URL", PickedLocation{}, nullopt},
  };
  for (const auto& c : cases) {
    // One queued pick per case, taken by the single picker call.
    dialogs.picks = {c.pick};
    EXPECT_EQ(shell::pick_songs_folder(app, ""), c.expected) << c.name;
  }
}

// A name that is not UTF-8 cannot be stored as text: it would come back as another folder.
TEST_F(SongsFolder, AFolderNameThatIsNotUtf8IsRefusedAndThePickerOpensAgain) {
  const std::string refused = "Can't use /home/me/S\xEF\xBF\xBDngs: Invalid or incomplete multibyte or wide character";
  for (const auto& bad : {path("/home/me/S\xFFngs"), url("file:///home/me/S%FFngs")}) {
    dialogs.picker_calls.clear();
    dialogs.asked.clear();
    // The bad pick is refused with an error dialog and the picker opens once more to take the
    // second pick, hence two picker calls and one dialog, for both the raw path and the
    // percent-encoded URL.
    dialogs.picks = {bad, path("/home/me/Songs")};
    EXPECT_EQ(shell::pick_songs_folder(app, ""), "/home/me/Songs");
    EXPECT_EQ(dialogs.picker_calls.size(), 2u);
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, platform::DialogKind::Error);
    EXPECT_EQ(dialogs.asked[0].title, nullopt);  // the product name
    EXPECT_EQ(dialogs.asked[0].text, refused);
  }

  // Changing the folder: refused, then cancelled; nothing is stored, nothing restarts.
  dialogs.asked.clear();
  // Only the bad pick is queued; the reopened picker finds none and counts as cancelled, so the
  // flow ends there.
  dialogs.picks = {path("/home/me/S\xFFngs")};
  shell::change_songs_folder_flow(app);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, refused);
  EXPECT_FALSE(fs::exists(prefs()));
  EXPECT_EQ(app.restarts, 0);
}

TEST_F(SongsFolder, RefusesWhileTheFirstRunQuestionIsOpen) {
  auto [sender, receiver] = platform::text_channel();
  // While a first-run prompt is pending the flow returns at once: the queued pick is never taken
  // and no dialog opens.
  app.state<services::FolderPrompt>().lock()->pending =
      services::PendingPrompt{"/home/me/mix-riveter", std::move(sender)};
  dialogs.picks = {path(root / "New")};
  shell::change_songs_folder_flow(app);
  EXPECT_TRUE(dialogs.picker_calls.empty());
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_FALSE(fs::exists(prefs()));
}

TEST_F(SongsFolder, CancelledPickerOrTheSameFolderEndsWithoutADialog) {
  auto current = (root / "Music" / "Songs").string();
  store_songs_dir(current);
  const auto before = slurp(prefs());
  // The first run is cancelled and the second picks the stored folder itself; neither may open a
  // confirmation or rewrite prefs.
  dialogs.picks = {nullopt, path(current)};
  shell::change_songs_folder_flow(app);
  shell::change_songs_folder_flow(app);
  ASSERT_EQ(dialogs.picker_calls.size(), 2u);
  // The picker starts in the stored folder.
  EXPECT_EQ(dialogs.picker_calls[0].second, fs::path(current));
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_EQ(slurp(prefs()), before);
  EXPECT_EQ(app.restarts, 0);
}

TEST_F(SongsFolder, ConfirmationTextsAndDeclining) {
  store_songs_dir("/old/Songs");
  const auto before = slurp(prefs());
  start_engine();
  // A trailing separator and another letter case are other folders.
  dialogs.picks = {path("/old/Songs/"), path("/old/songs")};
  // No answers are queued, so both confirmations count as declined: prefs stay byte for byte as
  // before and the engine keeps running.
  shell::change_songs_folder_flow(app);
  shell::change_songs_folder_flow(app);
  ASSERT_EQ(dialogs.asked.size(), 2u);
  const auto& d = dialogs.asked[0];
  EXPECT_EQ(d.kind, platform::DialogKind::Info);
  EXPECT_EQ(d.title, "Change songs folder");
  EXPECT_EQ(d.text,
            "New songs will be saved in:\n/old/Songs/\n\nSongs already in /old/Songs stay there; move them into the "
            "new folder yourself to keep them in the library.\n\nmix-riveter restarts to switch.");
  EXPECT_EQ(d.ok_label, "Switch and restart");
  EXPECT_EQ(d.cancel_label, "Cancel");
  // The second confirmation names the lower-case folder, so the comparison with the stored text is
  // case-sensitive.
  EXPECT_NE(dialogs.asked[1].text.find("saved in:\n/old/songs\n"), std::string::npos);
  EXPECT_EQ(slurp(prefs()), before);
  EXPECT_TRUE(engine_running());
  EXPECT_EQ(app.restarts, 0);
}

TEST_F(SongsFolder, NothingStoredStillAsksWithAnEmptyCurrentFolder) {
  dialogs.picks = {path("/new/Songs")};
  shell::change_songs_folder_flow(app);
  ASSERT_EQ(dialogs.picker_calls.size(), 1u);
  EXPECT_EQ(dialogs.picker_calls[0].second, nullopt);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  // With nothing stored the old folder is empty text, which leaves two spaces in the sentence.
  EXPECT_NE(dialogs.asked[0].text.find("Songs already in  stay there"), std::string::npos);
}

TEST_F(SongsFolder, ConfirmedChangeSavesStopsTheEngineAndRestarts) {
  write_prefs(R"({"gpu": true, "songs_dir": "/old/Songs"})");
  start_engine();
  dialogs.picks = {path("/new/Songs")};
  // One true answer confirms; the restart surfaces as RestartCalled, so the checks after it see
  // the state at the moment of restarting.
  dialogs.answers = {true};
  EXPECT_THROW(shell::change_songs_folder_flow(app), fakes::RestartCalled);
  EXPECT_EQ(app.restarts, 1);
  EXPECT_FALSE(engine_running());
  // Other keys in prefs, here gpu, survive; only songs_dir changes.
  EXPECT_EQ(platform::Json::parse(slurp(prefs())), (platform::Json{{"gpu", true}, {"songs_dir", "/new/Songs"}}));
  EXPECT_FALSE(fs::exists("/new/Songs"));  // the next start creates it
}

TEST_F(SongsFolder, SaveErrorIsShownAndNothingRestarts) {
  // The config folder's place is taken by a file, so the folder cannot be made.
  fs::create_directories(app.fake_folders().config.parent_path());
  // A file stands where the config folder would have to be created.
  std::ofstream(app.fake_folders().config) << "not a folder";
  start_engine();
  dialogs.picks = {path("/new/Songs")};
  // The first true confirms; the second closes the error dialog, which is why the error is the
  // second entry in asked.
  dialogs.answers = {true, true};
  shell::change_songs_folder_flow(app);
  ASSERT_EQ(dialogs.asked.size(), 2u);  // the error waits until it is closed
  const auto& e = dialogs.asked[1];
  EXPECT_EQ(e.kind, platform::DialogKind::Error);
  EXPECT_EQ(e.title, nullopt);  // the product name
  EXPECT_EQ(e.ok_label, nullopt);
  EXPECT_EQ(e.cancel_label, nullopt);
  const std::string prefix = "Couldn't save that: ";
  // ASSERT_GT makes sure some reason follows the prefix before substr compares it.
  ASSERT_GT(e.text.size(), prefix.size());
  EXPECT_EQ(e.text.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(engine_running());
  EXPECT_EQ(app.restarts, 0);
}

TEST_F(SongsFolder, SaveErrorWithoutAConfigFolder) {
  // With fail_all set, the expected message is the fixed text for a missing config folder rather
  // than a filesystem error.
  app.fake_folders().fail_all = true;
  dialogs.picks = {path("/new/Songs")};
  dialogs.answers = {true};
  shell::change_songs_folder_flow(app);
  ASSERT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[1].text, "Couldn't save that: No config folder");
  EXPECT_EQ(app.restarts, 0);
}

}  // namespace
