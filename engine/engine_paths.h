#pragma once
// The engine's folders, a free loopback port and the engine server process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/process.h"

namespace engine {

struct EnginePaths {
  std::filesystem::path app_dir;   // resources/app: the engine project, its working folder
  std::filesystem::path bin_dir;   // resources/bin: uv; first on the engine's PATH
  std::filesystem::path data_dir;  // the app local data folder
};

platform::Result<EnginePaths> engine_paths(platform::App& app);
platform::Result<std::uint16_t> pick_free_port();
platform::Result<platform::Child> spawn_engine_server(platform::App& app, const EnginePaths& paths,
                                                      const std::string& songs_dir, std::uint16_t port);

// The engine's PATH: bin_dir, then the inherited entries (none when unset); empty when joining fails.
std::string engine_path_variable(const std::filesystem::path& bin_dir, const std::optional<std::string>& inherited);
// The engine's program, arguments, environment, working folder and standard input (streams left to the caller).
platform::ProcessBuilder engine_process(platform::App& app, const EnginePaths& paths, const std::string& songs_dir,
                                        std::uint16_t port);

}  // namespace engine
