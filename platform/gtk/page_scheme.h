#pragma once
// The built-in page scheme: serves the embedded page set, decompressed, as the window's local content.
#include <webkit2/webkit2.h>

#include <string>

#include "platform/app_context.h"

namespace platform::gtk {

inline constexpr const char* kPageScheme = kLocalPageScheme;

// "index.html" -> "mix-riveter-app://localhost/index.html"
std::string page_url(const std::string& page);

// The MIME type served for a page path, by its extension.
std::string page_mime_type(const std::string& path);

// Registers the scheme on `context` as local (a remote page can neither navigate to it nor frame it) and
// secure. `pages` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const EmbeddedPages& pages);

}  // namespace platform::gtk

namespace platform::gtk {
// The user-script pattern of every page of the built-in scheme.
inline constexpr const char* kLocalPagePattern = "mix-riveter-app://*/*";
}  // namespace platform::gtk
