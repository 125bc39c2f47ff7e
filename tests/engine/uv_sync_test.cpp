#include "engine/uv_sync.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "engine/setup_log.h"
#include "engine/uv_progress.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "tests/engine/startup_fixture.h"
#include "tests/fakes/temp_dir.h"

namespace engine {
namespace {

using services::Clock;
using services::DownloadEntry;
using services::FolderPrompt;
using services::set_step;
using services::Startup;

using engine_test::eventually;
using engine_test::read_text;
using engine_test::StartupFixture;
using engine_test::write_text;

const std::string kPrefix = "Setting up the audio engine failed:";

TEST(UvCommand, ProgramArgumentsEnvironmentAndStreams) {
  EnginePaths p{"/opt/mr/resources/app", "/opt/mr/resources/bin", "/home/u/.local/share/mr"};
  for (bool cuda : {false, true}) {
    auto b = uv_command(p, cuda);
    EXPECT_EQ(b.program, "/opt/mr/resources/bin/uv");
    std::vector<std::string> args = {"sync", "--frozen", "--no-dev", "--compile-bytecode"};
    if (cuda) args.insert(args.end(), {"--extra", "cuda"});
    args.insert(args.end(), {"--project", "/opt/mr/resources/app"});
    EXPECT_EQ(b.args, args);
    EXPECT_EQ(b.env, (std::vector<std::pair<std::string, std::string>>{
                         {"UV_PROJECT_ENVIRONMENT", "/home/u/.local/share/mr/env"},
                         {"UV_PYTHON_INSTALL_DIR", "/home/u/.local/share/mr/python"},
                         {"UV_CACHE_DIR", "/home/u/.local/share/mr/uv-cache"},
                         {"UV_PYTHON_PREFERENCE", "only-managed"},
                         {"UV_NO_PROGRESS", "1"},
                         {"NO_COLOR", "1"},
                     }));
    EXPECT_EQ(b.env_remove, (std::vector<std::string>{"FORCE_COLOR", "CLICOLOR_FORCE"}));
    EXPECT_FALSE(b.cwd);
    EXPECT_EQ(b.in.kind, platform::StdioKind::Null);
    EXPECT_EQ(b.out.kind, platform::StdioKind::Null);
    EXPECT_EQ(b.err.kind, platform::StdioKind::Pipe);
  }
}

TEST(LastLines, KeepsTheLastTwelveJoinedByLf) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  };
  std::vector<std::string> twenty;
  std::string nine_to_twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("line " + std::to_string(i));
  for (int i = 9; i <= 20; ++i) nine_to_twenty += (i > 9 ? "\n" : "") + twenty[i - 1];
  const std::vector<Case> cases = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a\nb"},
      {{"a", "", "  ", "b"}, "a\n\n  \nb"},  // blank lines count
      {{""}, ""},
      {{"", ""}, "\n"},
      {twenty, nine_to_twenty},
  };
  for (const auto& c : cases) {
    LastLines tail;
    for (const auto& line : c.lines) tail.add(line);
    EXPECT_EQ(tail.text(), c.text) << c.lines.size();
  }
}

// The log on disk keeps the head as written and, after it, the most recent lines behind a marker once anything
// was left out; it never grows past head + 2 × tail (plus a line at each edge and the marker).
TEST(SetupLog, KeepsHeadAndTailWithinTheCap) {
  fakes::TempDir t;
  const std::size_t head = 1000, tail = 500;
  const std::size_t cap = head + 2 * tail + SetupLog::kMarker.size() + 2 * LineReader::kMaxLine;
  struct Case {
    int lines;
    bool cut;  // the marker is there
  } cases[] = {{0, false}, {10, false}, {90, false}, {150, true}, {100000, true}};
  for (const auto& c : cases) {
    const auto p = t.path() / ("log" + std::to_string(c.lines));
    std::string all;
    {
      SetupLog log(*platform::open_log_file(p, true), head, tail);
      for (int i = 0; i < c.lines; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the run";  // 16 to 22 bytes with LF
        log.add(line);
        all += line + "\n";
        if (i % 997 == 0) {
          ASSERT_LE(std::filesystem::file_size(p), cap) << c.lines << " at " << i;
        }
      }
    }
    const auto text = read_text(p);
    const auto marker = text.find(SetupLog::kMarker);
    ASSERT_EQ(marker != std::string::npos, c.cut) << c.lines;
    if (!c.cut) {
      EXPECT_EQ(text, all);
      continue;
    }
    EXPECT_LE(text.size(), cap);
    EXPECT_GE(marker, head);
    EXPECT_EQ(text.substr(0, marker), all.substr(0, marker));  // the head, whole lines as written
    const auto after = text.substr(marker + SetupLog::kMarker.size());
    EXPECT_GE(after.size(), tail);
    EXPECT_TRUE(all.ends_with(after)) << c.lines;  // the tail: the last lines, in order, from a line's start
    EXPECT_TRUE(after.starts_with("line ")) << after.substr(0, 40);
  }
}

