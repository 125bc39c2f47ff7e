// Placeholder until the progress reply lands.
#include "shell/startup_progress.h"

namespace shell {

platform::Json startup_progress_json(const engine::Startup&, engine::Clock::time_point) {
  return platform::Json::object();
}
platform::Json startup_progress(platform::App& app) {
  auto s = app.state<engine::Startup>().lock();
  return startup_progress_json(*s, engine::Clock::now());
}

}  // namespace shell
