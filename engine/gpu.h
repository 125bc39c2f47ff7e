#pragma once
// Graphics-card detection (nvidia-smi, probed once per process) and the switch.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/tasks.h"

namespace engine {

struct GpuInfo {
  std::string card;
  bool supported = false;
  bool driver_ok = false;
  bool operator==(const GpuInfo&) const = default;
};

bool gpu_pref(platform::App& app);
// The shared result of the once-per-process probe.
std::optional<GpuInfo> read_gpu_probe();
// Calls `answer` with the shared result of the probe: at once when it is known, else when the one running probe
// ends, on the thread that ran it. Starts the probe on the pool's blocking threads when none runs, so callers that
// come while nvidia-smi runs share its answer and hold no thread meanwhile. `answer` must not throw.
void with_gpu_probe(platform::TaskPool& pool, std::function<void(const std::optional<GpuInfo>&)> answer);
// False when nothing changes or the user cancels; an error text when saving fails; restarts after a confirmed switch.
platform::Result<bool> confirm_gpu_switch(platform::App& app, bool enabled);

// How long nvidia-smi may run before the probe counts as failed.
inline constexpr std::chrono::milliseconds kGpuProbeLimit{10'000};
// Runs nvidia-smi (found on PATH) once, without the once cell; none on any failure.
std::optional<GpuInfo> detect_gpu(std::chrono::milliseconds limit = kGpuProbeLimit);
// Judges the first non-empty line of nvidia-smi's CSV output.
std::optional<GpuInfo> parse_gpu_csv(std::string_view text);
// Cuts at every comma (no quoting) and trims each field of Unicode white space.
std::vector<std::string> split_csv_fields(std::string_view line);

}  // namespace engine
