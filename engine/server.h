#pragma once
// The running engine process.
#include <optional>

#include "platform/app.h"
#include "platform/process.h"

namespace engine {

struct Server {
  std::optional<platform::Child> child;
};

// Lock Server, take the engine out and kill it (reaped in the background); does not wait.
void stop_engine_server(platform::App& app);

// Run callback: stops the engine on the exit event only.
void stop_engine_on_exit(platform::AppHandle app, platform::RunEvent event);

}  // namespace engine