TEST(FallbackReason, Table) {
  const std::string p = kPrefix;
  EXPECT_EQ(fallback_reason(p + "\n\nerror: one\nerror: two", p), "error: one\nerror: two");
  EXPECT_EQ(fallback_reason(p + p + "\n\n x ", p), "x");
  EXPECT_EQ(fallback_reason(p + "\n\n", p), "");
  EXPECT_EQ(fallback_reason("Couldn't run /x/uv: No such file or directory\n", p),
            "Couldn't run /x/uv: No such file or directory");
  EXPECT_EQ(fallback_reason(" " + p + " tail", p), p + " tail");  // not at the very start: kept
}

struct UvSync : StartupFixture, ::testing::Test {
  UvSync() { std::filesystem::create_directories(paths.data_dir / "logs"); }
  std::string setup_log() { return read_text(paths.data_dir / "logs" / "setup.log"); }
};

TEST_F(UvSync, QuickRunSucceedsWithTheExactInvocation) {
  app->state<services::Startup>().lock()->received = 99;
  ASSERT_TRUE(uv_sync(*app, paths, false));
  auto runs = uv_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["args"], (platform::Json{"sync", "--frozen", "--no-dev", "--compile-bytecode", "--project",
                                             paths.app_dir.string()}));
  const auto& env = runs[0]["env"];
  EXPECT_EQ(env["UV_PROJECT_ENVIRONMENT"], (paths.data_dir / "env").string());
  EXPECT_EQ(env["UV_PYTHON_INSTALL_DIR"], (paths.data_dir / "python").string());
  EXPECT_EQ(env["UV_CACHE_DIR"], (paths.data_dir / "uv-cache").string());
  EXPECT_EQ(env["UV_PYTHON_PREFERENCE"], "only-managed");
  EXPECT_EQ(env["UV_NO_PROGRESS"], "1");
  EXPECT_EQ(env["PATH"], platform::env_var("PATH").value_or(""));  // the shell's own environment too
  EXPECT_EQ(runs[0]["cwd"], std::filesystem::current_path().string());
  EXPECT_TRUE(std::filesystem::exists(paths.data_dir / "env" / "bin" / "python"));

  EXPECT_EQ(setup_log(),
            "Resolved 42 packages in 3ms\nPrepared 2 packages in 12ms\nInstalled 2 packages in 4ms\n"
            "Bytecode compiled 31 files in 40ms\n + cffi==1.16.0\n + tqdm==4.66.4\n");
  auto s = startup();
  EXPECT_EQ(s.step, "install");
  EXPECT_EQ(s.detail, "Compiling the Python files");
  EXPECT_FALSE(s.gpu);
}

TEST_F(UvSync, FailureGivesThePrefixAndTheLastTwelveLines) {
  use_uv("fail");
  auto r = uv_sync(*app, paths, false);
  ASSERT_FALSE(r);
  auto log = setup_log();
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    auto lf = log.find('\n', at);
    ASSERT_NE(lf, std::string::npos) << "every line ends with LF";
    lines.push_back(log.substr(at, lf - at));
    at = lf + 1;
  }
  ASSERT_EQ(lines.size(), 20u);
  std::string tail;
  for (std::size_t i = 8; i < 20; ++i) tail += (i > 8 ? "\n" : "") + lines[i];
  EXPECT_EQ(r.error(), kPrefix + "\n\n" + tail);
  EXPECT_EQ(lines[8], "  ├─▶ step 9: request failed after retries");
  EXPECT_EQ(startup().downloads.size(), 1u);
}

