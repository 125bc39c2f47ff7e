#pragma once
// Keeps the GL driver out of the UI process.
//
// The window shell never draws with GL (acceleration is never used, compositing mode is off), yet WebKit sets up
// an EGL display in the UI process when it starts the first web process. With Mesa that loads the driver and
// LLVM: about 20 MB of the UI process and part of the time before the first paint, for nothing. The GL
// dispatcher (libglvnd) reads its list of drivers once, at the first EGL call: making that call while the list is
// empty leaves the UI process without a driver for good, and WebKit keeps to shared-memory buffers, as it does
// without acceleration. The list is restored at once, so the web process, which needs EGL, and every other child
// find their drivers as usual. Where libEGL is not libglvnd, or the user chose the drivers, nothing changes.
namespace platform::gtk {

// Call on the UI thread before the first web view exists and before the program starts threads of its own: it
// changes the environment for a moment.
void keep_gl_out_of_ui_process();

}  // namespace platform::gtk
