#include "engine/engine_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "engine/engine_http.h"
#include "engine/server.h"
#include "platform/environment.h"
#include "platform/json.h"
#include "services/translations.h"
#include "tests/engine/standin.h"
#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::gone_within;
using testing_support::read_text;
using testing_support::StandinLayout;

struct App : fakes::FakeApp {
  App() {
    states().manage<services::Translations>(services::Translations{});
    states().manage<engine::Server>(engine::Server{});
  }
};

TEST(EnginePaths, FromTheStandardFolders) {
  App app;
  auto paths = engine::engine_paths(app);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->app_dir, app.tmp.path() / "exe/resources/app");
  EXPECT_EQ(paths->bin_dir, app.tmp.path() / "exe/resources/bin");
  EXPECT_EQ(paths->data_dir, app.tmp.path() / "data");
  app.fake_folders().fail_all = true;
  auto failed = engine::engine_paths(app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "folder not available");
}

TEST(EnginePaths, FreePortCanBeBound) {
  auto port = engine::pick_free_port();
  ASSERT_TRUE(port);
  ASSERT_NE(*port, 0);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(*port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
}

TEST(EnginePaths, PathVariable) {
  struct Case {
    const char* name;
    std::string bin;
    std::optional<std::string> inherited;
    std::string expected;
  };
  const Case cases[] = {
      {"not set: bin alone", "/opt/mr/resources/bin", std::nullopt, "/opt/mr/resources/bin"},
      {"bin first", "/b", "/usr/bin:/bin", "/b:/usr/bin:/bin"},
      {"empty entries kept in place", "/b", "/usr/bin::/bin:", "/b:/usr/bin::/bin:"},
      {"bin holding the separator: empty", "/opt/a:b/bin", "/usr/bin", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::engine_path_variable(c.bin, c.inherited), c.expected) << c.name;
}

TEST(EnginePaths, ProcessDescription) {
  App app;
  const engine::EnginePaths paths{"/r/app", "/r/bin", "/d"};
  auto b = engine::engine_process(app, paths, "/home/u/Songs", 54321);
  EXPECT_EQ(b.program, fs::path("/d/env/bin/python"));
  EXPECT_EQ(b.args, (std::vector<std::string>{"/r/app/mix-riveter.py", "--no-browser", "--log-level", "info", "--port",
                                              "54321", "--exit-with-process", std::to_string(::getpid())}));
  EXPECT_EQ(b.cwd, fs::path("/r/app"));
  EXPECT_EQ(b.in.kind, platform::StdioKind::Null);
  const auto path = platform::env_var("PATH");
  EXPECT_EQ(b.env, (std::vector<std::pair<std::string, std::string>>{
                       {"MIX_RIVETER_SONGS_DIR", "/home/u/Songs"},
                       {"MIX_RIVETER_CACHE_DIR", "/d/cache"},
                       {"MIX_RIVETER_TRANSLATIONS_DIR", (app.tmp.path() / "config/translations").string()},
                       {"PATH", engine::engine_path_variable("/r/bin", path)},
                       {"PYTHONUNBUFFERED", "1"},
                       {"PYTHONDONTWRITEBYTECODE", "1"},
                   }));

  app.fake_folders().fail_all = true;
  auto without = engine::engine_process(app, paths, "", 1);
  EXPECT_EQ(without.env[2], (std::pair<std::string, std::string>{"MIX_RIVETER_TRANSLATIONS_DIR", ""}));
}

TEST(EnginePaths, MissingInterpreter) {
  App app;
  auto paths = *engine::engine_paths(app);
  fs::create_directories(paths.data_dir / "logs");
  { std::ofstream(paths.data_dir / "logs/server.log") << "old output\n"; }
  auto child = engine::spawn_engine_server(app, paths, "/songs", 40000);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(),
            "Couldn't start " + (paths.data_dir / "env/bin/python").string() + ": No such file or directory");
  EXPECT_TRUE(fs::exists(paths.data_dir / "logs/server.log"));
  EXPECT_EQ(fs::file_size(paths.data_dir / "logs/server.log"), 0u);
}

// A log that cannot be created, or something planted at its path that could block or redirect the engine's
// output: no engine starts, and the error names the log.
TEST(EnginePaths, LogThatCannotBeWritten) {
  App app;
  StandinLayout layout(app);
  const auto log = layout.paths.data_dir / "logs/server.log";
  struct Case {
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {[&] { fs::remove_all(log.parent_path()); }, "No such file or directory"},
      {[&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, "Not a regular file"},
      {[&] { fs::create_symlink(layout.paths.data_dir / "elsewhere", log); }, "Is a symbolic link"},
  };
  for (const auto& c : cases) {
    fs::remove_all(log.parent_path());
    fs::create_directories(log.parent_path());
    c.make();
    auto child = engine::spawn_engine_server(app, layout.paths, "/songs", 40000);
    ASSERT_FALSE(child) << c.why;
    EXPECT_EQ(child.error(), "Couldn't write " + log.string() + ": " + c.why);
  }
  EXPECT_FALSE(fs::exists(layout.paths.data_dir / "elsewhere"));
}

// The stand-in engine reports its command line, folder and environment on its standard output, then writes
// to standard error: both land in server.log, in that order, over what an earlier engine left there.
TEST(EnginePaths, EngineStartsWithItsCommandLineAndEnvironment) {
  if (testing_support::system_python().empty()) GTEST_SKIP() << "no system Python 3";
  App app;
  StandinLayout layout(app);
  { std::ofstream(layout.log()) << std::string(5000, 'x'); }
  auto port = engine::pick_free_port();
  ASSERT_TRUE(port);
  auto child = engine::spawn_engine_server(app, layout.paths, "/home/u/Søngs", *port);
  ASSERT_TRUE(child) << child.error();
  const pid_t pid = child->pid();
  app.state<engine::Server>().lock()->child = std::move(*child);

  ASSERT_TRUE(engine::wait_for_engine(app, *port, engine::watch_engine_process(pid), {10s, 1s, 50ms}));
  const auto log = read_text(layout.log());
  const auto first = log.substr(0, log.find('\n'));
  ASSERT_TRUE(first.starts_with("stand-in start ")) << log;
  EXPECT_TRUE(log.substr(first.size() + 1).starts_with("stand-in stderr\n")) << log;
  auto seen = platform::Json::parse(first.substr(15));
  EXPECT_EQ(seen["argv"], platform::Json({(layout.paths.app_dir / "mix-riveter.py").string(), "--no-browser",
                                          "--log-level", "info", "--port", std::to_string(*port),
                                          "--exit-with-process", std::to_string(::getpid())}));
  EXPECT_EQ(seen["cwd"], fs::canonical(layout.paths.app_dir).string());
  EXPECT_EQ(seen["env"]["MIX_RIVETER_SONGS_DIR"], "/home/u/Søngs");
  EXPECT_EQ(seen["env"]["MIX_RIVETER_CACHE_DIR"], (layout.paths.data_dir / "cache").string());
  EXPECT_EQ(seen["env"]["MIX_RIVETER_TRANSLATIONS_DIR"], (app.tmp.path() / "config/translations").string());
  EXPECT_EQ(seen["env"]["PATH"], engine::engine_path_variable(layout.paths.bin_dir, platform::env_var("PATH")));
  EXPECT_EQ(seen["env"]["PYTHONUNBUFFERED"], "1");
  EXPECT_EQ(seen["env"]["PYTHONDONTWRITEBYTECODE"], "1");

  engine::stop_engine_server(app);
  EXPECT_FALSE(app.state<engine::Server>().lock()->child);
  EXPECT_TRUE(gone_within(pid, 5s));  // killed and reaped: no zombie
}

// The engine ends itself when the process named by --exit-with-process ends, as when the shell is killed.
TEST(EnginePaths, EngineEndsWithTheWatchedProcess) {
  if (testing_support::system_python().empty()) GTEST_SKIP() << "no system Python 3";
  App app;
  StandinLayout layout(app);
  platform::ProcessBuilder sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"60"};
  auto shell = platform::spawn_process(sleeper);
  ASSERT_TRUE(shell);

  auto port = engine::pick_free_port();
  auto b = engine::engine_process(app, layout.paths, "/songs", *port);
  b.args.back() = std::to_string(shell->pid());
  b.out = b.err = platform::Stdio::null();
  auto engine_child = platform::spawn_process(b);
  ASSERT_TRUE(engine_child);
  ASSERT_TRUE(engine::wait_for_engine(app, *port, engine::watch_engine_process(engine_child->pid()), {10s, 1s, 50ms}));

  ::kill(shell->pid(), SIGKILL);
  (void)shell->wait();
  // The engine polls for it; it has ended once waitpid reports it.
  const pid_t pid = engine_child->release_pid();
  int status = -1;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  if (status == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the engine outlived the watched process";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
