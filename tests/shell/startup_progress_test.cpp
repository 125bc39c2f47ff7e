#include "shell/startup_progress.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_app.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using engine::Clock;
using engine::Startup;

const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(StartupProgress, RecordAsRegistered) {
  EXPECT_EQ(startup_progress_json(Startup{}, t0).dump(),
            R"({"detail":"","downloads":[],"elapsed_ms":0,"error":null,"gpu":false,"python":null,)"
            R"("received":0,"setup":null,"step":"","step_ms":0,"took_ms":{}})");
}

TEST(StartupProgress, JustEnteredCheckReadAfterOneAndAHalfSeconds) {
  Startup s;
  s.started = t0;
  engine::set_step(s, "check", t0);
  EXPECT_EQ(startup_progress_json(s, t0 + 1500ms).dump(),
            R"({"detail":"","downloads":[],"elapsed_ms":1500,"error":null,"gpu":false,"python":null,)"
            R"("received":0,"setup":null,"step":"check","step_ms":1500,"took_ms":{}})");
}

TEST(StartupProgress, WholeMillisecondsAreCutNotRounded) {
  struct Case {
    Clock::duration d;
    std::uint64_t ms;
  };
  for (auto c : {Case{4s + 999'999ns, 4000}, Case{4s + 1'000'000ns, 4001}, Case{1999'999'900ns, 1999},
                 Case{0ns, 0}, Case{-5ms, 0}}) {
    Startup s;
    s.started = t0;
    s.step_started = t0;
    s.step = "python";
    s.took = {{"check", c.d}};
    auto j = startup_progress_json(s, t0 + c.d);
    EXPECT_EQ(j["took_ms"]["check"], c.ms) << c.d.count();
    EXPECT_EQ(j["step_ms"], c.ms) << c.d.count();
    EXPECT_EQ(j["elapsed_ms"], c.ms) << c.d.count();
  }
}

TEST(StartupProgress, FullRecordKeysInByteOrderAtEveryDepth) {
  Startup s;
  s.started = t0;
  engine::set_step(s, "check", t0);
  engine::set_step(s, "python", t0 + 10ms);
  engine::set_step(s, "download", t0 + 30ms);
  engine::set_step(s, "install", t0 + 60ms);
  s.python = engine::DownloadEntry{"cpython-3.12", 20761804, false};
  s.downloads = {{"b", 2, true}, {"a", 1, false}, {"c", 3, false}};
  s.received = 18446744073709551615ull;
  s.gpu = true;
  s.setup = false;
  s.detail = "Installing 3 packages \"quoted\"";
  s.error = "Setting up failed:\n\nline";
  EXPECT_EQ(startup_progress_json(s, t0 + 100ms).dump(),
            R"({"detail":"Installing 3 packages \"quoted\"",)"
            R"("downloads":[{"bytes":2,"done":true,"name":"b"},{"bytes":1,"done":false,"name":"a"},)"
            R"({"bytes":3,"done":false,"name":"c"}],"elapsed_ms":100,"error":"Setting up failed:\n\nline",)"
            R"("gpu":true,"python":{"bytes":20761804,"done":false,"name":"cpython-3.12"},)"
            R"("received":18446744073709551615,"setup":false,"step":"install","step_ms":40,)"
            R"("took_ms":{"check":10,"download":30,"python":20}})");
}

TEST(StartupProgress, ReadsTheManagedRecord) {
  fakes::FakeApp app;
  Startup s;
  s.step = "engine";
  s.error = "boom";
  app.states().manage<Startup>(s);
  auto j = startup_progress(app);
  EXPECT_EQ(j["step"], "engine");
  EXPECT_EQ(j["error"], "boom");
  EXPECT_EQ(j.size(), 11u);
}

}  // namespace
}  // namespace shell
