#include "engine/gpu.h"

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;
using engine::GpuInfo;
using std::nullopt;

// One row: driver and compute texts as given to the parser, and the flags they must yield.
struct Flags {
  const char* driver;
  const char* compute;
  bool driver_ok;
  bool supported;
};

// The rows fix the thresholds: driver_ok needs at least 580 (580.00 passes, 579.99 fails), and
// supported needs at least 7.5 (7.5 passes, 7.0 fails). Signs and exponents are accepted: "+5.8e2"
// is 580, and "75E-1" and ".75e1" are 7.5. Hex, inner spaces, two points, trailing text and empty
// text count as false. Infinity passes a threshold, while -inf and NaN fail it, since NaN compares
// false.
TEST(GpuCsv, NumberSyntaxAndThresholds) {
  const Flags cases[] = {
      {"581.57", "8.9", true, true},
      {"581.57", "6.1", true, false},
      {"576.88", "8.6", false, true},
      {"580", "7.5", true, true},
      {"535.104.05", "8.6", false, true},  // a version with two points is not a number
      {"", "N/A", false, false},
      {"580.00", "7.0", true, false},
      {"579.99", "12.0", false, true},
      {"+5.8e2", "75E-1", true, true},
      {"580.", ".75e1", true, true},
      {"1e400", "-inf", true, false},  // overflows to infinity
      {"INFINITY", "NaN", true, false},
      {"inf", "nan", true, false},
      {"0x250", "7.5x", false, false},
      {"5 80", "7.5.0", false, false},
      {"e580", "7.5e", false, false},
      {".", "+", false, false},
      {"580..0", "1e+", false, false},
  };
  for (const auto& c : cases) {
    // Only the two numbers vary; the name "Card" must come back trimmed of the following space.
    std::string line = std::string("Card, ") + c.driver + ", " + c.compute;
    auto got = engine::parse_gpu_csv(line);
    ASSERT_TRUE(got.has_value()) << line;
    EXPECT_EQ(got->card, "Card") << line;
    EXPECT_EQ(got->driver_ok, c.driver_ok) << line;
    EXPECT_EQ(got->supported, c.supported) << line;
  }
}

// Blank and white-space-only lines before the first card line are skipped. Only that first card
// line is judged, whatever follows it. The line needs exactly three comma fields, with no quoting,
// so a comma in the name gives no answer. Fields are trimmed of Unicode white space too, inner
// spaces of the name stay, and an empty name is accepted. "  A  B , 1, 2" gives false and false
// because 1 is below 580 and 2 is below 7.5.
TEST(GpuCsv, LinesAndFields) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<GpuInfo> expected;
  };
  const GpuInfo good{"NVIDIA GeForce RTX 4070", true, true};
  const Case cases[] = {
      {"one card", "NVIDIA GeForce RTX 4070, 581.57, 8.9\n", good},
      {"no final line feed", "NVIDIA GeForce RTX 4070, 581.57, 8.9", good},
      {"CRLF", "NVIDIA GeForce RTX 4070, 581.57, 8.9\r\n", good},
      {"blank and white-space lines first", "\n  \n\t\r\n\xE3\x80\x80\nNVIDIA GeForce RTX 4070, 581.57, 8.9\n",
       good},
      {"two cards: only the first is judged", "Tesla K80, 470.1, 3.7\nNVIDIA GeForce RTX 4070, 581.57, 8.9\n",
       GpuInfo{"Tesla K80", false, false}},
      {"second card unusable", "NVIDIA GeForce RTX 4070, 581.57, 8.9\ngarbage\n", good},
      {"first line with two fields", "Card, 581.57\nNVIDIA GeForce RTX 4070, 581.57, 8.9\n", nullopt},
      {"first line with four fields", "Card, 581.57, 8.9,\nNVIDIA GeForce RTX 4070, 581.57, 8.9\n", nullopt},
      {"comma in the card name", "NVIDIA, Inc. Card, 581.57, 8.9\n", nullopt},
      {"empty output", "", nullopt},
      {"only white space", " \n\t\n\xC2\xA0\n", nullopt},
      {"Unicode white space around fields", "\xC2\xA0 Card\xE2\x80\x83,\xE3\x80\x80" "581.57 , 8.9\xE2\x80\xA8",
       GpuInfo{"Card", true, true}},
      {"empty card name", " , 581.57, 8.9", GpuInfo{"", true, true}},
      {"inner spaces of the name kept", "  A  B , 1, 2", GpuInfo{"A  B", false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::parse_gpu_csv(c.text), c.expected) << c.name;
}

// Every comma makes a field, so empty input gives one empty field and "," gives two. Each field is
// trimmed of tabs as well as spaces.
TEST(GpuCsv, SplitKeepsEmptyFields) {
  using V = std::vector<std::string>;
  EXPECT_EQ(engine::split_csv_fields("a,,b,"), (V{"a", "", "b", ""}));
  EXPECT_EQ(engine::split_csv_fields(" x ,\ty\t"), (V{"x", "y"}));
  EXPECT_EQ(engine::split_csv_fields(""), (V{""}));
  EXPECT_EQ(engine::split_csv_fields(","), (V{"", ""}));
}

// Only a JSON boolean true under "gpu" gives on; strings, numbers, null, malformed JSON and a
// non-object all give off.
TEST(GpuPref, OnlyABooleanTrueSwitchesItOn) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool expected;
  };
  const Case cases[] = {
      {"no file", nullopt, false},
      {"true", R"({"gpu": true})", true},
      {"false", R"({"gpu": false})", false},
      {"missing key", R"({"songs_dir": "/m"})", false},
      {"string", R"({"gpu": "true"})", false},
      {"number", R"({"gpu": 1})", false},
      {"null", R"({"gpu": null})", false},
      {"malformed", R"({"gpu": true)", false},
      {"not an object", "[true]", false},
  };
  for (const auto& c : cases) {
    // A new FakeApp for each case.
    fakes::FakeApp app;
    if (c.file) {
      fs::create_directories(app.fake_folders().config);
      std::ofstream(app.fake_folders().config / "prefs.json", std::ios::binary) << *c.file;
    }
    EXPECT_EQ(engine::gpu_pref(app), c.expected) << c.name;
  }
}

