#include "platform/gtk/navigation_policy.h"

#include <algorithm>
#include <array>

#include "platform/gtk/page_scheme.h"
#include "platform/url.h"

namespace platform::gtk {

namespace {

// What the webview can show besides the built-in pages; anything else ends on WebKit's "can't be shown"
// page, with nothing to lead back.
constexpr std::array<std::string_view, 6> kShownSchemes{"http", "https", "about", "data", "blob", "file"};

}  // namespace

NavigationVerdict judge_navigation(std::string_view uri, bool back_forward,
                                   const std::vector<std::string>& link_schemes) {
  auto url = parse_url(uri);
  if (!url) return NavigationVerdict::Refuse;
  if (std::ranges::find(link_schemes, url->scheme) != link_schemes.end()) return NavigationVerdict::OpenAsLink;
  // The built-in page is where the window starts: going back to it from the engine's page would show the
  // start-up again, waiting on an engine that is already running.
  if (url->scheme == kPageScheme) return back_forward ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  if (std::ranges::find(kShownSchemes, url->scheme) != kShownSchemes.end()) return NavigationVerdict::Allow;
  return NavigationVerdict::Refuse;
}

}  // namespace platform::gtk
