#pragma once
// platform/launcher/ owns the program's first moments: the executable that sets the UI process's environment
// while it is still the only thread, then loads the program (a shared library that links GTK and WebKitGTK).
// Loading WebKitGTK starts a thread, and setenv is unsafe once a second thread runs; the program itself never
// changes its environment (platform/environment.h).
//
// The names the launcher and the program share. Why the UI process wants these switches:
// platform/gtk/ui_process_gl.h.
#include <string_view>

#include "platform/environment.h"

namespace platform::launcher {

inline constexpr char kVendorList[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
// A path that cannot name a file (/dev/null is no folder): the list names no driver.
inline constexpr char kNoVendor[] = "/dev/null/none";
inline constexpr char kCompositing[] = "WEBKIT_DISABLE_COMPOSITING_MODE";

struct Switch {
  const char* name;
  const char* value;
  // A variable the user set is left as it is; so is the vendor list where the user chose the drivers' folders.
  bool wanted() const {
    if (std::string_view(name) == kVendorList && env_var("__EGL_VENDOR_LIBRARY_DIRS")) return false;
    return !env_var(name);
  }
};
inline constexpr Switch kSwitches[] = {{kVendorList, kNoVendor}, {"GDK_GL", "disable"}, {kCompositing, "1"}};

// The switches the launcher set, as a comma-separated list of names (perhaps empty): the program keeps them,
// and this list, out of what its children inherit.
inline constexpr char kSetByLauncher[] = "MIX_RIVETER_UI_ENV";
// GDK removes the launcher's startup id from the environment once the display is open; the launcher moves it
// out of the way and the program hands it to GDK itself.
inline constexpr char kStartupId[] = "DESKTOP_STARTUP_ID";
inline constexpr char kStartupIdKept[] = "MIX_RIVETER_STARTUP_ID";

// The program's entry, which the launcher calls with the signal mask it was started with (the launcher holds the
// exit signals back until the program notes them).
inline constexpr char kEntry[] = "mix_riveter_main";
using Entry = int (*)(int argc, char** argv, const void* start_signal_mask);

}  // namespace platform::launcher
