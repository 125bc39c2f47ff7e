// Placeholder until the start-up sequence lands.
#include "engine/startup.h"

#include "engine/startup_state.h"

namespace engine {

void startup_thread(platform::AppHandle app) {
  if (auto r = run_startup(app); !r) record_startup_error(*app, r.error());
}
platform::Status run_startup(platform::AppHandle) { return platform::fail("The audio engine is not built yet"); }
void record_startup_error(platform::App& app, const std::string& text) { app.state<Startup>().lock()->error = text; }
void enter_engine_step(platform::App& app) {
  auto s = app.state<Startup>().lock();
  set_step(*s, "engine");
  s->detail.clear();
}

}  // namespace engine
