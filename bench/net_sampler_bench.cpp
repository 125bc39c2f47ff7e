// One sampler cycle without its pause: read /proc/net/dev, refresh, the largest gain, one store.
// The sampler runs two cycles a second, so its share of one core is 2 x the cycle's CPU time per second.
#include <benchmark/benchmark.h>

#include "engine/net_sampler.h"
#include "platform/state.h"
#include "services/startup_state.h"

namespace {

void BM_SamplerCycle(benchmark::State& state) {
  platform::Managed<services::Startup> startup(services::Startup{});
  engine::Counters counters;
  if (auto listing = platform::read_interface_counters()) counters = engine::record_network_baseline(*listing);
  const engine::Counters baseline = counters;
  for (auto _ : state) {
    if (auto listing = platform::read_interface_counters()) engine::refresh_counters(counters, *listing);
    startup.lock()->received = engine::max_received_delta(counters, baseline);
  }
}
BENCHMARK(BM_SamplerCycle)->MeasureProcessCPUTime();

}  // namespace
