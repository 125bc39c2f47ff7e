#include "platform/gtk/ui_process_gl.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/gtk/momentary_variable.h"

namespace platform::gtk {

namespace {

constexpr char kVendorList[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
// A path that cannot name a file (/dev/null is no folder): the list names no driver.
constexpr char kNoVendor[] = "/dev/null/none";
constexpr int kEglExtensions = 0x3055;

void keep_egl_out() {
  if (std::getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
  // Looked up, not linked: libEGL is here only because WebKit brought it.
  using QueryString = const char* (*)(void* display, int name);
  auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
  if (!query) return;
  MomentaryVariable no_driver(kVendorList, kNoVendor);
  if (no_driver.set()) (void)query(nullptr, kEglExtensions);  // the first EGL call: libglvnd reads the list now
}

}  // namespace

bool init_gtk_without_gl(int* argc, char*** argv) {
  keep_egl_out();
  MomentaryVariable gl_off("GDK_GL", "disable");
  return gtk_init_check(argc, argv);
}

}  // namespace platform::gtk
