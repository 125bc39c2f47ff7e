#pragma once
// What the window shell is built from: identity, the window, service settings, pages, the access list.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/acl.h"
#include "platform/json.h"
#include "platform/result.h"

namespace platform {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // a page of the embedded set
  double width = 0, height = 0;  // inner size, logical pixels
  double min_width = 0, min_height = 0;
  std::uint8_t background_rgba[4] = {255, 255, 255, 255};
};

// Embedded pages by path ("/index.html"), each Brotli-compressed.
struct EmbeddedPages {
  std::map<std::string, std::string> brotli_by_path;
};

struct PackageInfo {
  std::string name, version;
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  Json services;  // per service name: "deep-link", "updater"
  EmbeddedPages pages;
  AccessList access;
  // The application's check of a page's call against `access`: success, or the refusal text.
  std::function<Status(const AccessList&, const std::string& command, const std::string& window,
                       const std::string& webview, const PageOrigin& origin)>
      check_access;
  std::vector<std::string> page_scripts;
};

}  // namespace platform

namespace platform {

// The scheme of the built-in pages (not the deep-link scheme: this one only ever names pages built into the
// program), and the address of one of them: "index.html" -> "mix-riveter-app://localhost/index.html".
inline constexpr const char* kLocalPageScheme = "mix-riveter-app";
inline std::string local_page_url(const std::string& page) {
  return std::string(kLocalPageScheme) + "://localhost/" + (page.starts_with('/') ? page.substr(1) : page);
}

}  // namespace platform
