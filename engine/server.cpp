// Placeholder until the engine server lands.
#include "engine/server.h"

namespace engine {

void stop_engine_server(platform::App& app) {
  auto child = std::move(app.state<Server>().lock()->child);
  if (child) platform::kill_process(std::move(*child));
}
void stop_engine_on_exit(platform::AppHandle app, platform::RunEvent event) {
  if (event == platform::RunEvent::Exit) stop_engine_server(*app);
}

}  // namespace engine
