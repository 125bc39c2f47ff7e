#include <gtest/gtest.h>

#include <memory>

#include "config/app_context.h"
#include "platform/gtk/deep_link.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/service.h"
#include "platform/single_instance.h"

namespace {

using Strings = std::vector<std::string>;

// A fresh app per test or case, so stored links and event listeners never carry over from one to
// the next.
std::shared_ptr<platform::gtk::GtkApp> make_app(Strings args) {
  return std::make_shared<platform::gtk::GtkApp>(config::build_app_context(config::embedded_pages()),
                                                 platform::StateRegistry{}, std::move(args), nullptr, nullptr);
}

TEST(DeepLinkSchemes, TheConfiguredScheme) {
  EXPECT_EQ(platform::gtk::deep_link_schemes(config::build_app_context(config::embedded_pages())),
            Strings{"mix-riveter"});
  EXPECT_TRUE(platform::gtk::deep_link_schemes(platform::AppContext{}).empty());
}

TEST(DeepLinkService, TakesTheLaunchLinkFromTheCommandLine) {
  struct Case {
    Strings args;
    std::optional<Strings> want;
  } cases[] = {
      {{"/app/mix-riveter", "MIX-RIVETER://thanks"}, Strings{"mix-riveter://thanks"}},
      {{"/app/mix-riveter"}, std::nullopt},
      {{"/app/mix-riveter", "mix-riveter://thanks", "x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto app = make_app(c.args);
    // launch_links() nests two optionals: the outer one stays unset until the service starts, and
    // the inner one, compared with want, holds the link or nullopt.
    EXPECT_FALSE(app->launch_links()) << "no deep-link service yet";
    ASSERT_TRUE(platform::gtk::deep_link_service()->start(*app));
    auto links = app->launch_links();
    ASSERT_TRUE(links);
    EXPECT_EQ(*links, c.want) << testing::PrintToString(c.args);
  }
}

TEST(ForwardLaunchLinks, ReplacesTheLinksAndEmitsThemAtOnce) {
  auto app = make_app({"/app/mix-riveter"});
  ASSERT_TRUE(platform::gtk::deep_link_service()->start(*app));
  Strings events;
  app->listen_event("deep-link://new-url", [&](const std::string& payload) { events.push_back(payload); });

  // The first element plays the program path and is not read as a link; the second is stored with
  // a lowercased scheme and sent as a one-element JSON array.
  app->forward_launch_links({"/other/path", "MIX-RIVETER://thanks/a?b=1"});
  EXPECT_EQ(events, Strings{R"(["mix-riveter://thanks/a?b=1"])"});
  EXPECT_EQ(app->launch_links().value(), Strings{"mix-riveter://thanks/a?b=1"});

  // No link, a web link, a link followed by another argument and an empty list all leave both the
  // events and the stored link as they were.
  for (const Strings& ignored : {Strings{"/p"}, Strings{"/p", "https://x/"}, Strings{"/p", "mix-riveter://a", "b"},
                                 Strings{}}) {
    app->forward_launch_links(ignored);
  }
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(app->launch_links().value(), Strings{"mix-riveter://thanks/a?b=1"});
}

// A link that is not UTF-8, on this process's command line or in a raw handover frame, is percent-encoded
// and travels as JSON like any other; it used to throw out of the JSON writer and end the process.
TEST(ForwardLaunchLinks, BytesThatAreNotUtf8AreEncodedOnBothPaths) {
  auto app = make_app({"/app/mix-riveter", "mix-riveter://thanks/\xff"});
  ASSERT_TRUE(platform::gtk::deep_link_service()->start(*app));
  EXPECT_EQ(app->launch_links().value(), Strings{"mix-riveter://thanks/%FF"});

  Strings events;
  app->listen_event("deep-link://new-url", [&](const std::string& payload) { events.push_back(payload); });
  // Each invalid byte becomes a percent sign and two upper-case hex digits, here %FE%FF; the other
  // fields of the frame hold invalid bytes too and do not keep the link from coming through.
  auto frame = platform::decode_handover(std::string("/w\xfe|/app/mix-riveter\xff|mix-riveter://thanks/\xfe\xff") + '\0');
  app->forward_launch_links(frame.args);
  EXPECT_EQ(events, Strings{R"(["mix-riveter://thanks/%FE%FF"])"});
}

TEST(ForwardLaunchLinks, NothingWithoutTheDeepLinkService) {
  auto app = make_app({"/app/mix-riveter"});
  Strings events;
  app->listen_event("deep-link://new-url", [&](const std::string& payload) { events.push_back(payload); });
  app->forward_launch_links({"/app/mix-riveter", "mix-riveter://thanks"});
  EXPECT_TRUE(events.empty());
}

}  // namespace
