#pragma once
// Graphics-card detection (nvidia-smi, probed once per process) and the switch.
#include <optional>
#include <string>

#include "platform/app.h"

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
// False when nothing changes or the user cancels; an error text when saving fails; restarts after a confirmed switch.
platform::Result<bool> confirm_gpu_switch(platform::App& app, bool enabled);

}  // namespace engine
