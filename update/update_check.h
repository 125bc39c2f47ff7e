#pragma once
// The update check, run once as a task after the engine's interface shows.
#include "platform/app.h"

namespace update {

void run_update_check(platform::AppHandle app);

}  // namespace update
