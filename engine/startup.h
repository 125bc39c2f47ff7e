#pragma once
// The start-up sequence: from the first folder check to the engine's interface in window main.
#include <string>

#include "engine/startup_hooks.h"
#include "platform/app.h"

namespace engine {

void startup_thread(platform::AppHandle app, const StartupHooks& hooks);
void record_startup_error(platform::App& app, const std::string& text);
void enter_engine_step(platform::App& app);

}  // namespace engine
