// The startup_progress reply with 60 downloads: the whole reply, and the part that holds the Startup lock.
#include <benchmark/benchmark.h>

#include <string>

#include "services/startup_state.h"
#include "shell/startup_progress.h"
#include "tests/fakes/fake_app.h"

namespace {

using namespace std::chrono_literals;

services::Startup busy_record() {
  services::Startup s;
  auto t0 = services::Clock::now() - 30s;
  s.started = t0;
  services::set_step(s, "check", t0);
  services::set_step(s, "python", t0 + 1s);
  services::set_step(s, "download", t0 + 3s);
  s.python = services::DownloadEntry{"cpython-3.12.4-linux-x86_64-gnu", 20761804, true};
  for (int i = 0; i < 60; ++i)
    s.downloads.push_back({"package-number-" + std::to_string(i), 1000000ull * static_cast<unsigned>(i), i % 2 == 0});
  s.setup = true;
  s.received = 123456789;
  s.detail = "Resolved 92 packages in 4ms";
  return s;
}

// The whole reply as the command builds it: room made, the lock taken, the text written, the lock released.
void BM_StartupProgressReply(benchmark::State& state) {
  auto app = std::make_shared<fakes::FakeApp>();
  app->states().manage<services::Startup>(busy_record());
  for (auto _ : state) {
    auto text = shell::startup_progress_text(*app);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StartupProgressReply);

// What startup_progress_text does while it holds the lock: read the clock and write the text into a
// buffer that already has room.
void BM_StartupProgressLockHeld(benchmark::State& state) {
  platform::Managed<services::Startup> managed(busy_record());
  std::string text;
  text.reserve(16384);
  for (auto _ : state) {
    text.clear();
    {
      auto s = managed.lock();
      shell::write_startup_progress(text, *s, services::Clock::now());
    }
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_StartupProgressLockHeld);

// For comparison: the same reply built as a JSON document and written out as the bridge writes one.
void BM_StartupProgressDocument(benchmark::State& state) {
  const services::Startup record = busy_record();
  for (auto _ : state) {
    auto text = shell::startup_progress_json(record, services::Clock::now())
                    .dump(-1, ' ', false, platform::Json::error_handler_t::replace);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StartupProgressDocument);

}  // namespace
