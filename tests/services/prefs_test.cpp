#include "services/prefs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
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
  EXPECT_EQ(services::parse_prefs(slurp(file()))["songs_dir"], "C:\\Users\\Jürgen\\Songs");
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

// An object holding `levels` nested arrays.
std::string nested(int levels) {
  return "{\"x\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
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
      {"nested 64 deep", nested(63), Json::parse(nested(63))},
      {"nested 65 deep", nested(64), empty},
  };
  for (const auto& c : cases) EXPECT_EQ(services::parse_prefs(c.text), c.expected) << c.name;
}

TEST_F(Prefs, SongsDirOnlyWhenItCanNameAFolder) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"songs_dir": 3})", std::nullopt},
      {R"({"songs_dir": null})", std::nullopt},
      {R"({"songs_dir": ["/a"]})", std::nullopt},
      // Start-up would fail on these, or create another folder than the one stored: asked again instead.
      {R"({"songs_dir": ""})", std::nullopt},
      {R"({"songs_dir": "songs"})", std::nullopt},
      {R"({"songs_dir": "~/songs"})", std::nullopt},
      {R"({"songs_dir": "/a\u0000/b"})", std::nullopt},
      {R"({"songs_dir": "/a/b"})", std::string("/a/b")},
      {R"({"songs_dir": "/a/ b "})", std::string("/a/ b ")},
  };
  for (const auto& c : cases) {
    put(file(), c.text);
    EXPECT_EQ(services::songs_dir_from_prefs(app), c.expected) << c.text;
    EXPECT_EQ(services::read_prefs(app).value("songs_dir", Json()).is_string(), c.expected.has_value()) << c.text;
  }
  // Not lost either: storing another key keeps it as it was.
  put(file(), R"({"songs_dir": "songs"})");
  ASSERT_TRUE(services::set_pref(app, "gpu", true));
  EXPECT_EQ(slurp(file()), "{\n  \"gpu\": true,\n  \"songs_dir\": \"songs\"\n}");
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

