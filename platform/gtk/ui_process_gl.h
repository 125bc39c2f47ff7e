#pragma once
// What the UI process sets in its own environment, once, before any thread starts.
//
// The window shell never draws with GL (acceleration is never used, compositing mode is off), yet two things
// would load the GL driver into the UI process, with LLVM for Mesa's software one: about 20 MB and up to a
// tenth of a second before the first paint, for nothing.
// - GDK, when it opens an X display no GTK program has opened before, probes GLX to choose its visuals.
//   GDK_GL=disable stops that; GDK reads it when it parses its arguments, so it is set only around that parse.
// - WebKit sets up an EGL display when it starts the first web process. The dispatcher (libglvnd) reads its list
//   of EGL drivers once, at the first EGL call: making that call here, while the list is empty, leaves the UI
//   process without a driver for good, and WebKit keeps to shared-memory buffers, as it does without
//   acceleration. The list is emptied only around that call. Where libEGL is not libglvnd, nothing changes.
// WebKit's compositing mode gains nothing without acceleration (the web process then paints straight into shared
// memory), and WebKit takes that switch from the environment alone: it stays set in this process, where WebKit
// and the web processes it starts read it. The shell's own children never see any of these, since they start
// from the environment the program was started with. Where the user set a variable, it is left as it is.
namespace platform::gtk {

// Before any thread exists; argc and argv are left as they are.
void prepare_ui_process(int argc, char** argv);

}  // namespace platform::gtk
