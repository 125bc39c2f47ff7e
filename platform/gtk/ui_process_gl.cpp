#include "platform/gtk/ui_process_gl.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform::gtk {

namespace {
constexpr char kVendorList[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
// A path that cannot name a file (/dev/null is no folder): the list names no driver.
constexpr char kNoVendor[] = "/dev/null/none";
constexpr int kEglExtensions = 0x3055;
}  // namespace

void keep_gl_out_of_ui_process() {
  if (std::getenv(kVendorList) || std::getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
  // Looked up, not linked: libEGL is here only because WebKit brought it.
  using QueryString = const char* (*)(void* display, int name);
  auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
  if (!query) return;
  if (setenv(kVendorList, kNoVendor, 0) != 0) return;
  (void)query(nullptr, kEglExtensions);  // the first EGL call: libglvnd reads the list now
  unsetenv(kVendorList);
}

}  // namespace platform::gtk
