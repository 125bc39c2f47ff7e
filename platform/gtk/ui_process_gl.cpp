#include "platform/gtk/ui_process_gl.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <vector>

namespace platform::gtk {

namespace {

constexpr char kVendorList[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
// A path that cannot name a file (/dev/null is no folder): the list names no driver.
constexpr char kNoVendor[] = "/dev/null/none";
constexpr int kEglExtensions = 0x3055;

void keep_egl_out() {
  if (std::getenv("__EGL_VENDOR_LIBRARY_DIRS") || std::getenv(kVendorList)) return;
  // Looked up, not linked: libEGL is here only because WebKit brought it.
  using QueryString = const char* (*)(void* display, int name);
  auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
  if (!query) return;
  setenv(kVendorList, kNoVendor, 1);
  (void)query(nullptr, kEglExtensions);  // the first EGL call: libglvnd reads the list now
  unsetenv(kVendorList);
}

void keep_gdk_gl_off(int argc, char** argv) {
  if (std::getenv("GDK_GL")) return;
  setenv("GDK_GL", "disable", 1);
  // GDK takes out the arguments it knows; the program's own list stays whole for the single-instance
  // guard and the restart, and gtk_init parses it again later.
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  int count = argc;
  char** args = copy.data();
  gdk_parse_args(&count, &args);
  unsetenv("GDK_GL");
}

}  // namespace

void prepare_ui_process(int argc, char** argv) {
  keep_egl_out();
  keep_gdk_gl_off(argc, argv);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace platform::gtk