// A line that is not UTF-8 ends the progress, not the reading: uv runs to its end (more output than a pipe
// holds comes after the odd line), its exit status decides, and setup.log keeps every line.
TEST_F(UvSync, ALineThatIsNotUtf8LeavesUvToFinish) {
  use_uv("not-utf8");
  ASSERT_TRUE(uv_sync(*app, paths, false));
  auto log = setup_log();
  EXPECT_TRUE(log.starts_with("Resolved 42 packages in 3ms\nwarning: skipping /srv/m\xEF\xBF\xBDsic/song.wav\n"))
      << log.substr(0, 200);
  EXPECT_TRUE(log.ends_with("Installed 3000 packages in 9ms\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3003);
  EXPECT_EQ(startup().detail, "Resolved 42 packages in 3ms");
}

TEST_F(UvSync, SilentFailureEndsWithTheTwoLineFeeds) {
  use_uv("silent-fail");
  auto r = uv_sync(*app, paths, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kPrefix + "\n\n");
  EXPECT_EQ(setup_log(), "");
}

TEST_F(UvSync, SpawnFailureLeavesTheLogAndResetsTheRecord) {
  std::filesystem::remove(paths.bin_dir / "uv");
  write_text(paths.data_dir / "logs" / "setup.log", "previous run\n");
  {
    auto s = app->state<services::Startup>().lock();
    s->received = 1234;
  }
  auto r = uv_sync(*app, paths, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Couldn't run " + (paths.bin_dir / "uv").string() + ": ")) << r.error();
  EXPECT_GT(r.error().size(), ("Couldn't run " + (paths.bin_dir / "uv").string() + ": ").size());
  EXPECT_EQ(setup_log(), "previous run\n");
  auto s = startup();
  EXPECT_EQ(s.received, 0u);
  EXPECT_TRUE(s.gpu);
}

TEST_F(UvSync, GraphicsCardOffRunsOnceWithoutTheExtra) {
  set_prefs(R"({"gpu": "yes"})");  // only the JSON value true counts
  ASSERT_TRUE(setup_engine(*app, paths));
  auto runs = uv_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["args"].size(), 6u);
  EXPECT_FALSE(startup().gpu);
}

TEST_F(UvSync, GraphicsCardRunThatWorksKeepsThePreference) {
  set_prefs(R"({"gpu": true})");
  const auto before = read_text(app->fake_folders().config / "prefs.json");
  ASSERT_TRUE(setup_engine(*app, paths));
  auto runs = uv_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["args"][4], "--extra");
  EXPECT_EQ(runs[0]["args"][5], "cuda");
  EXPECT_TRUE(startup().gpu);
  EXPECT_EQ(read_text(app->fake_folders().config / "prefs.json"), before);
  EXPECT_TRUE(app->fake_dialogs().shown.empty());
}

TEST_F(UvSync, GraphicsCardFailureFallsBackToTheProcessorWithAWarning) {
  use_uv("cuda-fail");
  set_prefs(R"({"gpu": true, "songs_dir": "/music"})");
  ASSERT_TRUE(setup_engine(*app, paths));
  auto runs = uv_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["args"][5], "cuda");
  EXPECT_EQ(runs[1]["args"].size(), 6u);
  EXPECT_EQ(prefs(), (platform::Json{{"gpu", false}, {"songs_dir", "/music"}}));
  EXPECT_FALSE(startup().gpu);
  // The log holds the second run only.
  EXPECT_TRUE(setup_log().starts_with("Resolved 42 packages in 3ms\nPrepared 2 packages")) << setup_log();

  auto& shown = app->fake_dialogs().shown;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, std::optional<std::string>("Graphics card"));
  EXPECT_EQ(shown[0].kind, platform::DialogKind::Warning);
  EXPECT_FALSE(shown[0].ok_label);
  EXPECT_FALSE(shown[0].cancel_label);
  EXPECT_EQ(shown[0].text,
            "Couldn't set up graphics card support, so separating stays on the processor. You can try again in "
            "Settings.\n\nResolved 48 packages in 5ms\n"
            "error: Distribution `nvidia-cudnn-cu12==8.9.2.26` can't be installed");
}

TEST_F(UvSync, BothRunsFailingGiveTheSecondTextAndNoWarning) {
  use_uv("silent-fail");
  set_prefs(R"({"gpu": true})");
  auto r = setup_engine(*app, paths);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kPrefix + "\n\n");
  EXPECT_EQ(uv_runs().size(), 2u);
  EXPECT_EQ(prefs(), (platform::Json{{"gpu", false}}));
  EXPECT_TRUE(app->fake_dialogs().shown.empty());
}