// The second answer differs, so gpu_pref keeps no cached value between calls.
TEST(GpuPref, IsReadAfreshEachCall) {
  fakes::FakeApp app;
  fs::create_directories(app.fake_folders().config);
  auto file = app.fake_folders().config / "prefs.json";
  std::ofstream(file, std::ios::binary) << R"({"gpu": true})";
  EXPECT_TRUE(engine::gpu_pref(app));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"gpu": false})";
  EXPECT_FALSE(engine::gpu_pref(app));
}

// Puts the stand-in nvidia-smi first on PATH and sets its variables; restores everything afterwards.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string(MR_FIXTURES_DIR) + ":" + saved_path_).c_str(), 1);
    set("MR_STANDIN_NVSMI_COUNT", (tmp_.path() / "runs").string());
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    for (auto* v : {"MR_STANDIN_NVSMI_OUTPUT", "MR_STANDIN_NVSMI_EXIT", "MR_STANDIN_NVSMI_SLEEP",
                    "MR_STANDIN_NVSMI_COUNT", "MR_STANDIN_NVSMI_PIDS"})
      unsetenv(v);
  }
  static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  std::vector<std::string> runs() {
    std::ifstream in(tmp_.path() / "runs");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  fakes::TempDir tmp_;
  std::string saved_path_;
};

// A non-zero exit gives no answer even with good output, as does output without a card line.
// "535.104.05" is not a number, so the driver fails, and 6.1 is below 7.5.
TEST_F(StandIn, DetectRunsTheQueryAndJudgesItsOutput) {
  struct Case {
    const char* name;
    std::string output;
    int exit;
    std::optional<GpuInfo> expected;
  };
  const Case cases[] = {
      {"a supported card", "NVIDIA GeForce RTX 4070, 581.57, 8.9\n", 0, GpuInfo{"NVIDIA GeForce RTX 4070", true, true}},
      {"an old driver", "Quadro P4000, 535.104.05, 6.1\n", 0, GpuInfo{"Quadro P4000", false, false}},
      {"exit code 1 with good output", "NVIDIA GeForce RTX 4070, 581.57, 8.9\n", 1, nullopt},
      {"no card line", "\n", 0, nullopt},
      {"invalid UTF-8 in the name", "RTX \xFF\xFE 4070, 581.57, 8.9\n", 0,
       GpuInfo{"RTX \xEF\xBF\xBD\xEF\xBF\xBD 4070", true, true}},
  };
  for (const auto& c : cases) {
    set("MR_STANDIN_NVSMI_OUTPUT", c.output);
    set("MR_STANDIN_NVSMI_EXIT", std::to_string(c.exit));
    // detect_gpu runs the tool on every call, unlike read_gpu_probe, so the count file gets one
    // line per case.
    EXPECT_EQ(engine::detect_gpu(), c.expected) << c.name;
  }
  auto lines = runs();
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_EQ(lines[0], "--query-gpu=name,driver_version,compute_cap --format=csv,noheader");
}

TEST_F(StandIn, ToolMissingGivesNone) {
  // An empty folder as the whole PATH; TearDown puts the saved PATH back.
  setenv("PATH", tmp_.path().c_str(), 1);  // an empty folder: no nvidia-smi anywhere
  EXPECT_EQ(engine::detect_gpu(), nullopt);
}

