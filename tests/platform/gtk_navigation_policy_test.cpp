#include <gtest/gtest.h>

#include "platform/gtk/navigation_policy.h"

namespace {

using platform::gtk::judge_navigation;
using platform::gtk::NavigationVerdict;

TEST(NavigationPolicy, KeepsWindowMainOnAPageItCanLeave) {
  const std::vector<std::string> links{"mix-riveter"};
  struct Case {
    const char* uri;
    bool back_forward;
    NavigationVerdict want;
  } cases[] = {
      {"http://127.0.0.1:4321/", false, NavigationVerdict::Allow},
      {"https://example.com/terms", false, NavigationVerdict::Allow},
      {"http://127.0.0.1:4321/", true, NavigationVerdict::Allow},
      {"about:blank", false, NavigationVerdict::Allow},
      {"data:text/html,hi", false, NavigationVerdict::Allow},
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
    EXPECT_EQ(judge_navigation(c.uri, c.back_forward, links), c.want) << c.uri << " back_forward=" << c.back_forward;
}

TEST(NavigationPolicy, WithoutDeepLinkSchemesTheirLinksAreRefused) {
  EXPECT_EQ(judge_navigation("mix-riveter://thanks", false, {}), NavigationVerdict::Refuse);
}

}  // namespace
