#include "platform/gtk/ui_process_gl.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/gtk/program_image.h"
#include "platform/launcher/ui_switches.h"

namespace platform::gtk {

using namespace platform::launcher;

namespace {

constexpr int kEglExtensions = 0x3055;

std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= list.size();) {
    auto comma = std::min(list.find(',', at), list.size());
    if (comma > at) names.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return names;
}

// What the launcher set in the environment (none before prepare_ui_process); read-only after.
const std::vector<std::string>& set_by_launcher() {
  static const std::vector<std::string> names = split_names(start_variable(kSetByLauncher).value_or(""));
  return names;
}

}  // namespace

bool launcher_set(std::string_view name) {
  for (const auto& n : set_by_launcher())
    if (n == name) return true;
  return false;
}

void prepare_ui_process(int argc, char** argv) {
  // What the launcher set for this process, and the restart's variables, never reach a child.
  auto internal = restart_variables();
  internal.push_back(kSetByLauncher);
  internal.push_back(kStartupIdKept);
  if (auto marked = env_var(kSetByLauncher))
    for (auto& name : split_names(*marked)) internal.push_back(name);
  take_start_environment(internal);

  if (launcher_set(kVendorList)) {
    // Looked up, not linked: libEGL is here only because WebKit brought it.
    using QueryString = const char* (*)(void* display, int name);
    if (auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString")))
      (void)query(nullptr, kEglExtensions);  // the first EGL call: libglvnd reads the list now
  }
  // GDK takes out the arguments it knows; the program's own list stays whole for the single-instance guard and
  // the restart, and gtk_init parses it again later.
  std::vector<char*> copy(argv, argv + argc);
  copy.push_back(nullptr);
  int count = argc;
  char** args = copy.data();
  gdk_parse_args(&count, &args);
}

void hand_startup_id_to_gdk() {
  auto id = start_variable(kStartupIdKept);
  GdkDisplay* display = gdk_display_get_default();
  if (id && display && GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, id->c_str());
}

}  // namespace platform::gtk

// WebKit starts its web and network processes through GSubprocessLauncher, which copies the whole environment
// of this process. This definition comes first in the lookup order, so every launcher starts from the start
// environment instead, with WebKit's compositing switch: the UI process's GL switches stay out of them.
extern "C" GSubprocessLauncher* g_subprocess_launcher_new(GSubprocessFlags flags) {
  using New = GSubprocessLauncher* (*)(GSubprocessFlags);
  static const New real = reinterpret_cast<New>(dlsym(RTLD_NEXT, "g_subprocess_launcher_new"));
  if (!real) return nullptr;
  GSubprocessLauncher* launcher = real(flags);
  if (!launcher) return launcher;
  std::vector<std::pair<std::string, std::string>> add;
  if (platform::gtk::launcher_set(platform::launcher::kCompositing))
    add.emplace_back(platform::launcher::kCompositing, "1");
  auto env = platform::edit_environment(platform::inherited_environment(), add, {});
  std::vector<gchar*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, envp.data());
  return launcher;
}
