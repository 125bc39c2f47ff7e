// Switching separation between the processor and the graphics card: confirm, save, stop, restart.
#include <cstdlib>

#include "engine/gpu.h"
#include "engine/server.h"
#include "services/prefs.h"
#include "services/text.h"

namespace engine {

// No dialog appears when the request equals the stored choice; a missing or non-boolean "gpu" pref
// counts as off, so enabling from fresh prefs still asks.
platform::Result<bool> confirm_gpu_switch(platform::App& app, bool enabled) {
  if (enabled == gpu_pref(app)) return false;

  platform::MessageDialog d;
  d.text = enabled ? services::tr(app,
                                  "mix-riveter will restart and download graphics card support for separating songs: "
                                  "about 2 GB, once. It takes a few minutes on a fast connection.\n\n"
                                  "Songs separate several times faster on most NVIDIA cards. You can switch back in "
                                  "Settings.")
                   : services::tr(app,
                                  "mix-riveter will restart and go back to separating on the processor. That takes a "
                                  "moment and doesn't download anything.");
  d.title = services::tr(app, "Graphics card");
  d.kind = platform::DialogKind::Info;
  d.ok_label = enabled ? services::tr(app, "Download and restart") : services::tr(app, "Restart");
  d.cancel_label = services::tr(app, "Cancel");
  if (!app.dialogs().ask(d)) return false;

  // Saving comes before the stop, so a failed save leaves the engine running and nothing
  // restarted, and the restarted app reads the new choice.
  if (auto saved = services::set_pref(app, "gpu", platform::Json(enabled)); !saved)
    return platform::fail(saved.error());
  stop_engine_server(app);
  app.restart();
  std::abort();  // restart never returns
}

}  // namespace engine
