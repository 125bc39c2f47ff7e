#pragma once
// Keeps GL drivers out of the UI process.
//
// The window shell never draws with GL (acceleration is never used, compositing mode is off), yet two things
// would load the GL driver into the UI process, with LLVM for Mesa's software one: about 20 MB and up to a
// tenth of a second before the first paint, for nothing.
// - GDK, when it opens an X display no GTK program has opened before, probes GLX to choose its visuals.
//   GDK_GL=disable, read once at init, stops that.
// - WebKit sets up an EGL display when it starts the first web process. The dispatcher (libglvnd) reads its list
//   of EGL drivers once, at the first EGL call: making that call while the list is empty leaves the UI process
//   without a driver for good, and WebKit keeps to shared-memory buffers, as it does without acceleration.
//   Where libEGL is not libglvnd, nothing changes.
// Both are told through the environment, for a moment only: the web process, which needs EGL, and every other
// child find their drivers as usual. Where the user set either variable, it is left as it is.
namespace platform::gtk {

// gtk_init_check, with no GL driver ever loaded into this process. Before the first web view exists.
bool init_gtk_without_gl(int* argc, char*** argv);

}  // namespace platform::gtk
