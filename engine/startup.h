#pragma once
// engine/ owns the audio engine's side of start-up: the sequence, uv and its progress, the engine server
// and its HTTP exchanges, the download sampler and the graphics card.
//
// The start-up sequence: from the first folder check to the engine's interface in window main.
#include <string>

#include "engine/startup_hooks.h"
#include "platform/app.h"

namespace engine {

// Runs the start-up sequence, then watches the engine it started (watch_engine).
void startup_thread(platform::AppHandle app, const StartupHooks& hooks);
// Waits until the engine in Server ends. One that ends on its own (not stopped by the shell) is reaped at
// once, its failure text goes into the Startup record and window main goes back to the built-in page.
void watch_engine(platform::AppHandle app);
// The engine's limits, shortened (never lengthened) by MIX_RIVETER_ENGINE_WAIT_S for end-to-end tests;
// no update check.
StartupHooks startup_hooks();
void record_startup_error(platform::App& app, const std::string& text);
void enter_engine_step(platform::App& app);

}  // namespace engine
