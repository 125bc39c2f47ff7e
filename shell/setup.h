#pragma once
// The setup hook and the main-window fit.
#include <optional>

#include "platform/app.h"
#include "platform/window.h"

namespace shell {

// Runs once on the UI thread when the event loop starts; window main exists. An error is fatal.
platform::Status setup_app(platform::AppHandle app);

struct WindowFit {
  platform::PhysicalSize size;
  platform::PhysicalPosition position;
  bool operator==(const WindowFit&) const = default;
};

// Where a window of outer size `outer` goes on `area`: none when it fits; otherwise the shrunk outer size
// and the outer corner that centres it.
std::optional<WindowFit> fit_to_work_area(platform::PhysicalSize outer, const platform::WorkArea& area);

// Shrinks and centres the window when it is larger than its monitor's work area; every failure skips or
// stops the fit quietly.
void fit_main_window(platform::Window& window);

}  // namespace shell
