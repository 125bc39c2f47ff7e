/*
 * Assembles the application context the window shell starts from: the product's names and version,
 * the main window, the deep-link and updater service settings, the embedded page set, the access
 * list with its check, and the page scripts. Every value is fixed when the program is built, and
 * context_thread only forwards to build_app_context.
 */
#include "config/app_context.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/access_list.h"
#include "config/build_settings.h"
#include "config/embedded_splash.h"
#include "config/page_scripts.h"

namespace config {

namespace {

constexpr const char* kProductName = "mix-riveter";
constexpr const char* kVersion = "1.1.7";
constexpr const char* kIdentifier = "com.quillmarsh.mixriveter";
constexpr const char* kDeepLinkScheme = "mix-riveter";

// Splits the ';'-separated endpoint list and skips empty parts, so "a;;b;" gives "a" and "b".
std::vector<std::string> split_endpoints(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto cut = text.find(';');
    auto part = text.substr(0, cut);
    if (!part.empty()) out.emplace_back(part);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

// The window opens at 1440 by 920 and cannot be shrunk below 800 by 480.
platform::WindowConfig main_window() {
  platform::WindowConfig w;
  w.label = "main";
  w.title = kProductName;
  w.url = "index.html";
  w.width = 1440;
  w.height = 920;
  w.min_width = 800;
  w.min_height = 480;
  // #141519, opaque: behind the page from the first frame.
  w.background_rgba[0] = 20;
  w.background_rgba[1] = 21;
  w.background_rgba[2] = 25;
  w.background_rgba[3] = 255;
  return w;
}

}  // namespace

platform::EmbeddedPages embedded_pages() {
  platform::EmbeddedPages pages;
  pages.brotli_by_path["/index.html"] = std::string(embedded_splash_brotli());
  return pages;
}

platform::AppContext build_app_context(platform::EmbeddedPages pages) {
  platform::AppContext ctx;
  ctx.product_name = kProductName;
  ctx.identifier = kIdentifier;
  ctx.package = {.name = kProductName, .version = kVersion};
  ctx.windows.push_back(main_window());
  ctx.services = platform::Json::object();
  ctx.services["deep-link"]["desktop"]["schemes"] = platform::Json::array({kDeepLinkScheme});
  // The endpoints and public key come from the build settings, and an empty endpoint text gives an
  // empty list.
  ctx.services["updater"]["endpoints"] = split_endpoints(kUpdateEndpoints);
  ctx.services["updater"]["pubkey"] = kUpdatePubkey;
  ctx.services["updater"]["windows"]["installMode"] = "passive";
  ctx.pages = std::move(pages);
  ctx.access = build_access_list();
  ctx.check_access = check_access;
  ctx.page_scripts = page_scripts();
  return ctx;
}

platform::AppContext context_thread(platform::EmbeddedPages pages) { return build_app_context(std::move(pages)); }

}  // namespace config
