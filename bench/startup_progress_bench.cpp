// The startup_progress reply with 60 downloads: the whole reply, and the part that holds the Startup lock.
#include <benchmark/benchmark.h>

#include <optional>

#include "engine/startup_state.h"
#include "shell/startup_progress.h"
#include "tests/fakes/fake_app.h"

namespace {

using namespace std::chrono_literals;

engine::Startup busy_record() {
  engine::Startup s;
  auto t0 = engine::Clock::now() - 30s;
  s.started = t0;
  engine::set_step(s, "check", t0);
  engine::set_step(s, "python", t0 + 1s);
  engine::set_step(s, "download", t0 + 3s);
  s.python = engine::DownloadEntry{"cpython-3.12.4-linux-x86_64-gnu", 20761804, true};
  for (int i = 0; i < 60; ++i)
    s.downloads.push_back({"package-number-" + std::to_string(i), 1000000ull * static_cast<unsigned>(i), i % 2 == 0});
  s.setup = true;
  s.received = 123456789;
  s.detail = "Resolved 92 packages in 4ms";
  return s;
}

void BM_StartupProgressReply(benchmark::State& state) {
  auto app = std::make_shared<fakes::FakeApp>();
  app->states().manage<engine::Startup>(busy_record());
  for (auto _ : state) {
    auto reply = shell::startup_progress(*app);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_StartupProgressReply);

// What startup_progress does while it holds the lock: copy the record and read the clock.
void BM_StartupProgressLockHeld(benchmark::State& state) {
  platform::Managed<engine::Startup> managed(busy_record());
  for (auto _ : state) {
    std::optional<engine::Startup> snapshot;
    engine::Clock::time_point now;
    {
      auto s = managed.lock();
      snapshot.emplace(*s);
      now = engine::Clock::now();
    }
    benchmark::DoNotOptimize(snapshot);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_StartupProgressLockHeld);

// The reply as the bridge sends it: built and written as compact JSON text.
void BM_StartupProgressReplyText(benchmark::State& state) {
  auto app = std::make_shared<fakes::FakeApp>();
  app->states().manage<engine::Startup>(busy_record());
  for (auto _ : state) {
    auto text = shell::startup_progress(*app).dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StartupProgressReplyText);

}  // namespace
