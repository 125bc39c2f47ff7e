#pragma once
// Which navigations window main may make, so that no navigation strands it on a page it cannot leave.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.h"

namespace platform::gtk {

enum class NavigationVerdict {
  Allow,          // the webview's default
  Refuse,         // the page stays
  OpenAsLink,     // the page stays; the URL goes to the deep-link handling as a launch link would
  OpenInBrowser,  // the page stays; the URL goes to the user's default browser
};

// An http(s) origin as compared here: "http://127.0.0.1:4321" (scheme and host lower-cased, port always
// given); none for any other URL.
std::optional<std::string> web_origin(std::string_view uri);
std::optional<std::string> web_origin(const Url& url);

// `back_forward`: a traversal of the session history. `link_schemes`: the deep-link schemes. `engine_origin`:
// the origin of the engine's interface once the shell has navigated there (web_origin's form); every other
// http(s) page belongs in the browser.
NavigationVerdict judge_navigation(std::string_view uri, bool back_forward,
                                   const std::vector<std::string>& link_schemes,
                                   const std::optional<std::string>& engine_origin);

}  // namespace platform::gtk
