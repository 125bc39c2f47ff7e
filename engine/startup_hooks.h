#pragma once
// The start-up sequence with its outside waits given: the engine's time limits and the update check,
// which the shell wires in; tests shorten the limits and record the update check.
#include <functional>

#include "engine/engine_http.h"
#include "platform/app.h"

namespace engine {

struct StartupHooks {
  ExchangeTiming engine_timing;
  std::function<void(platform::AppHandle)> update_check;  // started as a task once the interface shows
};

platform::Status run_startup(platform::AppHandle app, const StartupHooks& hooks);

}  // namespace engine