TEST_F(StandIn, ARunCutShortByTheLimitCountsAsFailed) {
  set("MR_STANDIN_NVSMI_SLEEP", "30");
  // A wrapper script: the hanging part is its own child.
  set("MR_STANDIN_NVSMI_PIDS", (tmp_.path() / "pids").string());
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(engine::detect_gpu(std::chrono::milliseconds(300)), nullopt);
  // The child was killed rather than waited for, and the wrapper's own child with it.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  std::ifstream pids(tmp_.path() / "pids");
  pid_t script = 0, hanging = 0;
  // The wrapper writes its own pid and then the pid of its hanging child.
  ASSERT_TRUE(pids >> script >> hanging);
  std::string stat;
  // Polls for up to 500 × 10 ms = 5 s. The loop stops once the stat file is unreadable (the
  // process is gone) or its state letter is Z. That letter sits two characters after the last ')',
  // found with rfind because the command name in parentheses may itself contain ')'.
  for (int i = 0; i < 500; ++i) {
    stat.clear();
    std::ifstream in("/proc/" + std::to_string(hanging) + "/stat");
    if (!std::getline(in, stat) || stat.substr(stat.rfind(')') + 2, 1) == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z") << stat;
}

// The once cell lives for the whole process, so this test checks it in a fresh copy of this program:
// the parent starts itself again with only this test selected, the child asks the probe many times
// from several threads.
TEST_F(StandIn, TheToolRunsOncePerProcess) {
  // In the child copy this variable carries the parent's count file, so the child's runs are
  // logged where the parent counts them.
  if (const char* parent_runs = getenv("MR_GPU_PROBE_CHILD")) {
    set("MR_STANDIN_NVSMI_COUNT", parent_runs);
    // 4 threads × 5 calls = 20 slots. Slot t * 5 + i is written by one thread only, so no lock is
    // needed.
    std::vector<std::optional<GpuInfo>> seen(4 * 5);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 5; ++i) seen[t * 5 + i] = engine::read_gpu_probe();
      });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, (GpuInfo{"NVIDIA GeForce RTX 4070", true, true}));
    return;
  }
  platform::ProcessBuilder b;
  // Starts this same test binary again, with the filter selecting only this test and the variable
  // marking it as the child; it gets 120 s in all.
  b.program = "/proc/self/exe";
  b.args = {"--gtest_filter=StandIn.TheToolRunsOncePerProcess"};
  b.env = {{"MR_GPU_PROBE_CHILD", (tmp_.path() / "runs").string()}};
  b.in = platform::Stdio::null();
  auto child = platform::run_and_capture(b, std::chrono::seconds(120));
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(child->exit_code, 0) << child->out << child->err;
  // One line despite the child's 20 calls: the tool ran once.
  EXPECT_EQ(runs().size(), 1u);
}

// Calls that come while nvidia-smi runs wait for its one answer without a thread each, and a call after it is
// answered at once on its own thread. In a fresh copy of this program, as above, for the once cell.
TEST_F(StandIn, CallsWhileTheProbeRunsShareItsAnswer) {
  if (const char* parent_runs = getenv("MR_GPU_SHARE_CHILD")) {
    set("MR_STANDIN_NVSMI_COUNT", parent_runs);
    set("MR_STANDIN_NVSMI_SLEEP", "1");  // a slow tool: exits 0 after a second, with no card line
    platform::TaskPool pool(4, 24);
    constexpr int calls = 500;
    std::mutex m;
    std::condition_variable cv;
    int answered = 0;
    int cards = 0;
    for (int i = 0; i < calls; ++i) {
      engine::with_gpu_probe(pool, [&](const std::optional<GpuInfo>& probe) {
        std::lock_guard l(m);
        answered++;
        cards += probe.has_value();
        cv.notify_all();
      });
    }
    // While the tool runs, one blocking thread holds the probe and nobody else holds one.
    EXPECT_EQ(pool.blocking_threads(), 1u);
    {
      std::unique_lock l(m);
      // Waits up to 30 s, re-checking the count under the mutex at each notify.
      ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return answered == calls; }));
      EXPECT_EQ(cards, 0);
    }
    auto caller = std::this_thread::get_id();
    std::thread::id answered_on;
    // The probe is answered by now, so the callback runs on the calling thread before
    // with_gpu_probe returns.
    engine::with_gpu_probe(pool, [&](const std::optional<GpuInfo>&) { answered_on = std::this_thread::get_id(); });
    EXPECT_EQ(answered_on, caller);
    return;
  }
  platform::ProcessBuilder b;
  b.program = "/proc/self/exe";
  b.args = {"--gtest_filter=StandIn.CallsWhileTheProbeRunsShareItsAnswer"};
  b.env = {{"MR_GPU_SHARE_CHILD", (tmp_.path() / "runs").string()}};
  b.in = platform::Stdio::null();
  auto child = platform::run_and_capture(b, std::chrono::seconds(120));
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_EQ(child->exit_code, 0) << child->out << child->err;
  EXPECT_EQ(runs().size(), 1u);
}

}  // namespace
