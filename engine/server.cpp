// The running engine process and the two ways it is stopped.
#include "engine/server.h"

namespace engine {

void stop_engine_server(platform::App& app) {
  auto server = app.state<Server>().lock();
  auto child = std::exchange(server->child, std::nullopt);
  // SIGKILL without waiting: the reaper collects it, so the lock stays brief and no zombie remains.
  if (child) platform::kill_process(std::move(*child));
}

void stop_engine_on_exit(platform::AppHandle app, platform::RunEvent event) {
  if (event == platform::RunEvent::Exit) stop_engine_server(*app);
}

}  // namespace engine
