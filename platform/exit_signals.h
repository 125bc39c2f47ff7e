#pragma once
// SIGTERM, SIGINT and SIGHUP from the first instruction of the program on: until the event loop takes them
// over, one that arrives is only noted, and the loop then ends at once as it does for one arriving later.
namespace platform {

// Installs the noting handler; call first thing, before any thread or child is started.
void note_exit_signals();

// The signal noted before the event loop took the signals over, or 0.
int noted_exit_signal();

}  // namespace platform
