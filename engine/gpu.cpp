// Placeholder until graphics-card detection lands.
#include "engine/gpu.h"

namespace engine {

bool gpu_pref(platform::App&) { return false; }
std::optional<GpuInfo> read_gpu_probe() { return std::nullopt; }
platform::Result<bool> confirm_gpu_switch(platform::App&, bool) { return false; }

}  // namespace engine
