#include <gtest/gtest.h>

#include "platform/gtk/navigation_policy.h"

namespace {

using platform::gtk::judge_navigation;
using platform::gtk::NavigationVerdict;
using platform::gtk::web_origin;

const std::optional<std::string> kEngine = "http://127.0.0.1:4321";

TEST(NavigationPolicy, KeepsWindowMainOnAPageItCanLeave) {
  const std::vector<std::string> links{"mix-riveter"};
  struct Case {
    const char* uri;
    bool back_forward;
    NavigationVerdict want;
  } cases[] = {
      // The engine's own origin, however its address is written.
      {"http://127.0.0.1:4321/", false, NavigationVerdict::Allow},
      {"http://127.0.0.1:4321/songs?x=1#top", false, NavigationVerdict::Allow},
      {"HTTP://127.0.0.1:4321/", true, NavigationVerdict::Allow},
      // Any other web origin, the same host on another port or under another name included, goes to the browser.
      {"https://example.com/terms", false, NavigationVerdict::OpenInBrowser},
      {"http://127.0.0.1:4322/", false, NavigationVerdict::OpenInBrowser},
      {"http://localhost:4321/", false, NavigationVerdict::OpenInBrowser},
      {"https://127.0.0.1:4321/", false, NavigationVerdict::OpenInBrowser},
      {"http://127.0.0.1/", false, NavigationVerdict::OpenInBrowser},
      // Nothing to show and nothing to lead back from.
      {"about:blank", false, NavigationVerdict::Refuse},
      {"ABOUT:BLANK", false, NavigationVerdict::Refuse},
      {"file:///etc/passwd", false, NavigationVerdict::Refuse},
      // What frames of the page use.
      {"about:srcdoc", false, NavigationVerdict::Allow},
      {"data:text/html,hi", false, NavigationVerdict::Allow},
      {"blob:http://127.0.0.1:4321/0b1c", false, NavigationVerdict::Allow},
      // The start page, loaded by the shell itself; never again through the history.
      {"mix-riveter-app://localhost/index.html", false, NavigationVerdict::Allow},
      {"mix-riveter-app://localhost/index.html", true, NavigationVerdict::Refuse},
      // The deep-link scheme, however it is written, goes to the link handling.
      {"mix-riveter://thanks", false, NavigationVerdict::OpenAsLink},
      {"MIX-RIVETER://thanks?x=1", false, NavigationVerdict::OpenAsLink},
      {"mix-riveter:thanks", false, NavigationVerdict::OpenAsLink},
      {"mix-riveter://other", false, NavigationVerdict::OpenAsLink},
      // Schemes the webview cannot show.
      {"mailto:someone@example.com", false, NavigationVerdict::Refuse},
      {"steam://run/1", false, NavigationVerdict::Refuse},
      {"mix-riveter-appx://localhost/", false, NavigationVerdict::Refuse},
      {"not a url", false, NavigationVerdict::Refuse},
      {"", false, NavigationVerdict::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judge_navigation(c.uri, c.back_forward, links, kEngine), c.want)
        << c.uri << " back_forward=" << c.back_forward;
}

TEST(NavigationPolicy, BeforeTheEngineIsShownEveryWebPageGoesToTheBrowser) {
  EXPECT_EQ(judge_navigation("http://127.0.0.1:4321/", false, {}, std::nullopt), NavigationVerdict::OpenInBrowser);
}

TEST(NavigationPolicy, WithoutDeepLinkSchemesTheirLinksAreRefused) {
  EXPECT_EQ(judge_navigation("mix-riveter://thanks", false, {}, kEngine), NavigationVerdict::Refuse);
}

TEST(NavigationPolicy, WebOriginsCarryTheirPort) {
  struct Case {
    const char* uri;
    std::optional<std::string> want;
  } cases[] = {
      {"http://127.0.0.1:4321/x", "http://127.0.0.1:4321"},
      {"http://Example.COM/", "http://example.com:80"},
      {"https://example.com/", "https://example.com:443"},
      {"https://example.com:443/", "https://example.com:443"},
      {"about:blank", std::nullopt},
      {"mix-riveter-app://localhost/index.html", std::nullopt},
      {"http:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(web_origin(c.uri), c.want) << c.uri;
}

}  // namespace
