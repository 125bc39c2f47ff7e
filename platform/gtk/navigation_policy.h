#pragma once
// Which navigations window main may make, so that no navigation strands it on a page it cannot leave.
#include <string>
#include <string_view>
#include <vector>

namespace platform::gtk {

enum class NavigationVerdict {
  Allow,       // the webview's default
  Refuse,      // the page stays
  OpenAsLink,  // the page stays; the URL goes to the deep-link handling as a launch link would
};

// `back_forward`: a traversal of the session history. `link_schemes`: the deep-link schemes.
NavigationVerdict judge_navigation(std::string_view uri, bool back_forward,
                                   const std::vector<std::string>& link_schemes);

}  // namespace platform::gtk
