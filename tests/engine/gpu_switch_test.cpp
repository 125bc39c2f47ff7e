/*
 * Tests engine::confirm_gpu_switch, which compares the requested graphics card choice with the
 * "gpu" value stored in prefs.json and asks a confirmation dialog only when they differ. A
 * confirmed switch saves the new value, stops the engine child held in engine::Server and restarts
 * the app. The fixture registers the Translations and Server states, so dialog texts pass through
 * the catalogue and a real sleep process can stand in for the engine. FakeDialogs records every
 * question and replies from its scripted answers. A confirmed switch ends with
 * fakes::RestartCalled thrown out of the call and app.restarts counting it.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/gpu.h"
#include "engine/server.h"
#include "services/text.h"
#include "services/translations.h"
#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;

// Compared byte for byte with the dialog text, and used as a catalogue key in the translation
// test, so it must match the engine's English text exactly.
const char* kOnText =
    "mix-riveter will restart and download graphics card support for separating songs: about 2 GB, once. It "
    "takes a few minutes on a fast connection.\n\nSongs separate several times faster on most NVIDIA cards. You "
    "can switch back in Settings.";
const char* kOffText =
    "mix-riveter will restart and go back to separating on the processor. That takes a moment and doesn't "
    "download anything.";

// Reads in binary so that the comparison with what write_prefs wrote is exact, line endings
// included.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct GpuSwitch : ::testing::Test {
  GpuSwitch() {
    // An empty Catalogue leaves every text in English; tests that need translations replace it.
    app.states().manage<services::Translations>(services::Translations{services::Catalogue{}});
    app.states().manage<engine::Server>(engine::Server{});
  }
  fs::path prefs() { return app.fake_folders().config / "prefs.json"; }
  void write_prefs(const std::string& bytes) {
    // The fake config folder may not exist yet, and the ofstream would fail silently without it.
    fs::create_directories(prefs().parent_path());
    std::ofstream(prefs(), std::ios::binary) << bytes;
  }
  // A real child stands in for the engine, so that stopping it is visible.
  void start_engine() {
    // Spawns sleep 60 with stdin closed; engine_running only checks that Server holds a child, so
    // stopping the engine must clear that optional.
    platform::ProcessBuilder b;
    b.program = "sleep";
    b.args = {"60"};
    b.in = platform::Stdio::null();
    auto child = platform::spawn_process(b);
    ASSERT_TRUE(child.has_value()) << child.error();
    app.state<engine::Server>().lock()->child = std::move(*child);
  }
  bool engine_running() { return app.state<engine::Server>().lock()->child.has_value(); }
  // Stops any child a test left running, so no sleep process outlives its test.
  void TearDown() override { engine::stop_engine_server(app); }

  fakes::FakeApp app;
  // Bound after app is built, which holds because app is declared first.
  fakes::FakeDialogs& dialogs = app.fake_dialogs();
};

// A missing file, unreadable JSON and a missing key all count as off, so asking for off in those
// cases, or on when already on, returns false with no dialog and no restart.
TEST_F(GpuSwitch, SameChoiceAsStoredAnswersFalseWithoutADialog) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool enabled;
  };
  const Case cases[] = {
      {"off, no prefs.json", std::nullopt, false},
      {"off, unreadable prefs.json", "{not json", false},
      {"off, no gpu key", R"({"songs_dir": "/m"})", false},
      {"on, already on", R"({"gpu": true})", true},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing.
    fs::remove(prefs(), ec);
    if (c.file) write_prefs(*c.file);
    EXPECT_EQ(engine::confirm_gpu_switch(app, c.enabled), false) << c.name;
  }
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_EQ(app.restarts, 0);
}

// The first call goes from on to off and the second from off to on. Both return false, so neither
// switch went ahead, and each direction's dialog is checked field by field.
TEST_F(GpuSwitch, DialogTextsAndLabelsForEachDirection) {
  write_prefs(R"({"gpu": true})");
  EXPECT_EQ(engine::confirm_gpu_switch(app, false), false);
  write_prefs(R"({"songs_dir": "/m"})");
  EXPECT_EQ(engine::confirm_gpu_switch(app, true), false);
  ASSERT_EQ(dialogs.asked.size(), 2u);
  const auto& off = dialogs.asked[0];
  EXPECT_EQ(off.text, kOffText);
  EXPECT_EQ(off.title, "Graphics card");
  EXPECT_EQ(off.kind, platform::DialogKind::Info);
  EXPECT_EQ(off.ok_label, "Restart");
  EXPECT_EQ(off.cancel_label, "Cancel");
  const auto& on = dialogs.asked[1];
  EXPECT_EQ(on.text, kOnText);
  EXPECT_EQ(on.title, "Graphics card");
  EXPECT_EQ(on.ok_label, "Download and restart");
  EXPECT_EQ(on.cancel_label, "Cancel");
}

// Only three texts have translations; Cancel has none and must stay in English.
TEST_F(GpuSwitch, TextsAreTranslatedWhereTheCatalogueHasThem) {
  app.state<services::Translations>().lock()->catalogue =
      services::Catalogue{"de",
                          {{kOnText, "Neustart und Grafikkarte"},
                           {"Graphics card", "Grafikkarte"},
                           {"Download and restart", "Laden und neu starten"}}};
  // There is no prefs.json here, so the stored choice is off and asking for on shows the dialog.
  EXPECT_EQ(engine::confirm_gpu_switch(app, true), false);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, "Neustart und Grafikkarte");
  EXPECT_EQ(dialogs.asked[0].title, "Grafikkarte");
  EXPECT_EQ(dialogs.asked[0].ok_label, "Laden und neu starten");
  EXPECT_EQ(dialogs.asked[0].cancel_label, "Cancel");  // no translation: English
}

TEST_F(GpuSwitch, CancelOrCloseLeavesEverythingAsItWas) {
  // Spacing that a rewrite would change, so any save on cancel shows up in the byte comparison.
  const std::string before = "{\n    \"songs_dir\":   \"/m\"\n}";  // not the form the shell writes
  write_prefs(before);
  start_engine();
  // FakeDialogs answers no for Cancel and for the close box alike.
  dialogs.answers = {false};
  EXPECT_EQ(engine::confirm_gpu_switch(app, true), false);
  EXPECT_EQ(slurp(prefs()), before);
  EXPECT_TRUE(engine_running());
  EXPECT_EQ(app.restarts, 0);
}

// The save keeps the other keys (songs_dir) and adds gpu. The second half switches back and stores
// false.
TEST_F(GpuSwitch, ConfirmedSwitchStoresStopsAndRestarts) {
  write_prefs(R"({"songs_dir": "/m"})");
  start_engine();
  dialogs.answers = {true};
  EXPECT_THROW(engine::confirm_gpu_switch(app, true), fakes::RestartCalled);
  EXPECT_EQ(app.restarts, 1);
  EXPECT_FALSE(engine_running());
  // Parsed and compared as JSON, so key order and formatting do not matter.
  auto stored = platform::Json::parse(slurp(prefs()));
  EXPECT_EQ(stored, (platform::Json{{"gpu", true}, {"songs_dir", "/m"}}));

  start_engine();
  dialogs.answers = {true};
  EXPECT_THROW(engine::confirm_gpu_switch(app, false), fakes::RestartCalled);
  EXPECT_FALSE(engine_running());
  EXPECT_EQ(platform::Json::parse(slurp(prefs()))["gpu"], false);
}

// With no child to stop, the confirmed switch still saves and restarts.
TEST_F(GpuSwitch, ConfirmedWithoutARunningEngineStillRestarts) {
  dialogs.answers = {true};
  EXPECT_THROW(engine::confirm_gpu_switch(app, true), fakes::RestartCalled);
  EXPECT_EQ(app.restarts, 1);
}

TEST_F(GpuSwitch, SaveFailureIsReturnedAndNothingElseHappens) {
  // Folder lookups fail, so saving returns the "No config folder" error. That happens after the
  // dialog was answered but before the engine is stopped or a restart is made.
  app.fake_folders().fail_all = true;
  start_engine();
  dialogs.answers = {true};
  auto r = engine::confirm_gpu_switch(app, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No config folder");
  EXPECT_TRUE(engine_running());
  EXPECT_EQ(app.restarts, 0);
  EXPECT_EQ(dialogs.asked.size(), 1u);  // the confirmation only: the page shows the error
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
