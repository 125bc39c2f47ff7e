#pragma once
// config/ owns the built-in configuration: the application context, the command access list and the page
// scripts.
//
// The application context: every value the window shell is built from, fixed when the program is built.
#include <cstddef>

#include "platform/app_context.h"

namespace config {

// The configuration thread's stack: the context is assembled there, never on the main thread.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The embedded page set of this build: "/index.html", the splash page, Brotli-compressed.
platform::EmbeddedPages embedded_pages();

// Assembles the whole context around the given page set.
platform::AppContext build_app_context(platform::EmbeddedPages pages);

// Body of the configuration thread: builds the context and hands it to the joining thread.
platform::AppContext context_thread(platform::EmbeddedPages pages);

}  // namespace config
