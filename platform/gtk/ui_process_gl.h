#pragma once
// The environment of the UI process, set once before any thread exists, and what WebKit's processes get.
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
// The program never changes its environment (platform/environment.h): when these are missing, main starts
// the program over with them (an exec of ~10 ms, the same process), and a restart passes them on. No child
// inherits them: the shell's own children start from the environment the program was started with, and so do
// the processes WebKit starts, which get the compositing switch alone and find their GL drivers as usual. Where
// the user set a variable, it is left as it is, for every process.
#include <string>
#include <utility>
#include <vector>

namespace platform::gtk {

// First in main: takes the start environment, starts over when the switches are missing, then lets GDK read
// its switch and makes the first EGL call.
void prepare_ui_process(int argc, char** argv);

// Once GTK has opened the display: the launcher's startup id, kept out of the environment, goes to GDK.
void hand_startup_id_to_gdk();

// The switches this program sets in its own environment, as the next image must be given them.
std::vector<std::pair<std::string, std::string>> ui_process_environment();

}  // namespace platform::gtk
