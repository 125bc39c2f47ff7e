// apply_uv_line over a realistic first-launch transcript of uv's standard error.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/uv_progress.h"
#include "services/white_space.h"

namespace {

// The transcript has 5 setup lines, 30 "Downloading" lines with sizes, 30 matching "Downloaded"
// lines, 3 summary lines and 92 " + package==version" lines, which makes 160 lines per pass.
std::vector<std::string> transcript() {
  std::vector<std::string> lines = {"Downloading cpython-3.12.4-linux-x86_64-gnu (19.8MiB)",
                                    "Downloaded cpython-3.12.4-linux-x86_64-gnu", "Using CPython 3.12.4",
                                    "Creating virtual environment at: /home/user/.local/share/mix-riveter/env",
                                    "Resolved 92 packages in 4ms"};
  for (int i = 0; i < 30; ++i)
    lines.push_back("Downloading package-" + std::to_string(i) + " (" + std::to_string(i + 1) + ".4MiB)");
  for (int i = 0; i < 30; ++i) lines.push_back("Downloaded package-" + std::to_string(i));
  lines.push_back("Prepared 92 packages in 7.91s");
  lines.push_back("Installed 92 packages in 1.02s");
  lines.push_back("Bytecode compiled 2941 files in 1.87s");
  for (int i = 0; i < 92; ++i) lines.push_back(" + package-" + std::to_string(i) + "==1.0." + std::to_string(i));
  return lines;
}

void BM_ApplyUvLine(benchmark::State& state) {
  const auto lines = transcript();
  std::size_t applied = 0;
  for (auto _ : state) {
    // Each iteration gets a fresh Startup set to the "check" step, so no downloads recorded in one
    // pass carry into the next.
    services::Startup s;
    services::set_step(s, "check");
    for (const auto& line : lines) engine::apply_uv_line(s, services::trim_white_space(line));
    applied += lines.size();
    benchmark::DoNotOptimize(s);
  }
  // Items here are lines, so the reported rate is transcript lines per second, 160 per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(applied));
}
BENCHMARK(BM_ApplyUvLine);

}  // namespace
