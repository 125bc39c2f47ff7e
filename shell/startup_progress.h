#pragma once
// The startup_progress reply: one consistent snapshot of the Startup record.
#include "engine/startup_state.h"
#include "platform/app.h"
#include "platform/json.h"

namespace shell {

// Builds the reply from a record the caller has locked, measured at `now`.
platform::Json startup_progress_json(const engine::Startup& s, engine::Clock::time_point now);
// Locks Startup once and builds the reply.
platform::Json startup_progress(platform::App& app);

}  // namespace shell
