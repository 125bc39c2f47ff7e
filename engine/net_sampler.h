#pragma once
// The network download sampler: every 500 ms, the bytes the busiest non-loopback interface has received
// since the uv run began, stored as Startup's `received`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/net.h"

namespace engine {

using CounterReader = std::function<platform::Result<std::vector<platform::InterfaceCounter>>()>;
// Interface name to its cumulative received bytes.
using Counters = std::map<std::string, std::uint64_t>;

struct SamplerHooks {
  CounterReader read = platform::read_interface_counters;
  std::function<void()> pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
};

bool is_loopback_name(std::string_view name);

Counters record_network_baseline(const std::vector<platform::InterfaceCounter>& listing);
// New counts for listed interfaces, new interfaces added, interfaces no longer listed kept as they were.
void refresh_counters(Counters& counters, const std::vector<platform::InterfaceCounter>& listing);
// The gain since the baseline; none for a loopback interface or one without a baseline entry.
std::optional<std::uint64_t> received_since_baseline(const std::string& name, std::uint64_t current,
                                                     const Counters& baseline);
std::uint64_t max_received_delta(const Counters& counters, const Counters& baseline);

// Samples until it finds `stop` set at the start of a cycle.
void sample_received_bytes(platform::App& app, const std::atomic<bool>& stop, const SamplerHooks& hooks = {});

// Body of the sampler thread of one uv run; never joined.
void network_monitor_thread(platform::AppHandle app, std::shared_ptr<std::atomic<bool>> stop,
                            SamplerHooks hooks = {});

}  // namespace engine
