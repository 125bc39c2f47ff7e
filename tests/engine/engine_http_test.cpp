#include "engine/engine_http.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/engine_paths.h"
#include "platform/port_owner.h"
#include "services/translations.h"
#include "tests/engine/loopback_server.h"
#include "tests/engine/standin.h"
#include "tests/fakes/fake_app.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackServer;
using testing_support::Peer;
using testing_support::Step;

const Step kOk{Peer::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
const Step k503{Peer::Reply, "HTTP/1.1 503 Service Unavailable\r\n\r\n"};
const Step kHttp10{Peer::Reply, "HTTP/1.0 200 OK\r\n\r\n"};
const Step kPartial{Peer::Partial, "HTTP/1.1 200 OK\r\n\r\n"};
const Step kSilent{Peer::Silent, ""};
const Step kClose{Peer::Close, ""};

// Short limits so that a refused or silent engine costs milliseconds, not minutes.
const engine::ExchangeTiming kFast{1s, 200ms, 10ms};

// This test process in the engine's place: it owns the loopback servers it runs, and never ends.
engine::EngineWatch this_process() {
  return {[] { return std::optional<int>(); },
          [](std::uint16_t port) { return platform::loopback_port_holder(::getpid(), port); }};
}

struct App : fakes::FakeApp {
  App() { states().manage<services::Translations>(services::Translations{}); }
};

// A port that nothing listens on.
std::uint16_t dead_port() {
  std::uint16_t port;
  { LoopbackServer probe({kClose}); port = probe.port(); }
  return port;
}

TEST(EngineHttp, RequestsAreTheExactBytes) {
  static_assert(engine::kReadinessRequest.size() == 47);
  static_assert(engine::kFlairRequest.size() == 72);
  static_assert(engine::kFlairHook.size() == 58);
  LoopbackServer server({kOk});
  App app;
  ASSERT_TRUE(engine::wait_for_engine(app, server.port(), this_process(), kFast));
  ASSERT_TRUE(engine::post_flair(server.port(), kFast));
  EXPECT_EQ(server.received(),
            (std::vector<std::string>{std::string(engine::kReadinessRequest), std::string(engine::kFlairRequest)}));
}

TEST(EngineHttp, ReplyRuleLooksAtTheFirstTwelveBytesOnly) {
  struct Case {
    std::string first_read;
    bool accepted;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", true},
      {"HTTP/1.1 2000 Whatever", true},  // the rest of a longer code is not read
      {"HTTP/1.1 200", true},
      {"HTTP/1.1 20", false},            // 10 bytes: the zero fill does not match
      {"HTTP/1.1 503 Servi", false},
      {"HTTP/1.0 200 OK\r\n", false},
      {"http/1.1 200 OK\r\n", false},
      {"HTTP/1.1  200 OK", false},
      {"", false},
  };
  for (const auto& c : cases) {
    char buffer[16] = {};
    std::memcpy(buffer, c.first_read.data(), std::min<std::size_t>(16, c.first_read.size()));
    EXPECT_EQ(engine::reply_accepted(buffer), c.accepted) << c.first_read;
  }
}

// How each kind of engine behaviour ends both exchanges. Probing goes on until the limit when the engine
// never answers right.
TEST(EngineHttp, EngineBehaviours) {
  struct Case {
    const char* name;
    Step step;
    bool ready;
  };
  const Case cases[] = {
      {"HTTP/1.1 200", kOk, true},
      {"HTTP/1.1 503", k503, false},
      {"HTTP/1.0 200", kHttp10, false},
      {"first 10 bytes only", kPartial, false},
      {"never answers", kSilent, false},
      {"closes at once", kClose, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({c.step});
    App app;
    auto ready = engine::wait_for_engine(app, server.port(), this_process(), kFast);
    EXPECT_EQ(ready.has_value(), c.ready);
    if (!ready) {
      EXPECT_EQ(ready.error().kind, engine::EngineNotReady::timed_out);
      EXPECT_EQ(ready.error().text, "The audio engine didn't start in time.");
    }
    // Ready on the first attempt without a pause; otherwise a fresh connection for every attempt until the limit.
    if (c.ready) {
      EXPECT_EQ(server.received().size(), 1u);
    } else {
      EXPECT_GE(server.received().size(), 2u);
    }
    EXPECT_EQ(engine::post_flair(server.port(), kFast), c.ready);
  }
}

TEST(EngineHttp, ProbeReadyOnTheFirstGoodAnswer) {
  // A partial first reply fails that attempt only; the next one decides.
  LoopbackServer server({k503, kPartial, kClose, kOk, k503});
  App app;
  ASSERT_TRUE(engine::wait_for_engine(app, server.port(), this_process(), kFast));
  EXPECT_EQ(server.received().size(), 4u);
}

TEST(EngineHttp, AnEngineEndingDuringThePauseIsNoticedAtOnce) {
  // The first look finds the engine running; from then on it has ended. The pause after the failed attempt
  // is far longer than the test may take: only watching the engine during it ends the wait in time.
  LoopbackServer server({k503});
  std::atomic<int> looks{0};
  const engine::EngineWatch ends_after_first_look{
      [&] { return ++looks > 1 ? std::optional<int>(3) : std::nullopt; },
      [](std::uint16_t port) { return platform::loopback_port_holder(::getpid(), port); }};
  App app;
  const auto start = std::chrono::steady_clock::now();
  auto ready = engine::wait_for_engine(app, server.port(), ends_after_first_look, {600s, 200ms, 30s});
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().text, "The audio engine stopped before it was ready (exit code 3).");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST(EngineHttp, NothingListening) {
  App app;
  auto port = dead_port();
  auto ready = engine::wait_for_engine(app, port, this_process(), kFast);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().text, "The audio engine didn't start in time.");
  EXPECT_FALSE(engine::post_flair(port, kFast));
}

TEST(EngineHttp, LimitOfZeroMakesNoAttempt) {
  LoopbackServer server({kOk});
  App app;
  EXPECT_FALSE(engine::wait_for_engine(app, server.port(), this_process(), {0s, 200ms, 10ms}));
  EXPECT_TRUE(server.received().empty());
}

TEST(EngineHttp, FlairThreadCallsTheHookOnlyWhenAccepted) {
  {
    LoopbackServer server({kOk});
    auto app = std::make_shared<App>();
    engine::flair_thread(app, server.port());
    EXPECT_EQ(app->window().scripts_seen(), std::vector<std::string>{std::string(engine::kFlairHook)});
  }
  {
    LoopbackServer server({k503});
    auto app = std::make_shared<App>();
    engine::flair_thread(app, server.port());
    EXPECT_TRUE(app->window().scripts_seen().empty());
  }
  {
    auto app = std::make_shared<App>();
    engine::flair_thread(app, dead_port());
    EXPECT_TRUE(app->window().scripts_seen().empty());
  }
  {
    LoopbackServer server({kOk});
    auto app = std::make_shared<App>();
    app->has_main = false;
    engine::flair_thread(app, server.port());  // no window: nothing more happens
    EXPECT_EQ(server.received().size(), 1u);
  }
}

// The same outcomes against the stand-in engine, told to misbehave through its environment. What is known
// early (the engine ended, another program holds the port, the engine listens where 127.0.0.1 does not reach)
// is said at once; everything else waits for the limit.
TEST(EngineHttp, StandinEngineModes) {
  if (testing_support::system_python().empty()) GTEST_SKIP() << "no system Python 3";
  const std::string late = "The audio engine didn't start in time.";
  struct Case {
    const char* mode;
    bool ready;
    engine::EngineNotReady::Kind kind = engine::EngineNotReady::timed_out;
    std::string error = "The audio engine didn't start in time.";  // {port} is the port
    enum { AsReady, NotTried, Answered } flair = AsReady;
  };
  const Case cases[] = {
      {"normal", true},
      {"503", false},
      {"http10", false},
      {"partial", false},
      {"partial:1", true},
      {"silent", false},
      {"close", false},
      {"exit", false, engine::EngineNotReady::ended, "The audio engine stopped before it was ready (exit code 3)."},
      {"exit:0", false, engine::EngineNotReady::ended, "The audio engine stopped before it was ready (exit code 0)."},
      // The bind fails with "Address already in use": an early end like any other here (the start-up sequence
      // reads the log and tries another port).
      {"in-use", false, engine::EngineNotReady::ended, "The audio engine stopped before it was ready (exit code 1)."},
      // Its queue fills and connecting hangs: each attempt still ends within its limit. (The thank-you has no
      // connect time-out, so it is not tried.)
      {"deaf", false, engine::EngineNotReady::timed_out, late, Case::NotTried},
      // Another program answers on the port with HTTP/1.1 200 (the thank-you gets it); the engine holds no
      // listener there.
      {"foreign", false, engine::EngineNotReady::port_taken, "Another program is using port {port}.",
       Case::Answered},
      {"ipv6", false, engine::EngineNotReady::unreachable,
       "The audio engine listens on port {port}, but not at 127.0.0.1."},
      {"ipv6-any", false, engine::EngineNotReady::unreachable,
       "The audio engine listens on port {port}, but not at 127.0.0.1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    App app;
    testing_support::StandinLayout layout(app);
    const auto requests = app.tmp.path() / "requests.log", flairs = app.tmp.path() / "flair.log",
               foreign = app.tmp.path() / "foreign.pid";
    auto port = engine::pick_free_port();
    ASSERT_TRUE(port);
    auto b = engine::engine_process(app, layout.paths, "/songs", *port);
    b.env.push_back({"MR_STANDIN_MODE", c.mode});
    b.env.push_back({"MR_STANDIN_REQUEST_LOG", requests.string()});
    b.env.push_back({"MR_STANDIN_FLAIR_LOG", flairs.string()});
    b.env.push_back({"MR_STANDIN_FOREIGN_PID", foreign.string()});
    b.out = b.err = platform::Stdio::null();
    auto child = platform::spawn_process(b);
    ASSERT_TRUE(child);
    const auto began = std::chrono::steady_clock::now();
    const bool early = c.ready || c.kind != engine::EngineNotReady::timed_out;
    auto ready = engine::wait_for_engine(app, *port, engine::watch_engine_process(child->pid()),
                                         {early ? 10s : 1s, 300ms, 50ms});
    // Never longer than the limit and one more attempt (plus slack for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - began, early ? 10s : 1s + 300ms + 50ms + 1s);
    EXPECT_EQ(ready.has_value(), c.ready);
    if (!ready) {
      EXPECT_EQ(ready.error().kind, c.kind);
      auto expected = c.error;
      if (auto at = expected.find("{port}"); at != std::string::npos) expected.replace(at, 6, std::to_string(*port));
      EXPECT_EQ(ready.error().text, expected);
    }
    if (c.flair != Case::NotTried) {
      EXPECT_EQ(engine::post_flair(*port, kFast), c.ready || c.flair == Case::Answered);
    }
    platform::kill_process(std::move(*child));
    if (auto pid = testing_support::read_text(foreign); !pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    if (c.ready) {
      // One JSON text per request: the raw bytes the engine received, the last two being the probe and the thank-you.
      std::vector<std::string> lines;
      std::istringstream in(testing_support::read_text(requests));
      for (std::string line; std::getline(in, line);) lines.push_back(platform::Json::parse(line).get<std::string>());
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], engine::kReadinessRequest);
      EXPECT_EQ(lines.back(), engine::kFlairRequest);
      EXPECT_EQ(testing_support::read_text(flairs), "flair\n");
    }
  }
}

}  // namespace
