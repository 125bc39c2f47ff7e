/*
 * Tests deep-link handling. is_thanks_link recognises the thank-you URL, handle_open_urls takes
 * the JSON array payload of the deep-link event, and handle_second_instance turns a second
 * launch's arguments into that event and focuses the main window. handle_thanks_link marks the
 * Flair state pending while no engine port is set and otherwise posts to the engine on a thread,
 * then runs the hook. The Flair fields pending, posting, queued and port are shared by these paths
 * and read as snapshots through flair_of. Timing tests inject a ThanksPost and a ThanksTiming to
 * count and hold posts.
 */
#include "shell/links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/engine_http.h"
#include "platform/single_instance.h"
#include "services/flair.h"
#include "tests/engine/loopback_server.h"
#include "tests/fakes/fake_app.h"
#include "tests/fakes/eventually.h"

namespace {

using testing_support::LoopbackServer;
using testing_support::Peer;
using testing_support::Step;
using Strings = std::vector<std::string>;

// The window calls that one focus records, in order.
const Strings kFocus{"unminimize", "show", "focus"};

// Repeats the sequence n times: n = 2 gives six entries; n of zero or less gives an empty list.
Strings times(const Strings& s, int n) {
  Strings out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::shared_ptr<fakes::FakeApp> make_app() {
  auto app = std::make_shared<fakes::FakeApp>();
  app->states().manage(services::Flair{});
  // As the setup hook does.
  app->listen_event("deep-link://new-url",
                    [app = app.get()](const std::string& payload) { shell::handle_open_urls(app->handle(), payload); });
  return app;
}

// Copies the state under its lock, so each check reads one consistent snapshot.
services::Flair flair_of(fakes::FakeApp& app) { return *app.state<services::Flair>().lock(); }

using fakes::eventually;

TEST(IsThanksLink, SchemeAndHostByteForByte) {
  struct Case {
    const char* url;
    bool want;
  } cases[] = {
      {"mix-riveter://thanks", true},
      {"MIX-RIVETER://thanks", true},  // the scheme is lower-cased by parsing
      {"mix-riveter://THANKS", false},
      {"mix-riveter://Thanks", false},
      {"mix-riveter://%74hanks", false},
      {"mix-riveter:thanks", false},  // no host
      {"mix-riveter:/thanks", false},
      {"mix-riveter:/x/..//thanks", false},  // a path that only looks like an authority when written
      {"mix-riveter://thanks/path/more?from=mail&x=1#top", true},
      {"mix-riveter://user:pw@thanks:8080/", true},
      {"mix-riveter://thanks.example/", false},
      {"mix-riveter://other/thanks", false},
      {"https://thanks/", false},
      {"mix-riveter-app://thanks/", false},
  };
  for (const auto& c : cases) {
    auto url = platform::parse_url(c.url);
    // Every case must parse, so the comparison is on the parsed scheme and host, not on the
    // written text.
    ASSERT_TRUE(url) << c.url << ": " << url.error();
    EXPECT_EQ(shell::is_thanks_link(*url), c.want) << c.url;
  }
}

TEST(HandleOpenUrls, OnlyAnArrayOfUrlsHoldingAThanksLinkActs) {
  struct Case {
    const char* payload;
    bool acts;
  } cases[] = {
      {R"(["mix-riveter://thanks"])", true},
      {R"(["https://example.com/", "mix-riveter://thanks/x", "mix-riveter://thanks"])", true},
      {R"( [ "MIX-RIVETER://thanks" ] )", true},
      {R"(["mix-riveter://other"])", false},
      {R"([])", false},
      {R"("mix-riveter://thanks")", false},
      {R"({"url": "mix-riveter://thanks"})", false},
      {R"(["mix-riveter://thanks", 5])", false},
      {R"(["mix-riveter://thanks", "not a url"])", false},
      {R"(["mix-riveter://thanks")", false},
      {R"(["mix-riveter://thanks"] x)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto app = make_app();
    // Only a JSON array of strings that all parse as URLs acts. Any other element, a non-array or
    // trailing text rejects the whole payload.
    shell::handle_open_urls(app, c.payload);
    EXPECT_EQ(flair_of(*app).pending, c.acts) << c.payload;
    // Several thanks links in one list: one call, so the window is brought forward once.
    EXPECT_EQ(app->window().log_seen(), c.acts ? kFocus : Strings{}) << c.payload;
  }
}

TEST(HandleSecondInstance, OnlyASingleDeepLinkArgumentIsALink) {
  struct Case {
    const char* name;
    Strings args;
    bool link;
    bool thanks;
  } cases[] = {
      {"thanks link", {"/opt/mix-riveter/mix-riveter", "mix-riveter://thanks"}, true, true},
      {"capital scheme", {"/opt/mix-riveter/mix-riveter", "MIX-RIVETER://thanks?a=1"}, true, true},
      {"other link", {"/opt/mix-riveter/mix-riveter", "mix-riveter://settings"}, true, false},
      {"no argument", {"/opt/mix-riveter/mix-riveter"}, false, false},
      {"nothing at all", {}, false, false},
      {"two arguments", {"/opt/mix-riveter/mix-riveter", "mix-riveter://thanks", "--x"}, false, false},
      {"link second of two", {"/opt/mix-riveter/mix-riveter", "--x", "mix-riveter://thanks"}, false, false},
      {"other scheme", {"/opt/mix-riveter/mix-riveter", "https://thanks/"}, false, false},
      {"not a url", {"/opt/mix-riveter/mix-riveter", "thanks"}, false, false},
  };
  for (const auto& c : cases) {
    auto app = make_app();
    Strings events;
    app->listen_event("deep-link://new-url", [&](const std::string& p) { events.push_back(p); });
    // The third argument is the working directory. A link is emitted only when exactly one
    // argument follows the program path and it uses the app's scheme; other hosts are emitted but
    // do not set pending.
    shell::handle_second_instance(app, c.args, "/home/u");
    EXPECT_EQ(events.size(), c.link ? 1u : 0u) << c.name;
    EXPECT_EQ(flair_of(*app).pending, c.thanks) << c.name;
    // A thanks link brings the window forward in the link handling and again afterwards.
    EXPECT_EQ(app->window().log_seen(), times(kFocus, c.thanks ? 2 : 1)) << c.name;
  }
}

TEST(HandleSecondInstance, ADeepLinkReplacesTheLaunchLinksAndIsEmittedAsAnArray) {
  auto app = make_app();
  app->links = std::optional<Strings>{Strings{"mix-riveter://thanks"}};
  Strings events;
  app->listen_event("deep-link://new-url", [&](const std::string& p) { events.push_back(p); });
  // The new link replaces the launch list, and its host keeps its case in the payload.
  shell::handle_second_instance(app, {"/opt/mix-riveter/mix-riveter", "mix-riveter://Other/p"}, "");
  EXPECT_EQ(events, Strings{R"(["mix-riveter://Other/p"])"});
  ASSERT_TRUE(app->links && *app->links);
  EXPECT_EQ(**app->links, Strings{"mix-riveter://Other/p"});
  EXPECT_FALSE(flair_of(*app).pending);
}

TEST(HandleSecondInstance, AnArgumentHoldingABarArrivesAsTwoAndIsNoLink) {
  // Encoding and decoding splits the argument at the bar, so three arguments arrive. None is a
  // link, but the window is still focused once.
  auto payload = platform::encode_handover("/home/u", {"/opt/mix-riveter/mix-riveter", "mix-riveter://thanks|x"});
  auto handover = platform::decode_handover(payload);
  auto app = make_app();
  shell::handle_second_instance(app, handover.args, handover.cwd);
  EXPECT_FALSE(flair_of(*app).pending);
  EXPECT_EQ(app->window().log_seen(), kFocus);
}

TEST(HandleSecondInstance, NoMainWindowIsNoError) {
  auto app = make_app();
  // With no main window, focusing does nothing, but the thanks flag is still set.
  app->has_main = false;
  shell::handle_second_instance(app, {"/opt/mix-riveter/mix-riveter", "mix-riveter://thanks"}, "");
  EXPECT_TRUE(flair_of(*app).pending);
  EXPECT_TRUE(app->window().log_seen().empty());
}

TEST(FocusMainWindow, UnminimizesShowsThenFocuses) {
  auto app = make_app();
  shell::focus_main_window(*app);
  EXPECT_EQ(app->window().log_seen(), kFocus);
}

TEST(ThanksLink, LinksBeforeTheEngineIsReadyCollapseIntoOnePostByTheStartup) {
  LoopbackServer engine({Step{}});
  auto app = make_app();
  // No port is set yet, so each link only sets pending and nothing is posted.
  for (int i = 0; i < 3; ++i)
    shell::handle_second_instance(app, {"/opt/mix-riveter/mix-riveter", "mix-riveter://thanks"}, "");
  EXPECT_TRUE(flair_of(*app).pending);

  // What the start-up does once the engine answers its probe.
  bool pending = false;
  {
    auto flair = app->state<services::Flair>().lock();
    flair->port = engine.port();
    // Reads and clears pending in one locked step, so one post follows however many links came
    // before.
    pending = std::exchange(flair->pending, false);
  }
  ASSERT_TRUE(pending);
  EXPECT_TRUE(engine::post_flair(engine.port()));

  auto sent = engine.received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], engine::kFlairRequest);
  // This path posts directly and runs no hook.
  EXPECT_TRUE(app->window().scripts_seen().empty());
}

TEST(ThanksLink, WhileTheEngineRunsOnePostThenTheHookOnce) {
  LoopbackServer engine({Step{}});
  auto app = make_app();
  app->state<services::Flair>().lock()->port = engine.port();
  shell::handle_second_instance(app, {"/opt/mix-riveter/mix-riveter", "mix-riveter://thanks"}, "");
  // With a port set, the link posts on a thread at once instead of setting pending.
  EXPECT_FALSE(flair_of(*app).pending);

  // Polls until the hook runs, which happens only after the post succeeds.
  ASSERT_TRUE(eventually([&] { return !app->window().scripts_seen().empty(); }));
  EXPECT_EQ(app->window().scripts_seen(), Strings{std::string(engine::kFlairHook)});
  EXPECT_EQ(engine.received(), Strings{std::string(engine::kFlairRequest)});
}

TEST(ThanksLink, ARefusedPostCallsNoHook) {
  struct Case {
    const char* name;
    Step step;
  } cases[] = {
      {"503", Step{Peer::Reply, "HTTP/1.1 503 Service Unavailable\r\n\r\n"}},
      {"http/1.0", Step{Peer::Reply, "HTTP/1.0 200 OK\r\n\r\n"}},
      {"closed", Step{Peer::Close}},
  };
  for (const auto& c : cases) {
    LoopbackServer engine({c.step});
    auto app = make_app();
    app->state<services::Flair>().lock()->port = engine.port();
    // A 503, an HTTP/1.0 reply and a closed connection each count as refusals.
    shell::handle_thanks_link(app);
    // received() waits until the thank-you thread has closed its connection; after a refusal it calls
    // nothing more.
    ASSERT_TRUE(eventually([&] { return engine.received().size() == 1; })) << c.name;
    EXPECT_TRUE(app->window().scripts_seen().empty()) << c.name;
    EXPECT_FALSE(flair_of(*app).pending) << c.name;
  }
}

// Thank-you links while the engine runs merge: one thread posts, and links that come while it waits or posts
// become one more post, however many they are.
TEST(ThanksLink, LinksMergeIntoOnePostingThread) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    int bursts;                          // bursts of links, each after the posts of the one before have ended
    int links_per_burst;
    bool burst_while_posting;            // the burst's links after the first arrive while its post is held
    int posts;                           // posts expected in all
  } cases[] = {
      {"one link", 1, 1, false, 1},
      {"a burst within the settling time", 1, 10'000, false, 1},
      {"a burst while the post is under way", 1, 10'000, true, 2},
      {"three bursts apart", 3, 1'000, false, 3},
  };
  for (const auto& c : cases) {
    auto app = make_app();
    // The injected post checks that it receives this port.
    app->state<services::Flair>().lock()->port = 4321;
    std::mutex m;
    std::condition_variable cv;
    int posts = 0, in_flight = 0, most_in_flight = 0;
    bool hold = c.burst_while_posting;
    // Counts itself, records how many posts overlap, then blocks while hold is true, so a test can
    // keep one post under way.
    shell::ThanksPost post = [&](std::uint16_t port) {
      EXPECT_EQ(port, 4321);
      std::unique_lock l(m);
      most_in_flight = std::max(most_in_flight, ++in_flight);
      posts++;
      cv.notify_all();
      cv.wait(l, [&] { return !hold; });
      in_flight--;
    };
    // 20 ms of quiet before posting, and at most 200 ms of waiting in all.
    const shell::ThanksTiming timing{20ms, 200ms};
    auto posting_ended = [&] { return !flair_of(*app).posting; };
    for (int b = 0; b < c.bursts; ++b) {
      int before = posts;
      shell::handle_thanks_link(app->handle(), post, timing);
      // Waits until this burst's first post has started before sending the rest. For example,
      // 10,000 links then give 2 posts: the held one plus one merged post for the 9,999 that came
      // during it.
      if (c.burst_while_posting) {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return posts > before; })) << c.name;
      }
      for (int i = 1; i < c.links_per_burst; ++i) shell::handle_thanks_link(app->handle(), post, timing);
      {
        std::lock_guard l(m);
        // Releases a held post so the posting thread can finish.
        hold = false;
        cv.notify_all();
      }
      // Waits until the posting flag clears, so the next burst starts a fresh thread.
      ASSERT_TRUE(eventually(posting_ended)) << c.name;
    }
    EXPECT_EQ(posts, c.posts) << c.name;
    // Posts never overlap: at most one posting thread exists at a time.
    EXPECT_EQ(most_in_flight, 1) << c.name;
    EXPECT_FALSE(flair_of(*app).pending) << c.name;
    EXPECT_FALSE(flair_of(*app).queued) << c.name;
  }
}

TEST(ThanksLink, AStreamOfLinksStillPostsWhileItLasts) {
  using namespace std::chrono_literals;
  auto app = make_app();
  app->state<services::Flair>().lock()->port = 4321;
  std::atomic<int> posts{0};
  shell::ThanksPost post = [&](std::uint16_t) { posts++; };
  // Links every 5 ms for 400 ms never leave the 20 ms of quiet a post waits for; the 100 ms bound posts anyway.
  for (auto end = std::chrono::steady_clock::now() + 400ms; std::chrono::steady_clock::now() < end;) {
    shell::handle_thanks_link(app->handle(), post, shell::ThanksTiming{20ms, 100ms});
    std::this_thread::sleep_for(5ms);
  }
  // 400 ms at a 100 ms bound forces posts during the stream; the upper bound of 6 leaves slack
  // over roughly four forced posts plus one after the stream stops.
  EXPECT_GE(posts.load(), 2);
  ASSERT_TRUE(eventually([&] { return !flair_of(*app).posting; }));
  EXPECT_LE(posts.load(), 6);
}

}  // namespace
