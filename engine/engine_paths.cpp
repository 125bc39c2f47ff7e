// Placeholder until the engine server lands.
#include "engine/engine_paths.h"

namespace engine {

platform::Result<EnginePaths> engine_paths(platform::App&) { return platform::fail("not built yet"); }
platform::Result<std::uint16_t> pick_free_port() { return platform::fail("not built yet"); }
platform::Result<platform::Child> spawn_engine_server(platform::App&, const EnginePaths&, const std::string&,
                                                      std::uint16_t) {
  return platform::fail("not built yet");
}

}  // namespace engine
