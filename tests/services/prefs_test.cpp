#include "services/prefs.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;
using platform::Json;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Prefs : ::testing::Test {
  fakes::FakeApp app;
  fs::path file() { return app.fake_folders().config / "prefs.json"; }
};

// The many-writes tests keep prefs.json in memory where they can: each write is flushed to the disk, and
// thousands of flushes measure the disk rather than the store.
struct ManyWrites : Prefs {
  ManyWrites() {
    if (!fs::is_directory("/dev/shm")) return;
    std::string tmpl = "/dev/shm/mr-prefs-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    shm = tmpl;
    app.fake_folders().config = shm / "config";
  }
  ~ManyWrites() override {
    std::error_code ec;
    if (!shm.empty()) fs::remove_all(shm, ec);
  }
  fs::path shm;
};

TEST_F(Prefs, NoFileReadsEmptyAndTheFirstStoreCreatesFolderAndFile) {
  EXPECT_EQ(services::read_prefs(app), Json::object());
  EXPECT_EQ(services::songs_dir_from_prefs(app), std::nullopt);
  ASSERT_TRUE(services::set_pref(app, "songs_dir", "/home/u/mix-riveter"));
  EXPECT_EQ(slurp(file()), "{\n  \"songs_dir\": \"/home/u/mix-riveter\"\n}");
  EXPECT_EQ(services::songs_dir_from_prefs(app), "/home/u/mix-riveter");
  EXPECT_FALSE(fs::exists(app.fake_folders().config / "prefs.json.tmp"));
}

TEST_F(Prefs, WrittenFormIsByteExact) {
  put(file(), R"({"zeta": {"b": [1, {}, []], "a": "x"}, "songs_dir": "C:\\Users\\Jürgen\\Songs"})");
  ASSERT_TRUE(services::set_pref(app, "gpu", true));
  EXPECT_EQ(slurp(file()),
            "{\n"
            "  \"gpu\": true,\n"
            "  \"songs_dir\": \"C:\\\\Users\\\\Jürgen\\\\Songs\",\n"
            "  \"zeta\": {\n"
            "    \"a\": \"x\",\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {},\n"
            "      []\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(services::songs_dir_from_prefs(app), "C:\\Users\\Jürgen\\Songs");
}

TEST_F(Prefs, EmptyObjectThenGpuFalseIsThreeLines) {
  put(file(), "{}");
  ASSERT_TRUE(services::set_pref(app, "gpu", false));
  EXPECT_EQ(slurp(file()), "{\n  \"gpu\": false\n}");
}

TEST(PrefsText, StringEscapes) {
  Json o = {{"k", std::string("q\" b\\ \b\f\n\r\t \x01\x1f \x7f /é", 20)}};
  EXPECT_EQ(services::serialise_prefs(o), "{\n  \"k\": \"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f /é\"\n}");
}

TEST_F(Prefs, StoringAgainReplacesTheValue) {
  ASSERT_TRUE(services::set_pref(app, "gpu", true));
  ASSERT_TRUE(services::set_pref(app, "songs_dir", "/a"));
  ASSERT_TRUE(services::set_pref(app, "gpu", false));
  EXPECT_EQ(services::read_prefs(app), (Json{{"gpu", false}, {"songs_dir", "/a"}}));
}

TEST(PrefsText, LenientReading) {
  struct Case {
    const char* name;
    std::string text;
    Json expected;
  };
  const Json empty = Json::object();
  const Json one = {{"gpu", true}};
  const Case cases[] = {
      {"object", R"({"gpu": true})", one},
      {"trailing line break", "{\"gpu\": true}\r\n", one},
      {"surrounding whitespace", " \t\n{\"gpu\": true} \t", one},
      {"last duplicate counts", R"({"gpu": false, "gpu": true})", one},
      {"byte-order mark", "\xEF\xBB\xBF{\"gpu\": true}", empty},
      {"followed by text", R"({"gpu": true} x)", empty},
      {"followed by an object", R"({"gpu": true}{})", empty},
      {"array", R"([{"gpu": true}])", empty},
      {"string", R"("gpu")", empty},
      {"truncated", R"({"gpu": tr)", empty},
      {"empty file", "", empty},
      {"invalid UTF-8 in a string", "{\"songs_dir\": \"\xff\"}", empty},
      {"invalid UTF-8 outside", "{\"gpu\": true}\xff", empty},
      {"comment", "{\"gpu\": true} // x", empty},
  };
  for (const auto& c : cases) EXPECT_EQ(services::parse_prefs(c.text), c.expected) << c.name;
}

TEST_F(Prefs, SongsDirOnlyWhenAString) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"songs_dir": 3})", std::nullopt},
      {R"({"songs_dir": null})", std::nullopt},
      {R"({"songs_dir": ["/a"]})", std::nullopt},
      {R"({"songs_dir": ""})", std::string()},
      {R"({"songs_dir": "/a/b"})", std::string("/a/b")},
  };
  for (const auto& c : cases) {
    put(file(), c.text);
    EXPECT_EQ(services::songs_dir_from_prefs(app), c.expected) << c.text;
  }
}

