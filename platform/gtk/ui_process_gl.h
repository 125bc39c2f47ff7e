#pragma once
// The environment of the UI process, set by the launcher before any thread exists, and what WebKit's processes
// get.
//
// The window shell never draws with GL (acceleration is never used, compositing mode is off), yet two things
// would load the GL driver into the UI process, with LLVM for Mesa's software one: about 20 MB and up to a
// tenth of a second before the first paint, for nothing.
// - GDK, when it opens an X display no GTK program has opened before, probes GLX to choose its visuals.
//   GDK_GL=disable, read when GDK parses its arguments, stops that.
// - WebKit sets up an EGL display when it starts the first web process. The dispatcher (libglvnd) reads its list
//   of EGL drivers once, at the first EGL call: making that call early, while the list is empty, leaves the UI
//   process without a driver for good, and WebKit keeps to shared-memory buffers, as it does without
//   acceleration. Where libEGL is not libglvnd, nothing changes.
// WebKit's compositing mode gains nothing without acceleration (the web process then paints straight into shared
// memory), and WebKit takes that switch from the environment alone.
//
// The launcher (platform/launcher/) sets these while it is the only thread, then loads the program; a restart
// starts the launcher again. No child inherits them: the shell's own children start from the environment the
// program was started with, and so do the processes WebKit starts, which get the compositing switch alone and
// find their GL drivers as usual. Where the user set a variable, it is left as it is, for every process.
#include <string_view>

namespace platform::gtk {

// First in the program: takes the start environment, then lets GDK read its switch and makes the first EGL call.
void prepare_ui_process(int argc, char** argv);

// Once GTK has opened the display: the launcher's startup id, kept out of the environment, goes to GDK.
void hand_startup_id_to_gdk();

// Whether the launcher set this variable (the user did not).
bool launcher_set(std::string_view name);

}  // namespace platform::gtk
