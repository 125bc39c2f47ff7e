/*
 * Prepares the running application on the UI thread. It installs the app menu, fits the main
 * window to its monitor's work area once the window is placed, and reports downloads. It routes
 * menu events and deep-link URLs and handles a launch by a thanks link. Finally it starts the
 * start-up sequence on a detached thread. fit_to_work_area is the pure geometry behind the fit.
 */
#include "shell/setup.h"

#include <algorithm>

#include "engine/startup.h"
#include "platform/thread.h"
#include "platform/url.h"
#include "shell/download_notice.h"
#include "shell/links.h"
#include "shell/menu.h"
#include "update/update_check.h"

namespace shell {

// Each dimension is clamped to the area and the result is centred. For example, outer 2000x800 on
// an area at (100,50) of size 1600x900 gives size 1600x800 and corner (100+0/2, 50+100/2) =
// (100,100).
std::optional<WindowFit> fit_to_work_area(platform::PhysicalSize outer, const platform::WorkArea& area) {
  // A window too large on only one axis is still handled: that axis shrinks and both axes are
  // recentred.
  if (outer.width <= area.width && outer.height <= area.height) return std::nullopt;
  WindowFit fit;
  fit.size = {std::min(outer.width, area.width), std::min(outer.height, area.height)};
  // Widen before adding: the corner may lie left of or above the primary monitor.
  fit.position = {static_cast<std::int32_t>(static_cast<std::int64_t>(area.x) + (area.width - fit.size.width) / 2),
                  static_cast<std::int32_t>(static_cast<std::int64_t>(area.y) + (area.height - fit.size.height) / 2)};
  return fit;
}

void fit_main_window(platform::Window& window) {
  auto monitor = window.current_monitor();
  // Both a failed monitor lookup and no monitor at all skip the fit.
  if (!monitor || !*monitor) return;
  auto outer = window.outer_size();
  if (!outer) return;
  auto fit = fit_to_work_area(*outer, (*monitor)->work_area);
  if (!fit) return;
  (void)window.set_outer_size(fit->size);
  (void)window.set_outer_position(fit->position);
}

namespace {

// True when any launch link parses as a URL and is a thanks link. A failed or empty lookup gives
// false, and texts that do not parse are skipped.
bool launched_by_thanks_link(platform::App& app) {
  auto links = app.launch_links();
  if (!links || !*links) return false;
  return std::ranges::any_of(**links, [](const std::string& text) {
    auto url = platform::parse_url(text);
    return url && is_thanks_link(*url);
  });
}

}  // namespace

platform::Status setup_app(platform::AppHandle app) {
  auto menu = build_menu(*app);
  if (!menu) return platform::fail(menu.error());
  // A failed menu install ends setup before any window, handler or start-up thread is touched.
  if (auto set = app->set_app_menu(*menu); !set) return set;

  // Before the window manager has framed the window its outer size is only the bare client's.
  if (auto window = app->find_window("main")) {
    // The lambda keeps its own copy of the window handle, so the fit still has its window when
    // placement comes later.
    window->when_placed([window] { fit_main_window(*window); });
    tell_downloads(app, *window);
  }

  app->set_menu_handler(handle_menu_event);
  // Holds only a weak reference, so the listener never keeps the app alive, and an event that
  // arrives after the app is gone is dropped.
  app->listen_event("deep-link://new-url", [weak = std::weak_ptr<platform::App>(app)](const std::string& payload) {
    if (auto a = weak.lock()) handle_open_urls(a, payload);
  });

  if (launched_by_thanks_link(*app)) handle_thanks_link(app);

  // Detached: it runs the whole start-up sequence and ends on its own.
  platform::spawn_detached_or_die([app] {
    auto hooks = engine::startup_hooks();
    // Replaces the default hook so the sequence calls run_update_check.
    hooks.update_check = update::run_update_check;
    engine::startup_thread(app, hooks);
  });
  // Success is reported while the start-up thread may still be running.
  return {};
}

}  // namespace shell
