#pragma once
// The startup_progress reply: one consistent snapshot of the Startup record.
#include <string>

#include "platform/app.h"
#include "platform/json.h"
#include "services/startup_state.h"

namespace shell {

// Appends the reply as compact JSON text for a record the caller has locked, measured at `now`. A caller that
// gave `out` room beforehand holds the lock only for the writing itself.
void write_startup_progress(std::string& out, const services::Startup& s, services::Clock::time_point now);
// The reply text: locks Startup once and writes the reply while it holds the lock.
std::string startup_progress_text(platform::App& app);

// The same reply as a JSON document; its compact text is the text above, byte for byte.
platform::Json startup_progress_json(const services::Startup& s, services::Clock::time_point now);

}  // namespace shell
