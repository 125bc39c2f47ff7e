#pragma once
// Provisioning the engine's Python environment with uv, with the graphics-card fallback.
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/engine_paths.h"
#include "platform/app.h"
#include "platform/process.h"

namespace engine {

// Body of the setup thread.
platform::Status engine_setup_thread(platform::AppHandle app, EnginePaths paths);
platform::Status setup_engine(platform::App& app, const EnginePaths& paths);
platform::Status uv_sync(platform::App& app, const EnginePaths& paths, bool cuda);

// `uv sync` for the engine project, its environment kept in the data folder.
platform::ProcessBuilder uv_command(const EnginePaths& paths, bool cuda);
// The reason shown when the graphics-card run failed: its error without the failure prefix.
std::string fallback_reason(std::string_view error, std::string_view prefix);

}  // namespace engine
