#include "platform/gtk/ui_process_gl.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/gtk/program_image.h"

namespace platform::gtk {

namespace {

constexpr char kVendorList[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
// A path that cannot name a file (/dev/null is no folder): the list names no driver.
constexpr char kNoVendor[] = "/dev/null/none";
constexpr char kCompositing[] = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr int kEglExtensions = 0x3055;

// Names the program put into its own environment, given to the image it started itself with them (present,
// perhaps empty, once the program has started over).
constexpr char kSetByProgram[] = "MIX_RIVETER_UI_ENV";
// GDK removes the launcher's startup id from the environment once the display is open; the program keeps it out
// of its environment from the start and hands it to GDK itself.
constexpr char kStartupId[] = "DESKTOP_STARTUP_ID";
constexpr char kStartupIdKept[] = "MIX_RIVETER_STARTUP_ID";

struct Switch {
  const char* name;
  const char* value;
  bool wanted() const {
    if (std::string_view(name) == kVendorList && std::getenv("__EGL_VENDOR_LIBRARY_DIRS")) return false;
    return !std::getenv(name);
  }
};
constexpr Switch kSwitches[] = {{kVendorList, kNoVendor}, {"GDK_GL", "disable"}, {kCompositing, "1"}};

std::vector<std::string> split_names(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= list.size();) {
    auto comma = std::min(list.find(',', at), list.size());
    if (comma > at) names.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return names;
}

// What this program set in its own environment (none before prepare_ui_process); read-only after.
const std::vector<std::string>& set_by_program() {
  static const std::vector<std::string> names = split_names(start_variable(kSetByProgram).value_or(""));
  return names;
}

bool program_set(std::string_view name) {
  for (const auto& n : set_by_program())
    if (n == name) return true;
  return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ui_process_environment() {
  std::vector<std::pair<std::string, std::string>> vars;
  std::string names;
  for (const auto& s : kSwitches) {
    if (!s.wanted() && !program_set(s.name)) continue;
    vars.emplace_back(s.name, s.value);
    names += (names.empty() ? "" : ",") + std::string(s.name);
  }
  vars.emplace_back(kSetByProgram, names);
  return vars;
}

void prepare_ui_process(int argc, char** argv) {
  // The variables the program sets for itself, and its restart's, never reach a child.
  auto internal = restart_variables();
  internal.push_back(kSetByProgram);
  internal.push_back(kStartupIdKept);
  if (auto marked = std::getenv(kSetByProgram))
    for (auto& name : split_names(marked)) internal.push_back(name);
  take_start_environment(internal);

  const char* startup_id = std::getenv(kStartupId);
  if (!std::getenv(kSetByProgram)) {
    auto vars = ui_process_environment();
    if (vars.size() > 1 || startup_id) {
      // Set by starting over with them: setenv is not safe once a thread runs, and JavaScriptCore has started
      // one before main. The same process and name; a failed exec goes on without the switches.
      if (startup_id) vars.emplace_back(kStartupIdKept, startup_id);
      auto env = edit_environment(inherited_environment(), vars, {kStartupId});
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(program_path().c_str(), argv, envp.data());
    }
  }

  if (program_set(kVendorList)) {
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
  if (platform::gtk::program_set(platform::gtk::kCompositing)) add.emplace_back(platform::gtk::kCompositing, "1");
  auto env = platform::edit_environment(platform::inherited_environment(), add, {});
  std::vector<gchar*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, envp.data());
  return launcher;
}
