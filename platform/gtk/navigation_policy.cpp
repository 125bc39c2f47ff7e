#include "platform/gtk/navigation_policy.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/gtk/page_scheme.h"
#include "platform/url.h"

namespace platform::gtk {

namespace {

// What the webview may show in its frames besides the built-in pages and the engine's interface. about:blank
// is left out: a page that navigates there is left empty with nothing to lead back; about:srcdoc is an
// inline frame's own document.
constexpr std::array<std::string_view, 2> kFrameSchemes{"data", "blob"};

}  // namespace

std::optional<std::string> web_origin(const Url& url) {
  // The parser has lower-cased the scheme and an http(s) host, and refuses an http(s) URL without a host.
  if ((url.scheme != "http" && url.scheme != "https") || !url.host) return std::nullopt;
  std::uint16_t port = url.port.value_or(url.scheme == "http" ? 80 : 443);
  return url.scheme + "://" + *url.host + ":" + std::to_string(port);
}

std::optional<std::string> web_origin(std::string_view uri) {
  auto url = parse_url(uri);
  return url ? web_origin(*url) : std::nullopt;
}

NavigationVerdict judge_navigation(std::string_view uri, bool back_forward,
                                   const std::vector<std::string>& link_schemes,
                                   const std::optional<std::string>& engine_origin) {
  auto url = parse_url(uri);
  if (!url) return NavigationVerdict::Refuse;
  if (std::ranges::find(link_schemes, url->scheme) != link_schemes.end()) return NavigationVerdict::OpenAsLink;
  // The built-in page is where the window starts: going back to it from the engine's page would show the
  // start-up again, waiting on an engine that is already running.
  if (url->scheme == kPageScheme) return back_forward ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  if (url->scheme == "http" || url->scheme == "https") {
    auto origin = web_origin(*url);
    if (origin && engine_origin && *origin == *engine_origin) return NavigationVerdict::Allow;
    return origin ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
  }
  if (url->scheme == "about" && url->path == "srcdoc") return NavigationVerdict::Allow;
  if (std::ranges::find(kFrameSchemes, url->scheme) != kFrameSchemes.end()) return NavigationVerdict::Allow;
  return NavigationVerdict::Refuse;
}

}  // namespace platform::gtk
