#include "engine/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <sstream>

#include "engine/server.h"
#include "engine/startup_hooks.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "tests/engine/startup_fixture.h"

namespace engine {
namespace {

using services::Clock;
using services::DownloadEntry;
using services::FolderPrompt;
using services::set_step;
using services::Startup;

using namespace std::chrono_literals;
using engine_test::eventually;
using engine_test::read_text;
using engine_test::StartupFixture;
using engine_test::write_text;
namespace fs = std::filesystem;

TEST(SetStep, MovesForwardOnly) {
  const auto t0 = Clock::time_point{} + 100s;
  services::Startup s;
  services::set_step(s, "nonsense", t0);
  EXPECT_EQ(s.step, "");
  EXPECT_FALSE(s.step_started);

  set_step(s, "check", t0);
  EXPECT_EQ(s.step, "check");
  EXPECT_EQ(s.step_started, t0);
  EXPECT_TRUE(s.took.empty());  // the first step appends nothing

  for (auto same_or_back : {"check", "nonsense", ""}) {
    set_step(s, same_or_back, t0 + 5s);
    EXPECT_EQ(s.step, "check");
    EXPECT_EQ(s.step_started, t0);  // not even the start moves
  }

  set_step(s, "download", t0 + 2s);  // python skipped: no pair for it
  set_step(s, "python", t0 + 3s);
  EXPECT_EQ(s.step, "download");
  set_step(s, "engine", t0 + 7s);
  EXPECT_EQ(s.step, "engine");
  EXPECT_EQ(s.took, (std::vector<std::pair<std::string, services::Clock::duration>>{{"check", 2s}, {"download", 5s}}));
}

// Runs the sequence with a short engine limit and a recorded update check.
struct Startup_ : StartupFixture, ::testing::Test {
  // Shared with the update-check task, which may outlive the test.
  std::shared_ptr<std::atomic<int>> update_checks = std::make_shared<std::atomic<int>>(0);
  StartupHooks hooks() {
    StartupHooks h;
    h.engine_timing.limit = 2s;
    h.engine_timing.read_timeout = 300ms;
    h.engine_timing.pause = 50ms;
    h.update_check = [count = update_checks](platform::AppHandle) { ++*count; };
    return h;
  }
  platform::Status run() { return run_startup(app, hooks()); }

  // The sequence on a thread of its own, for the cases that answer the question.
  std::future<platform::Status> run_async() {
    return std::async(std::launch::async, [this] { return run(); });
  }