// Something planted at setup.log (a FIFO without a reader, a symbolic link) neither stalls provisioning nor
// takes the output elsewhere: the run goes on unlogged.
TEST_F(UvSync, PlantedLogIsLeftAlone) {
  const auto log = paths.data_dir / "logs" / "setup.log";
  const auto elsewhere = paths.data_dir / "elsewhere";
  write_text(elsewhere, "kept\n");
  const std::function<void()> plants[] = {
      [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
      [&] { std::filesystem::create_symlink(elsewhere, log); },
  };
  for (const auto& plant : plants) {
    std::filesystem::remove(log);
    plant();
    EXPECT_TRUE(uv_sync(*app, paths, false));
    EXPECT_EQ(read_text(elsewhere), "kept\n");
  }
}

// The process's state letter ("Z" for a zombie), or none when it is gone.
std::optional<char> process_state(pid_t pid) {
  auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

// uv ends while a helper it started still holds its standard error open, in uv's process group or in a
// session of its own: the run ends with uv, uv is reaped, and the helper in uv's group is stopped with it.
TEST_F(UvSync, EndsWhenUvEndsWhateverHoldsItsOutput) {
  for (bool own_session : {false, true}) {
    const auto pids_file = app->tmp.path() / ("pids" + std::to_string(own_session));
    use_uv(own_session ? "helper-holds-stderr-setsid" : "helper-holds-stderr", 1000,
           {{"MR_STANDIN_UV_PIDS", pids_file.string()}});
    std::atomic<bool> done = false;
    platform::Status result;
    std::thread run([&] {
      result = uv_sync(*app, paths, false);
      done = true;
    });
    const bool ended = eventually([&] { return done.load(); }, std::chrono::seconds(20));
    pid_t uv = 0, helper = 0;
    {
      std::istringstream in(read_text(pids_file));
      in >> uv >> helper;
    }
    ASSERT_GT(helper, 0);
    if (!ended) kill(helper, SIGKILL);  // lets the old reader end, so that the test can report
    run.join();
    EXPECT_TRUE(ended) << "own session: " << own_session;
    EXPECT_TRUE(result) << (result ? "" : result.error());
    EXPECT_FALSE(process_state(uv)) << "uv is reaped";
    EXPECT_TRUE(setup_log().starts_with("Resolved 42 packages in 3ms\n")) << setup_log();
    if (own_session) {
      EXPECT_EQ(process_state(helper).value_or('-'), 'S');  // not ours to stop; it merely lost its reader
      kill(helper, SIGKILL);
    } else {
      EXPECT_TRUE(eventually([&] { return process_state(helper).value_or('Z') == 'Z'; })) << "stopped with uv";
    }
  }
}

// uv floods its standard error, with line breaks or without: provisioning ends with uv's own status, and
// setup.log stays within its cap with the first and the last of the output.
TEST_F(UvSync, FloodedOutputKeepsTheLogWithinItsCap) {
  const std::size_t cap = SetupLog::kHead + 2 * SetupLog::kTail + SetupLog::kMarker.size() + 2 * LineReader::kMaxLine;
  for (const char* scenario : {"flood-lines", "flood-bytes"}) {
    use_uv(scenario, 1000, {{"MR_STANDIN_UV_FLOOD_S", "2"}});
    auto r = uv_sync(*app, paths, false);
    EXPECT_TRUE(r) << scenario << ": " << (r ? "" : r.error());
    auto log = setup_log();
    EXPECT_LE(log.size(), cap) << scenario;
    EXPECT_TRUE(log.starts_with("flood begins\n")) << scenario;
    EXPECT_TRUE(log.ends_with("\nflood ends\n")) << scenario;
    if (scenario == std::string_view("flood-lines")) {
      EXPECT_NE(log.find(SetupLog::kMarker), std::string::npos);
    } else {
      EXPECT_EQ(log, "flood begins\n" + std::string(LineReader::kMaxLine, 'x') + "\nflood ends\n");
    }
    EXPECT_EQ(startup().detail, "flood ends") << scenario;
  }
}

// The shell stops while the graphics-card run is under way (exit, restart): the run ends, but that is no
// failure of the extra. The preference stays, no second run starts and no warning shows. Run in a child
// process of its own, since the stop marks the whole process as stopping.
TEST_F(UvSync, ARunStoppedByTheShellLeavesThePreference) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  set_prefs(R"({"gpu": true})");
  const auto before = read_text(app->fake_folders().config / "prefs.json");
  const auto pids_file = app->tmp.path() / "pids";
  use_uv("cuda-hang", 1000, {{"MR_STANDIN_UV_PIDS", pids_file.string()}});
  EXPECT_EXIT(
      {
        std::thread stopper([&] {
          (void)eventually([&] { return std::filesystem::exists(pids_file); });
          platform::stop_all_processes();
        });
        auto r = setup_engine(*app, paths);
        stopper.join();
        const bool ok = !r && uv_runs().size() == 1 &&
                        read_text(app->fake_folders().config / "prefs.json") == before &&
                        app->fake_dialogs().shown.empty() && startup().gpu;
        std::fprintf(stderr, "%s", ok ? "left as it was" : "changed");
        std::fflush(stderr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "left as it was");
}

}  // namespace
}  // namespace engine