// Every state prefs.json can be in, read and then changed: what the program reads, whether storing a key
// succeeds, and that no key is lost without a copy kept and no temporary file is left.
TEST_F(Prefs, EveryFileStateKeepsWhatTheUserStored) {
  const fs::path dir = app.fake_folders().config;
  const std::string valid = R"({"gpu": false, "songs_dir": "/songs", "zz": [1]})";
  const std::string older_copy = "an older copy";
  // The fuzz-found input: 100,000 levels of an unknown value, which overflowed the writer's stack.
  const std::string deep = R"({"gpu": false, "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string huge = R"({"gpu": false, "x": ")" + std::string(5 << 20, 'a') + "\"}";
  const std::string bad_utf8 = "{\"gpu\": false, \"songs_dir\": \"/M\xfcsik\"}";
  enum Outcome { stored, kept_aside, refused };
  struct Case {
    const char* name;
    std::function<void()> make;
    Json read;             // what read_prefs gives
    Outcome outcome;       // of storing gpu = true
    std::string error;     // when refused
    std::string original;  // the bytes that must survive: in place when refused, else in prefs.json.invalid
    bool read_error;       // the refusal came from reading the file, which the text names
  };
  auto content = [&](std::string bytes) { return [this, bytes] { put(file(), bytes); }; };
  const Json values = Json::parse(valid);
  const Case cases[] = {
      {"absent", [] {}, Json::object(), stored, "", "", false},
      {"valid", content(valid), values, stored, "", "", false},
      {"invalid UTF-8", content(bad_utf8), Json::object(), kept_aside, "", bad_utf8, false},
      {"lone surrogate escape", content(R"({"gpu": false, "n": "\ud800"})"), Json::object(), kept_aside, "",
       R"({"gpu": false, "n": "\ud800"})", false},
      {"invalid JSON", content(R"({"gpu": false,)"), Json::object(), kept_aside, "", R"({"gpu": false,)", false},
      {"empty", content(""), Json::object(), kept_aside, "", "", false},
      {"too deep", content(deep), Json::object(), kept_aside, "", deep, false},
      {"too large", content(huge), Json::object(), kept_aside, "", huge, false},
      {"a folder", [&] { fs::create_directories(file()); }, Json::object(), refused, "Is a directory", "", true},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(file().c_str(), 0600), 0); }, Json::object(), refused,
       "Not a regular file", "", true},
      {"a symlink to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); }, Json::object(), refused,
       "Not a regular file", "", true},
      {"a symlink loop", [&] { fs::create_symlink(file(), file()); }, Json::object(), refused,
       "Too many levels of symbolic links", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    put(dir / "prefs.json.invalid", older_copy);
    c.make();
    EXPECT_EQ(services::read_prefs(app), c.read);

    testing::internal::CaptureStderr();
    auto r = services::set_pref(app, "gpu", true);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "prefs.json.tmp"))) << "no temporary file left";
    switch (c.outcome) {
      case stored: {
        ASSERT_TRUE(r) << r.error();
        Json expected = c.read;
        expected["gpu"] = true;
        EXPECT_EQ(services::read_prefs(app), expected);
        EXPECT_EQ(slurp(dir / "prefs.json.invalid"), older_copy);
        EXPECT_EQ(said, "");
        break;
      }
      case kept_aside:
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(slurp(file()), "{\n  \"gpu\": true\n}");
        EXPECT_EQ(slurp(dir / "prefs.json.invalid"), c.original) << "kept once, replacing the older copy";
        EXPECT_EQ(said, file().string() + " held no valid settings; kept it as " + file().string() + ".invalid\n");
        break;
      case refused:
        ASSERT_FALSE(r);
        if (c.read_error) {
          // Names the file read: prefs.json, or where its link leads.
          EXPECT_TRUE(r.error().starts_with("Couldn't read ")) << r.error();
          EXPECT_TRUE(r.error().ends_with(": " + c.error)) << r.error();
        } else {
          EXPECT_EQ(r.error(), c.error);
        }
        if (!c.original.empty()) {
          EXPECT_EQ(slurp(file()), c.original);
        }
        EXPECT_EQ(slurp(dir / "prefs.json.invalid"), older_copy);
        EXPECT_EQ(said, "");
        break;
    }
  }
}