  fs::path data() { return paths.data_dir; }
  std::string server_log() { return read_text(data() / "logs" / "server.log"); }
  fs::path songs() { return app->tmp.path() / "songs"; }
  void store_songs_dir(const fs::path& p) { set_prefs(platform::Json{{"songs_dir", p.string()}}.dump()); }
};

TEST_F(Startup_, StoredSongsFolderReachesTheEngineInterface) {
  store_songs_dir(songs());
  auto r = run();
  ASSERT_TRUE(r) << r.error();

  auto nav = app->window().navigations_seen();
  ASSERT_EQ(nav.size(), 1u);
  auto port = app->state<services::Flair>().lock()->port;
  ASSERT_TRUE(port);
  EXPECT_EQ(nav[0], "http://127.0.0.1:" + std::to_string(*port) + "/");
  EXPECT_TRUE(eventually([&] { return *update_checks == 1; }));

  EXPECT_TRUE(fs::is_directory(songs()));
  EXPECT_FALSE(app->state<services::FolderPrompt>().lock()->pending);
  EXPECT_TRUE(app->window().scripts_seen().empty());
  EXPECT_TRUE(app->state<Server>().lock()->child);

  auto s = startup();
  EXPECT_EQ(s.step, "engine");
  EXPECT_EQ(s.detail, "");
  EXPECT_TRUE(s.fresh);
  EXPECT_TRUE(s.started);
  EXPECT_FALSE(s.error);
  ASSERT_EQ(s.took.size(), 2u);
  EXPECT_EQ(s.took[0].first, "check");
  EXPECT_EQ(s.took[1].first, "install");

  EXPECT_TRUE(read_text(data() / "logs" / "setup.log").starts_with("Resolved 42 packages"));
  // The engine got its folder, port and the shell's process id.
  auto log = server_log();
  EXPECT_NE(log.find("stand-in start"), std::string::npos) << log;
  EXPECT_NE(log.find(platform::Json(songs().string()).dump()), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + std::to_string(*port) + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + std::to_string(getpid()) + "\""), std::string::npos) << log;
}

TEST_F(Startup_, NothingReportedGoesFromCheckToEngine) {
  use_uv("up-to-date");
  fs::create_directories(data() / "env");
  store_songs_dir(songs());
  ASSERT_TRUE(run());
  auto s = startup();
  EXPECT_FALSE(s.fresh);
  EXPECT_FALSE(s.setup);
  EXPECT_EQ(s.step, "engine");
  ASSERT_EQ(s.took.size(), 1u);
  EXPECT_EQ(s.took[0].first, "check");
}

TEST_F(Startup_, AsksForTheSongsFolderAndStoresTheAnswer) {
  for (const char* prefs : {R"({"songs_dir": 5})", R"({"songs_dir": null})", "{}", "not json"}) {
    SCOPED_TRACE(prefs);
    StartupFixture f;  // a fresh app for each case
    auto songs = f.app->tmp.path() / "chosen \"songs\"";
    f.set_prefs(prefs);
    auto h = hooks();
    auto done = std::async(std::launch::async, [&] { return run_startup(f.app, h); });

    auto prompt = f.take_folder_prompt();
    ASSERT_TRUE(prompt);
    const std::string suggested = (f.app->fake_folders().home / "mix-riveter").string();
    EXPECT_EQ(prompt->suggested, suggested);
    EXPECT_EQ(f.app->window().scripts_seen(),
              std::vector<std::string>{"askForSongsFolder(" + platform::Json(suggested).dump() + ")"});
    ASSERT_TRUE(prompt->answer.send(songs.string()));

    auto r = done.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(f.prefs()["songs_dir"], songs.string());
    EXPECT_TRUE(fs::is_directory(songs));
    EXPECT_NE(read_text(f.paths.data_dir / "logs" / "server.log").find(platform::Json(songs.string()).dump()),
              std::string::npos);
  }
}

TEST_F(Startup_, NoScriptWhileTheWindowShowsTheEngine) {
  app->window().url = "http://127.0.0.1:4000/";
  auto done = run_async();
  auto prompt = take_folder_prompt();
  ASSERT_TRUE(prompt);
  prompt.reset();  // the question goes away unanswered
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No songs folder was chosen");
  EXPECT_TRUE(app->window().scripts_seen().empty());
}

TEST_F(Startup_, UnreadableUrlOrMissingWindowStillPublishesTheQuestion) {
  app->window().url.reset();
  auto done = run_async();
  ASSERT_TRUE(eventually([&] { return app->state<services::FolderPrompt>().lock()->pending.has_value(); }));
  app->state<services::FolderPrompt>().lock()->pending.reset();
  EXPECT_FALSE(done.get());
  EXPECT_TRUE(app->window().scripts_seen().empty());
}

TEST_F(Startup_, SongsFolderThatCannotBeCreatedEndsTheSequenceWhileUvRunsOn) {
  use_uv("first-launch", 20);  // about half a second: likely still running when the sequence ends
  write_text(app->tmp.path() / "a-file", "x");
  const fs::path blocked = app->tmp.path() / "a-file" / "songs";
  store_songs_dir(blocked);
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn't create " + blocked.string() + ": Not a directory");
  // The setup thread is not joined: uv runs to its end and still writes its log and progress.
  EXPECT_TRUE(eventually([&] { return fs::exists(data() / "logs" / "setup.log"); }));
  EXPECT_TRUE(eventually([&] { return startup().step == "install"; }));
  EXPECT_TRUE(app->window().navigations_seen().empty());
}

TEST_F(Startup_, UvFailureBecomesTheError) {
  use_uv("fail");
  store_songs_dir(songs());
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Setting up the audio engine failed:\n\nerror: ") ||
              r.error().starts_with("Setting up the audio engine failed:\n\n  "))
      << r.error();
  EXPECT_EQ(startup().step, "download");
  EXPECT_FALSE(app->state<Server>().lock()->child);
  EXPECT_FALSE(fs::exists(data() / "logs" / "server.log"));
  startup_thread(app, engine::StartupHooks{});  // also through the thread body, which records the text
}

// A uv failure reaches the Startup record while the question is still open, so the page can show it; the
// answer is still taken and stored, and the sequence then ends with the same text.
TEST_F(Startup_, UvFailureShowsWhileTheQuestionIsOpen) {
  use_uv("fail");
  auto done = run_async();
  ASSERT_TRUE(eventually([&] { return startup().error.has_value(); }));
  const auto published = *startup().error;
  EXPECT_TRUE(published.starts_with("Setting up the audio engine failed:")) << published;

  auto prompt = take_folder_prompt();
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(prompt->answer.send(songs().string()));
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), published);
  EXPECT_EQ(prefs()["songs_dir"], songs().string());
  EXPECT_FALSE(app->state<Server>().lock()->child);
}

