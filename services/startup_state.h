#pragma once
// The start-up progress record, written by the start-up sequence, the uv reader and the sampler,
// and the pending songs-folder question.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/channel.h"

namespace services {

using Clock = std::chrono::steady_clock;

struct DownloadEntry {
  std::string name;
  std::uint64_t bytes = 0;  // the size uv announced
  bool done = false;
  bool operator==(const DownloadEntry&) const = default;
};

struct Startup {
  std::string step;  // "", check, python, download, install, engine
  std::optional<Clock::time_point> step_started;
  std::vector<std::pair<std::string, Clock::duration>> took;
  std::optional<Clock::time_point> started;
  bool fresh = false;
  std::optional<bool> setup;
  bool gpu = false;
  std::optional<DownloadEntry> python;
  std::vector<DownloadEntry> downloads;
  std::uint64_t received = 0;
  std::string detail;
  std::optional<std::string> error;
};

// Forward-only step change; the caller holds the Startup lock.
void set_step(Startup& s, const std::string& name, Clock::time_point now = Clock::now());

struct PendingPrompt {
  std::string suggested;
  platform::TextSender answer;
};

struct FolderPrompt {
  std::optional<PendingPrompt> pending;
};

}  // namespace services