// The temporary is always a new file of the program's own: whatever is found at its name is removed, never
// waited on or written through, and prefs.json never becomes a link.
TEST_F(Prefs, WhateverIsAtTheTemporaryIsReplacedNotUsed) {
  const fs::path dir = app.fake_folders().config;
  const fs::path tmp = dir / "prefs.json.tmp";
  const fs::path outside = app.tmp.path() / "elsewhere" / "notes.txt";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a stale temporary", [&] { put(tmp, "{\n  \"gpu\": fal"); }},
      {"a symlink to another file", [&] { fs::create_symlink(outside, tmp); }},
      {"a symlink to nothing yet", [&] { fs::create_symlink(outside.parent_path() / "new.txt", tmp); }},
      {"a symlink to a device", [&] { fs::create_symlink("/dev/full", tmp); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(tmp.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::remove_all(outside.parent_path());
    put(file(), R"({"songs_dir": "/songs"})");
    put(outside, "the user's own text");
    c.plant();

    ASSERT_TRUE(services::set_pref(app, "gpu", true));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_EQ(slurp(file()), "{\n  \"gpu\": true,\n  \"songs_dir\": \"/songs\"\n}");
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_EQ(slurp(outside), "the user's own text");
    EXPECT_FALSE(fs::exists(outside.parent_path() / "new.txt"));
  }

  // A folder there cannot be removed: the change fails and prefs.json stays as it was.
  fs::remove_all(dir);
  put(file(), R"({"songs_dir": "/songs"})");
  fs::create_directories(tmp / "inside");
  auto r = services::set_pref(app, "gpu", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "File exists");
  EXPECT_EQ(slurp(file()), R"({"songs_dir": "/songs"})");
}

// A write that fails part-way (here: the file size limit, as a full disk would) leaves prefs.json as it was
// and no temporary behind.
TEST_F(Prefs, AFailedWriteLeavesTheOldFile) {
  const std::string content = R"({"gpu": false, "songs_dir": "/songs"})";
  put(file(), content);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{64, 64};
    setrlimit(RLIMIT_FSIZE, &small);
    auto r = services::set_pref(app, "notes", std::string(1000, 'x'));
    _exit(!r && r.error() == "File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(file()), content);
  EXPECT_FALSE(fs::exists(fs::symlink_status(app.fake_folders().config / "prefs.json.tmp")));
}

// What the reader would refuse is never written: the two-space form of a file within the read limit can be
// many times larger than the file.
TEST_F(Prefs, SettingsTheReaderWouldRefuseAreNotWritten) {
  // 60 levels deep, so each of the 300,000 numbers takes a line of some 120 spaces: 37 MB written out.
  std::string deep = R"({"gpu": false, "x": )" + std::string(59, '[') + "[1";
  for (int i = 1; i < 300000; ++i) deep += ",1";
  deep += std::string(60, ']') + "}";
  ASSERT_LT(deep.size(), services::kMaxPrefsBytes);
  put(file(), deep);
  ASSERT_EQ(services::read_prefs(app).value("gpu", true), false);

  auto r = services::set_pref(app, "gpu", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn't write " + file().string() +
                           ": the settings would take more than 4 MiB, more than the program reads back");
  EXPECT_EQ(slurp(file()), deep);
  EXPECT_FALSE(fs::exists(fs::symlink_status(app.fake_folders().config / "prefs.json.tmp")));
}

// Run only by the test below, in a child under strace: one write of prefs.json into the folder it names.
TEST_F(Prefs, DISABLED_OneWriteForTheTrace) {
  const char* folder = std::getenv("MR_PREFS_TRACE_FOLDER");
  ASSERT_NE(folder, nullptr);
  app.fake_folders().config = folder;
  ASSERT_TRUE(services::set_pref(app, "gpu", true));
}

// The temporary's bytes reach the disk before the rename puts it in prefs.json's place; without the
// flush a power cut after the rename can leave an empty prefs.json. Only the system calls show it.
TEST_F(Prefs, TheTemporaryIsFlushedBeforeTheRename) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  // A container may forbid tracing altogether; that says nothing about the write.
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  char tmpl[] = "/tmp/mr-prefs-trace-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path log = dir / "trace.log";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string folder_var = "MR_PREFS_TRACE_FOLDER=" + (dir / "config").string();
  std::vector<std::string> args = {"strace", "-f", "-y", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                                   // The leak checker cannot run under ptrace; the write's leaks are the other tests'.
                                   "-o", log.string(), "env", "ASAN_OPTIONS=detect_leaks=0", folder_var, self,
                                   "--gtest_also_run_disabled_tests", "--gtest_filter=Prefs.DISABLED_OneWriteForTheTrace"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execvp("strace", argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the traced write failed, status " << status;
  const std::string trace = slurp(log);
  const std::string tmp = (dir / "config" / "prefs.json.tmp").string();
  // strace -y names each descriptor's file: fsync(3</path/prefs.json.tmp>).
  std::size_t flush_at = std::string::npos;
  for (const std::string call : {"fsync(", "fdatasync("})
    for (auto at = trace.find(call); at != std::string::npos; at = trace.find(call, at + 1)) {
      const auto open_at = trace.find('<', at);
      if (open_at != std::string::npos && trace.compare(open_at + 1, tmp.size() + 1, tmp + ">") == 0)
        flush_at = std::min(flush_at, at);
    }
  const auto rename_at = trace.find(tmp + "\",");
  EXPECT_NE(flush_at, std::string::npos) << trace;
  EXPECT_NE(rename_at, std::string::npos) << trace;
  EXPECT_LT(flush_at, rename_at) << trace;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(PrefsText, TheWrittenFormWithinALimit) {
  const Json prefs = {{"gpu", true}, {"songs_dir", "/songs"}};
  const std::string whole = "{\n  \"gpu\": true,\n  \"songs_dir\": \"/songs\"\n}";
  EXPECT_EQ(services::serialise_prefs(prefs, whole.size()), whole);
  EXPECT_EQ(services::serialise_prefs(prefs, whole.size() - 1), std::nullopt);
  EXPECT_EQ(services::serialise_prefs(prefs, 0), std::nullopt);
}

// A dotfiles setup: prefs.json is a link, and stays one; its target is what changes.
TEST_F(Prefs, WritesFollowASymlinkedFile) {
  const fs::path dir = app.fake_folders().config;
  const fs::path target = app.tmp.path() / "dotfiles" / "mr-prefs.json";
  put(target, R"({"songs_dir": "/songs"})");
  fs::create_directories(dir);
  fs::create_symlink("../dotfiles/mr-prefs.json", file());

  ASSERT_TRUE(services::set_pref(app, "gpu", true));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(fs::read_symlink(file()), "../dotfiles/mr-prefs.json");
  EXPECT_EQ(slurp(target), "{\n  \"gpu\": true,\n  \"songs_dir\": \"/songs\"\n}");
  EXPECT_FALSE(fs::exists(dir / "prefs.json.tmp"));
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

}

// Through a link only a settings file is changed: a link to another file (planted, or a dotfiles link left
// dangling) fails the change, and nothing is created, moved or written outside the config folder.
TEST_F(Prefs, ALinkToAnythingButSettingsIsNotWrittenThrough) {
  const fs::path dir = app.fake_folders().config;
  const fs::path elsewhere = app.tmp.path() / "home";
  struct Case {
    const char* name;
    const char* target;
    std::optional<std::string> content;  // none: the target does not exist
  };
  const Case cases[] = {
      {"a shell profile", ".profile", "export PATH=$HOME/bin:$PATH\n"},
      {"a JSON file that is no object", "list.json", "[1, 2]"},
      {"broken settings", "mr-prefs.json", "{"},
      {"nothing", ".bashrc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::remove_all(elsewhere);
    fs::create_directories(dir);
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / c.target;
    if (c.content) put(target, *c.content);
    fs::create_symlink(target, file());

    auto r = services::set_pref(app, "gpu", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't write " + file().string() + ": it links to " + target.string() +
                             ", which holds no settings");
    EXPECT_TRUE(fs::is_symlink(file()));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(elsewhere)) left.push_back(e.path());
    EXPECT_EQ(left, c.content ? std::vector<fs::path>{target} : std::vector<fs::path>{});
    if (c.content) {
      EXPECT_EQ(slurp(target), *c.content);
    }
  }
}

// Errors of the system while reading (here: no descriptor left) fail the change and leave the file alone.
TEST_F(Prefs, AReadErrorLeavesTheFileAlone) {
  const std::string content = R"({"gpu": false, "songs_dir": "/songs"})";
  put(file(), content);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit few{32, 32};
    setrlimit(RLIMIT_NOFILE, &few);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    auto r = services::set_pref(app, "gpu", true);
    _exit(!r && r.error() == "Couldn't read " + file().string() + ": Too many open files" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(file()), content);

  // Permissions, where they apply (not to root).
  if (geteuid() != 0) {
    fs::permissions(file(), fs::perms::none);
    auto r = services::set_pref(app, "gpu", true);
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't read " + file().string() + ": Permission denied");
    EXPECT_EQ(slurp(file()), content);
  }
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