// A setup thread that throws keeps its text, and it shows at once, before the question is answered.
TEST_F(Startup_, SetupThatThrowsKeepsItsText) {
  use_uv("cuda-fail");
  set_prefs(R"({"gpu": true})");
  app->fake_dialogs().show_throws = "no display for the warning";
  auto done = run_async();
  const std::string text = "Setting up the audio engine crashed:\n\nno display for the warning";
  EXPECT_TRUE(eventually([&] { return startup().error == std::optional<std::string>(text); }));
  auto prompt = take_folder_prompt();
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(prompt->answer.send(songs().string()));
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), text);
}

// The first error recorded stands: the page has shown it and stopped polling.
TEST_F(Startup_, FirstRecordedErrorStands) {
  record_startup_error(*app, "uv failed");
  record_startup_error(*app, "Couldn't create /songs: Permission denied");
  EXPECT_EQ(startup().error, std::optional<std::string>("uv failed"));
}

TEST_F(Startup_, ThreadBodyRecordsTheError) {
  app->fake_folders().fail_all = true;
  startup_thread(app, engine::StartupHooks{});
  EXPECT_EQ(startup().error, std::optional<std::string>("folder not available"));
  EXPECT_EQ(startup().step, "");
}

TEST_F(Startup_, DataFolderThatCannotBeCreated) {
  write_text(app->tmp.path() / "blocker", "x");
  app->fake_folders().data = app->tmp.path() / "blocker" / "data";
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn't create " + (app->tmp.path() / "blocker" / "data").string() + ": Not a directory");
  EXPECT_EQ(startup().step, "");
}

TEST_F(Startup_, EngineThatNeverAnswersIsStoppedAndPointsToItsLog) {
  use_engine({{"MR_STANDIN_MODE", "silent"}});
  store_songs_dir(songs());
  auto r = run();
  ASSERT_FALSE(r);
  const std::string details = "\n\nDetails are in " + (data() / "logs" / "server.log").string();
  EXPECT_TRUE(r.error().ends_with(details)) << r.error();
  EXPECT_GT(r.error().size(), details.size());
  EXPECT_FALSE(app->state<Server>().lock()->child);
  EXPECT_NE(server_log().find("stand-in start"), std::string::npos);
  EXPECT_TRUE(app->window().navigations_seen().empty());
  EXPECT_EQ(*update_checks, 0);
}

TEST_F(Startup_, EngineThatEndsBeforeItAnswersFailsAtOnceWithItsExitCode) {
  use_engine({{"MR_STANDIN_MODE", "exit:3"}});
  store_songs_dir(songs());
  auto hurried = hooks();
  hurried.engine_timing.limit = 60s;
  const auto began = std::chrono::steady_clock::now();
  auto r = run_startup(app, hurried);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The audio engine stopped before it was ready (exit code 3).\n\nDetails are in " +
                           (data() / "logs" / "server.log").string());
  EXPECT_FALSE(app->state<Server>().lock()->child);
  EXPECT_TRUE(app->window().navigations_seen().empty());
}

// The port is released before the engine binds it, so another program can take it meanwhile: the engine is
// started again on a new port, at most three times in all, within the one limit.
TEST_F(Startup_, TakenPortStartsTheEngineAgainOnANewPort) {
  struct Case {
    const char* mode;
    std::size_t starts;
    bool ready;
  };
  const Case cases[] = {
      {"in-use:1", 2, true},   // the engine's bind failed once ("Address already in use" in its log)
      {"in-use:2", 3, true},
      {"in-use", 3, false},    // every port taken: three tries, then the port text
      {"foreign", 3, false},   // another program listens on every port the engine is given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    StartupFixture f;
    const auto starts_log = f.app->tmp.path() / "starts";
    f.use_engine({{"MR_STANDIN_MODE", c.mode}, {"MR_STANDIN_STARTS", starts_log.string()}});
    f.set_prefs(platform::Json{{"songs_dir", (f.app->tmp.path() / "songs").string()}}.dump());
    auto h = hooks();
    h.engine_timing.limit = 60s;
    const auto began = std::chrono::steady_clock::now();
    auto r = run_startup(f.app, h);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);  // known early, never the limit

    std::vector<std::string> ports;
    std::istringstream in(read_text(starts_log));
    for (std::string line; std::getline(in, line);) ports.push_back(line);
    ASSERT_EQ(ports.size(), c.starts);
    EXPECT_EQ(std::set<std::string>(ports.begin(), ports.end()).size(), ports.size());  // a new port each time

    const auto log = (f.paths.data_dir / "logs" / "server.log").string();
    if (c.ready) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(std::to_string(*f.app->state<services::Flair>().lock()->port), ports.back());
      EXPECT_EQ(f.app->window().navigations_seen(),
                std::vector<std::string>{"http://127.0.0.1:" + ports.back() + "/"});
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Another program is using port " + ports.back() + ".\n\nDetails are in " + log);
      EXPECT_FALSE(f.app->state<Server>().lock()->child);
      EXPECT_TRUE(f.app->window().navigations_seen().empty());
    }
  }
}

