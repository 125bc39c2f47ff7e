/*
 * Tests the sampler that measures downloaded bytes during startup. It records a per-interface
 * counter baseline from the first listing, refreshes the counters on each later listing, and
 * stores the largest gain of any non-loopback interface since the baseline into Startup::received.
 * SamplerHooks replaces the counter read and the pause between cycles, so a scripted listing
 * sequence drives the loop and a test can stop it from the pause. network_monitor_thread runs the
 * same loop on a thread until the stop flag is set.
 */
#include "engine/net_sampler.h"

#include <gtest/gtest.h>

#include <deque>

#include "services/startup_state.h"
#include "tests/fakes/fake_app.h"

namespace engine {
namespace {

using services::Clock;
using services::DownloadEntry;
using services::FolderPrompt;
using services::set_step;
using services::Startup;

using Listing = std::vector<platform::InterfaceCounter>;

TEST(NetSampler, LoopbackNames) {
  // Matching is case sensitive and exact about the digit: "lo0" and "my Loopback" match, while
  // "lo1", "LO" and "loopback" do not.
  for (auto name : {"lo", "lo0", "lo0:1", "Loopback Pseudo-Interface 1", "my Loopback"})
    EXPECT_TRUE(is_loopback_name(name)) << name;
  for (auto name : {"Local Area Connection", "loop", "lo1", "eth0", "wlan0", "loopback", "LO", ""})
    EXPECT_FALSE(is_loopback_name(name)) << name;
}

TEST(NetSampler, LargestGainNotTheSum) {
  Counters baseline = {{"eth0", 100}, {"wlan0", 1000}, {"lo", 0}};
  Counters now = {{"eth0", 5'000'100}, {"wlan0", 3'001'000}, {"lo", 900'000'000}};
  // eth0 gained 5,000,000 and wlan0 3,000,000, and lo's 900,000,000 is ignored, so the answer is
  // the larger gain, not the 8,000,000 sum.
  EXPECT_EQ(max_received_delta(now, baseline), 5'000'000u);
}

TEST(NetSampler, GainRules) {
  Counters baseline = {{"eth0", 500}, {"lo", 0}};
  EXPECT_EQ(received_since_baseline("eth0", 800, baseline), std::optional<std::uint64_t>(300));
  // A counter below its baseline gives 0 rather than a wrapped-around difference.
  EXPECT_EQ(received_since_baseline("eth0", 10, baseline), std::optional<std::uint64_t>(0));  // went back
  EXPECT_EQ(received_since_baseline("lo", 10, baseline), std::nullopt);
  EXPECT_EQ(received_since_baseline("tun0", 10, baseline), std::nullopt);  // no baseline entry
  EXPECT_EQ(max_received_delta({}, {}), 0u);
  EXPECT_EQ(max_received_delta({{"lo", 7}}, {{"lo", 0}}), 0u);
}

TEST(NetSampler, RefreshKeepsVanishedAndAddsNew) {
  Counters c = record_network_baseline({{"eth0", 10}, {"wlan0", 20}});
  refresh_counters(c, {{"eth0", 15}, {"tun0", 99}});
  // eth0 is updated, tun0 is added, and the vanished wlan0 keeps its last value 20.
  EXPECT_EQ(c, (Counters{{"eth0", 15}, {"tun0", 99}, {"wlan0", 20}}));
}

// Scripted listings; the pause hook lets a test act between cycles.
struct Script {
  std::deque<platform::Result<Listing>> listings;
  int reads = 0;
  // Each read consumes one scripted listing, and a read past the end fails with "no more".
  platform::Result<Listing> next() {
    ++reads;
    if (listings.empty()) return platform::fail("no more");
    auto r = listings.front();
    listings.pop_front();
    return r;
  }
};

// stored gets the value at every pause after the first, plus one after the sampler returns, so a
// run of n cycles yields n entries.
struct SamplerRun {
  fakes::FakeApp app;
  std::atomic<bool> stop{false};
  std::vector<std::uint64_t> stored;  // received, seen at each pause after the first
  SamplerRun() { app.states().manage<services::Startup>(services::Startup{}); }

  void run(Script& script, int cycles) {
    int pauses = 0;
    SamplerHooks hooks;
    hooks.read = [&] { return script.next(); };
    hooks.pause = [&] {
      if (pauses > 0) stored.push_back(app.state<services::Startup>().lock()->received);
      // The sampler sees the flag only after this pause, so the stopping cycle still reads and
      // stores.
      if (++pauses == cycles) stop = true;  // set while asleep: that cycle still stores
    };
    sample_received_bytes(app, stop, hooks);
    stored.push_back(app.state<services::Startup>().lock()->received);
  }
};

TEST(NetSampler, StoresTheLargestGainEachCycle) {
  Script script;
  // The baseline is eth0 1000 and wlan0 50. Cycle 1: eth0 3000 gives 2000, and tun0 has no
  // baseline. Cycle 2: eth0 keeps 3000 and wlan0 9050 gives 9000. Cycle 3: the read fails, so 9000
  // stays. Cycle 4: eth0 500 gives 0 and wlan0 9000 wins. That makes 5 reads in all.
  script.listings = {
      Listing{{"lo", 0}, {"eth0", 1000}, {"wlan0", 50}},  // baseline
      Listing{{"lo", 999999}, {"eth0", 3000}, {"wlan0", 50}, {"tun0", 10}},
      Listing{{"lo", 999999}, {"wlan0", 9050}, {"tun0", 99999999}},  // eth0 vanished
      platform::fail("unreadable"),  // the last counters stay
      Listing{{"eth0", 500}, {"wlan0", 9050}},  // eth0 back below its baseline
  };
  SamplerRun r;
  r.run(script, 4);
  EXPECT_EQ(script.reads, 5);
  EXPECT_EQ(r.stored, (std::vector<std::uint64_t>{2000, 9000, 9000, 9000}));
}

TEST(NetSampler, OnlyLoopbackOrNothingStoresZero) {
  Script script;
  script.listings = {Listing{{"lo", 0}}, Listing{{"lo", 5000}}, Listing{}};
  SamplerRun r;
  // The preset 77 shows that a zero gain is written over the old value rather than skipped.
  r.app.state<services::Startup>().lock()->received = 77;
  r.run(script, 2);
  EXPECT_EQ(r.stored, (std::vector<std::uint64_t>{0, 0}));
}

TEST(NetSampler, StopFlagAlreadySetStoresNothing) {
  Script script;
  script.listings = {Listing{{"eth0", 0}}};
  SamplerRun r;
  r.app.state<services::Startup>().lock()->received = 77;
  // Set before the call, so the sampler returns without storing or pausing.
  r.stop = true;
  SamplerHooks hooks;
  hooks.read = [&] { return script.next(); };
  hooks.pause = [] { FAIL() << "no pause once stopped"; };
  sample_received_bytes(r.app, r.stop, hooks);
  EXPECT_EQ(r.app.state<services::Startup>().lock()->received, 77u);
}

TEST(NetSampler, ThreadEndsOnTheStopFlag) {
  auto app = std::make_shared<fakes::FakeApp>();
  app->states().manage<services::Startup>(services::Startup{});
  auto stop = std::make_shared<std::atomic<bool>>(false);
  SamplerHooks hooks;
  hooks.read = [] { return platform::Result<Listing>(Listing{{"eth0", 0}}); };
  // The first pause sets the flag, so the thread returns and join does not hang.
  hooks.pause = [stop] { *stop = true; };
  std::thread t(network_monitor_thread, app, stop, hooks);
  t.join();
  EXPECT_TRUE(stop->load());
}

}  // namespace
}  // namespace engine
