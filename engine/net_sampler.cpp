/*
 * Turns repeated listings of interface counters into one number: the largest gain in received
 * bytes of any non-loopback interface since the first listing. sample_received_bytes takes that
 * first listing as the baseline, then on each cycle pauses, reads again, merges the reading into
 * its counters and stores the maximum gain in the Startup state under its lock.
 * network_monitor_thread is the thread body, holding the app handle and the stop flag for as long
 * as it runs.
 */
#include "engine/net_sampler.h"

#include <algorithm>

#include "services/startup_state.h"

namespace engine {

// Matches "lo", any name starting with "lo0", and any name containing "Loopback".
bool is_loopback_name(std::string_view name) {
  return name == "lo" || name.starts_with("lo0") || name.find("Loopback") != std::string_view::npos;
}

Counters record_network_baseline(const std::vector<platform::InterfaceCounter>& listing) {
  Counters baseline;
  for (const auto& i : listing) baseline[i.name] = i.received;
  return baseline;
}

void refresh_counters(Counters& counters, const std::vector<platform::InterfaceCounter>& listing) {
  for (const auto& i : listing) counters[i.name] = i.received;
}

std::optional<std::uint64_t> received_since_baseline(const std::string& name, std::uint64_t current,
                                                     const Counters& baseline) {
  if (is_loopback_name(name)) return std::nullopt;
  auto it = baseline.find(name);
  // An interface that first appears after the baseline has no entry and counts nothing, even once
  // refresh_counters has added it.
  if (it == baseline.end()) return std::nullopt;
  // A counter that went back (a reset driver) gains nothing rather than wrapping.
  return current > it->second ? current - it->second : 0;
}

std::uint64_t max_received_delta(const Counters& counters, const Counters& baseline) {
  std::uint64_t best = 0;
  for (const auto& [name, current] : counters)
    if (auto gain = received_since_baseline(name, current, baseline)) best = std::max(best, *gain);
  return best;
}

void sample_received_bytes(platform::App& app, const std::atomic<bool>& stop, const SamplerHooks& hooks) {
  Counters counters;
  // When this first reading fails, the baseline is empty and the value stays 0 for the whole run.
  if (auto listing = hooks.read()) counters = record_network_baseline(*listing);
  const Counters baseline = counters;
  auto& startup = app.state<services::Startup>();
  while (!stop.load()) {
    hooks.pause();
    // A failed reading keeps the counters of the last one that worked.
    if (auto listing = hooks.read()) refresh_counters(counters, *listing);
    // With baseline eth0 1000 and wlan0 500, and a reading of 4000 and 200, the gains are 3000 and
    // 0, so 3000 is stored.
    std::uint64_t value = max_received_delta(counters, baseline);
    startup.lock()->received = value;
  }
}

void network_monitor_thread(platform::AppHandle app, std::shared_ptr<std::atomic<bool>> stop, SamplerHooks hooks) {
  sample_received_bytes(*app, *stop, hooks);
}

}  // namespace engine