// An engine that listens, but not where 127.0.0.1 reaches it, is said so at once; it is not started again.
TEST_F(Startup_, EngineUnreachableAtLoopbackIsSaidAtOnce) {
  const auto starts_log = app->tmp.path() / "starts";
  use_engine({{"MR_STANDIN_MODE", "ipv6"}, {"MR_STANDIN_STARTS", starts_log.string()}});
  store_songs_dir(songs());
  auto h = hooks();
  h.engine_timing.limit = 60s;
  auto r = run_startup(app, h);
  ASSERT_FALSE(r);
  const auto port = read_text(starts_log);
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(r.error(), "The audio engine listens on port " + port.substr(0, port.size() - 1) +
                           ", but not at 127.0.0.1.\n\nDetails are in " + (data() / "logs" / "server.log").string());
  EXPECT_FALSE(app->state<Server>().lock()->child);
}

TEST_F(Startup_, EngineThatEndsAfterItsPageIsShownSendsTheWindowBack) {
  use_engine({{"MR_STANDIN_MODE", "exit-after-page:4"}});
  store_songs_dir(songs());
  platform::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  app->mutable_context().windows.push_back(main);
  ASSERT_TRUE(run());
  pid_t pid = app->state<Server>().lock()->child->pid();
  // The stand-in ends one second after serving its page; ask for it as the window would.
  auto port = app->state<services::Flair>().lock()->port;
  ASSERT_TRUE(port);
  auto page = platform::TcpStream::connect_loopback(*port);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->send_all("GET / HTTP/1.0\r\n\r\n"));
  watch_engine(app);
  EXPECT_FALSE(app->state<Server>().lock()->child);
  EXPECT_EQ(startup().error, "The audio engine stopped (exit code 4).\n\nDetails are in " +
                                 (data() / "logs" / "server.log").string());
  auto nav = app->window().navigations_seen();
  ASSERT_EQ(nav.size(), 2u);
  EXPECT_EQ(nav[1], "mix-riveter-app://localhost/index.html");
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));  // reaped: no zombie
}

TEST_F(Startup_, EngineStoppedByTheShellIsNoFailure) {
  store_songs_dir(songs());
  ASSERT_TRUE(run());
  auto watcher = std::async(std::launch::async, [this] { watch_engine(app); });
  stop_engine_server(*app);
  watcher.get();
  EXPECT_FALSE(startup().error);
  EXPECT_EQ(app->window().navigations_seen().size(), 1u);
}

TEST_F(Startup_, PendingThankYouIsPostedOnceBeforeTheNavigation) {
  const auto flair_log = app->tmp.path() / "flair.log";
  use_engine({{"MR_STANDIN_FLAIR_LOG", flair_log.string()}});
  store_songs_dir(songs());
  app->state<services::Flair>().lock()->pending = true;
  ASSERT_TRUE(run());
  EXPECT_EQ(read_text(flair_log), "flair\n");
  EXPECT_FALSE(app->state<services::Flair>().lock()->pending);
  EXPECT_EQ(app->window().navigations_seen().size(), 1u);
}

TEST_F(Startup_, WindowFailures) {
  store_songs_dir(songs());
  app->window().navigate_error = "the webview is gone";
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the webview is gone");
  EXPECT_TRUE(app->state<Server>().lock()->child);  // the engine runs on until exit
  EXPECT_EQ(*update_checks, 0);
}

TEST_F(Startup_, NoMainWindow) {
  store_songs_dir(songs());
  app->has_main = false;
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No main window");
}

}  // namespace
}  // namespace engine