TEST_F(Prefs, UnreadableFileIsReplacedByTheNewKeyAlone) {
  put(file(), "[1, 2]");
  ASSERT_TRUE(services::set_pref(app, "gpu", true));
  EXPECT_EQ(slurp(file()), "{\n  \"gpu\": true\n}");
}

TEST_F(Prefs, NoConfigFolder) {
  app.fake_folders().fail_all = true;
  EXPECT_FALSE(services::prefs_path(app));
  EXPECT_EQ(services::read_prefs(app), Json::object());
  auto r = services::set_pref(app, "gpu", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No config folder");
}

TEST_F(Prefs, FolderThatCannotBeCreatedGivesTheSystemText) {
  put(app.tmp.path() / "blocker", "");
  app.fake_folders().config = app.tmp.path() / "blocker" / "config";
  auto r = services::set_pref(app, "gpu", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory");
}

TEST_F(Prefs, FailedRenameKeepsTheOldFile) {
  put(file(), R"({"gpu": true})");
  // A folder in the way of the rename: the old file is untouched, the new content stays in the temp file.
  fs::remove(file());
  fs::create_directories(file() / "x");
  auto r = services::set_pref(app, "gpu", false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(slurp(app.fake_folders().config / "prefs.json.tmp"), "{\n  \"gpu\": false\n}");
}

TEST_F(ManyWrites, ConcurrentWritersLoseNoKey) {
  constexpr int kThreads = 8, kKeys = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k)
        ASSERT_TRUE(services::set_pref(app, "t" + std::to_string(t) + "k" + std::to_string(k), k));
    });
  for (auto& th : threads) th.join();
  auto prefs = services::read_prefs(app);
  EXPECT_EQ(prefs.size(), std::size_t{kThreads * kKeys});
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(prefs.value("t" + std::to_string(t) + "k" + std::to_string(k), -1), k);
}

// A writer killed at any moment leaves the last complete file: never an empty one, never one missing a
// key that the file held before.
TEST_F(ManyWrites, WriterKilledAtRandomMomentsNeverLeavesABrokenFile) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pause_us(0, 3000);
  ASSERT_TRUE(services::set_pref(app, "songs_dir", "/songs"));
  Json before = services::read_prefs(app);
  for (int round = 0; round < 500; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0;; ++k) (void)services::set_pref(app, "r" + std::to_string(round) + "k" + std::to_string(k), k);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    Json now = services::read_prefs(app);
    ASSERT_FALSE(now.empty()) << "round " << round;
    for (const auto& [key, value] : before.items()) ASSERT_EQ(now.value(key, Json()), value) << key;
    before = std::move(now);
  }
}

}  // namespace
