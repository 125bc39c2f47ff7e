/*
 * Tests how the main window is fitted to its monitor's work area and in what order setup_app takes
 * its first steps. fit_to_work_area is a pure function checked over a table of sizes.
 * fit_main_window is checked against a recording window whose log shows which calls reached it.
 * setup_app is checked to stop at a menu bar that cannot be attached, before it touches the window
 * or registers any handler.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>

#include "engine/server.h"
#include "services/flair.h"
#include "services/startup_state.h"
#include "services/translations.h"
#include "tests/fakes/fake_app.h"

namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::WorkArea;

// One table row: the window's outer size, the work area as x, y, width and height, and the
// expected fitted size and position, or nullopt when nothing may change.
struct FitCase {
  const char* name;
  PhysicalSize outer;
  WorkArea area;
  std::optional<shell::WindowFit> want;
};

class FitToWorkArea : public testing::TestWithParam<FitCase> {};

TEST_P(FitToWorkArea, ShrinksAndCentresOnlyWhatDoesNotFit) {
  const auto& c = GetParam();
  // A dimension larger than the work area is cut to it, and the window is then centred on both
  // axes inside the area, rounding down; e.g. only_height keeps width 1500, cuts height to 800 and
  // sets x to (1920 − 1500) / 2 = 210.
  EXPECT_EQ(shell::fit_to_work_area(c.outer, c.area), c.want);
}

// Offsets add to the area's origin: an odd gap of 1505 − 1500 = 5 gives x 2, a monitor at −1920
// gives −1920 + 210, and a work area starting at y 32 gives 32 + (1000 − 960) / 2 = 52.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitToWorkArea,
    testing::Values(
        FitCase{"fits", {1440, 960}, {0, 0, 1920, 1040}, std::nullopt},
        FitCase{"exactly_the_work_area", {1366, 728}, {0, 0, 1366, 728}, std::nullopt},
        FitCase{"both_too_large", {1500, 1000}, {0, 0, 1366, 728}, shell::WindowFit{{1366, 728}, {0, 0}}},
        FitCase{"only_height", {1500, 1000}, {0, 0, 1920, 800}, shell::WindowFit{{1500, 800}, {210, 0}}},
        FitCase{"odd_difference_rounds_down", {1500, 1000}, {0, 0, 1505, 900}, shell::WindowFit{{1500, 900}, {2, 0}}},
        FitCase{"monitor_left_of_primary", {1500, 1000}, {-1920, 0, 1920, 800},
                shell::WindowFit{{1500, 800}, {-1920 + 210, 0}}},
        FitCase{"work_area_below_a_top_bar", {1440, 960}, {-1280, 32, 1280, 1000},
                shell::WindowFit{{1280, 960}, {-1280, 32 + 20}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the work area is set; the rest of MonitorInfo keeps its defaults.
platform::MonitorInfo monitor_with(WorkArea area) {
  platform::MonitorInfo m;
  m.work_area = area;
  return m;
}

TEST(FitMainWindow, ResizesThenMovesTheRealWindow) {
  fakes::FakeWindow w("main");
  w.outer = {1500, 1000};
  w.monitor = monitor_with({0, 0, 1366, 728});
  shell::fit_main_window(w);
  // The log shows resize reaching the window before move.
  EXPECT_EQ(w.log_seen(), (std::vector<std::string>{"resize", "move"}));
  EXPECT_EQ(w.outer, (PhysicalSize{1366, 728}));
  EXPECT_EQ(w.position, (PhysicalPosition{0, 0}));
}

TEST(FitMainWindow, LeavesAFittingWindowAlone) {
  fakes::FakeWindow w("main");
  w.outer = {1440, 960};
  w.monitor = monitor_with({0, 0, 1920, 1040});
  shell::fit_main_window(w);
  // A window that already fits gets no call at all, not even a move to where it is.
  EXPECT_TRUE(w.log_seen().empty());
}

TEST(FitMainWindow, SkipsWithoutAMonitor) {
  fakes::FakeWindow none("main");
  none.outer = {5000, 5000};
  // This window has no monitor, so even 5000 by 5000 is left as it is; the second window reports
  // an error from its monitor lookup and is also left alone.
  shell::fit_main_window(none);
  EXPECT_TRUE(none.log_seen().empty());

  fakes::FakeWindow failing("main");
  failing.outer = {5000, 5000};
  failing.monitor_error = "no monitor";
  shell::fit_main_window(failing);
  EXPECT_TRUE(failing.log_seen().empty());
}

TEST(SetupApp, AMenuBarThatCannotBeAttachedEndsTheHookBeforeAnythingElse) {
  auto app = std::make_shared<fakes::FakeApp>();
  app->states().manage(engine::Server{});
  app->states().manage(services::FolderPrompt{});
  app->states().manage(services::Flair{});
  app->states().manage(services::Startup{});
  app->states().manage(services::Translations{});
  app->menu_error = "no menu today";
  app->window().outer = {5000, 5000};
  app->window().monitor = monitor_with({0, 0, 1366, 728});
  // The window is far too large for its work area, so an empty log proves fitting never ran; no
  // menu handler and no listeners prove nothing was registered before the failure.
  auto r = shell::setup_app(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no menu today");
  EXPECT_TRUE(app->window().log_seen().empty());
  EXPECT_FALSE(app->menu_handler);
  EXPECT_TRUE(app->listeners.empty());
}

}  // namespace
