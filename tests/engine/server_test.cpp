/*
 * Checks that stopping the engine kills and reaps the child process held in the Server state, and
 * that a stop with nothing to stop does nothing. The fake app manages a Server state, and
 * put_child moves a long-running process into it. gone_within then polls /proc until the pid has
 * been reaped.
 */
#include "engine/server.h"

#include <gtest/gtest.h>

#include "tests/engine/standin.h"
#include "tests/fakes/fake_app.h"

namespace {

using namespace std::chrono_literals;
using testing_support::gone_within;

struct App : fakes::FakeApp {
  // The Server state must be managed here, before put_child or any stop reaches
  // state<engine::Server>().
  App() { states().manage<engine::Server>(engine::Server{}); }
  // A long-running child in Server, as the start-up sequence leaves the engine.
  pid_t put_child() {
    platform::ProcessBuilder b;
    b.program = "sleep";
    b.args = {"60"};
    b.in = platform::Stdio::null();
    auto child = platform::spawn_process(b);
    // put_child returns a value, and gtest's ASSERT_* macros only work in functions returning
    // void, so this check is an EXPECT.
    EXPECT_TRUE(child);
    // The pid is read before the handle is moved into the state, while the local handle still owns
    // the process.
    const pid_t pid = child->pid();
    state<engine::Server>().lock()->child = std::move(*child);
    return pid;
  }
  bool has_child() { return state<engine::Server>().lock()->child.has_value(); }
};

TEST(Server, StopWithoutEngineDoesNothing) {
  App app;
  engine::stop_engine_server(app);
  // A second stop with an empty slot must also be harmless.
  engine::stop_engine_server(app);
  EXPECT_FALSE(app.has_child());
}

TEST(Server, StopKillsAndReapsWithoutWaiting) {
  App app;
  const pid_t pid = app.put_child();
  engine::stop_engine_server(app);
  EXPECT_FALSE(app.has_child());
  // gone_within passes only once the /proc entry is gone, so a killed but unreaped child would
  // fail here.
  EXPECT_TRUE(gone_within(pid, 5s));
  engine::stop_engine_server(app);  // the second stop finds nothing
}

TEST(Server, StopAfterTheEngineEndedByItself) {
  App app;
  platform::ProcessBuilder b;
  b.program = "true";
  auto child = platform::spawn_process(b);
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  app.state<engine::Server>().lock()->child = std::move(*child);
  // "true" ends at once, so the stop may meet an ended child or one still running.
  std::this_thread::sleep_for(50ms);  // let it end; either way the stop must cope
  engine::stop_engine_server(app);
  EXPECT_TRUE(gone_within(pid, 5s));
}

TEST(Server, RunCallbackStopsOnTheExitEventOnly) {
  auto app = std::make_shared<App>();
  const pid_t pid = app->put_child();
  engine::stop_engine_on_exit(app, platform::RunEvent::Ready);
  // Ready and ExitRequested must leave the child in place; only Exit stops it.
  engine::stop_engine_on_exit(app, platform::RunEvent::ExitRequested);
  EXPECT_TRUE(app->has_child());
  engine::stop_engine_on_exit(app, platform::RunEvent::Exit);
  EXPECT_FALSE(app->has_child());
  EXPECT_TRUE(gone_within(pid, 5s));
}

}  // namespace
