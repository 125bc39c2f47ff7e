// The engine's folders, a free loopback port and the start of the engine server process.
#include "engine/engine_paths.h"

#include <unistd.h>

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/path_rules.h"
#include "services/app_folders.h"

namespace engine {

// The first folder lookup that fails decides the error; the engine project and its programs both
// sit under the resources folder.
platform::Result<EnginePaths> engine_paths(platform::App& app) {
  auto resources = services::resources_dir(app);
  if (!resources) return platform::fail(resources.error());
  auto data = services::data_dir(app);
  if (!data) return platform::fail(data.error());
  return EnginePaths{*resources / "app", *resources / "bin", *data};
}

platform::Result<std::uint16_t> pick_free_port() { return platform::pick_loopback_port(); }

// Putting bin_dir first means programs there are found before any of the same name on the
// inherited PATH; with bin_dir "/r/bin" and inherited "/usr/bin:/bin", the entries are "/r/bin",
// "/usr/bin", "/bin", joined with the platform's separator.
std::string engine_path_variable(const std::filesystem::path& bin_dir, const std::optional<std::string>& inherited) {
  std::vector<std::string> entries{bin_dir.string()};
  if (inherited) {
    for (auto& e : platform::split_path_list(*inherited)) entries.push_back(std::move(e));
  }
  auto joined = platform::join_path_list(entries);
  return joined ? *joined : std::string();
}

// The interpreter is the one in data_dir's env folder, and this process's own id goes to the
// engine as --exit-with-process.
platform::ProcessBuilder engine_process(platform::App& app, const EnginePaths& paths, const std::string& songs_dir,
                                        std::uint16_t port) {
  platform::ProcessBuilder b;
  b.program = paths.data_dir / "env/bin/python";
  b.args = {(paths.app_dir / "mix-riveter.py").string(),
            "--no-browser",
            "--log-level",
            "info",
            "--port",
            std::to_string(port),
            "--exit-with-process",
            std::to_string(::getpid())};
  // When the translations folder cannot be found, the variable is still set, to an empty string.
  auto translations = services::translations_dir(app);
  b.env = {
      {"MIX_RIVETER_SONGS_DIR", songs_dir},
      {"MIX_RIVETER_CACHE_DIR", (paths.data_dir / "cache").string()},
      {"MIX_RIVETER_TRANSLATIONS_DIR", translations ? translations->string() : std::string()},
      {"PATH", engine_path_variable(paths.bin_dir, platform::env_var("PATH"))},
      {"PYTHONUNBUFFERED", "1"},
      {"PYTHONDONTWRITEBYTECODE", "1"},
  };
  b.cwd = paths.app_dir;
  // A null standard input means the engine reads nothing from this process's input.
  b.in = platform::Stdio::null();
  return b;
}

platform::Result<platform::Child> spawn_engine_server(platform::App& app, const EnginePaths& paths,
                                                      const std::string& songs_dir, std::uint16_t port) {
  // Emptied at each start, so it holds the current engine's output only.
  const auto log_path = paths.data_dir / "logs/server.log";
  auto opened = platform::open_log_file(log_path, true);
  if (!opened) return platform::fail(opened.error());
  const int log = *opened;

  auto b = engine_process(app, paths, songs_dir, port);
  // One open file for both streams: they share one position and keep the order the engine writes in.
  b.out = platform::Stdio::file(log);
  b.err = platform::Stdio::file(log);
  auto child = platform::spawn_process(b);
  ::close(log);
  if (!child) {
    return platform::fail("Couldn't start " + platform::display_text(b.program) + ": " + child.error());
  }
  return child;
}

}  // namespace engine
