#pragma once
// SIGTERM, SIGINT and SIGHUP from the first instruction of the program on: until the event loop takes them
// over, one that arrives is only noted, and the loop then ends at once as it does for one arriving later.
// A hang-up that was ignored when the program started (nohup) stays ignored.
#include <vector>

namespace platform {

// Installs the noting handler; call first thing, before any thread or child is started.
void note_exit_signals();

// The signal noted before the event loop took the signals over, or 0.
int noted_exit_signal();

// The exit signals the program handles: all three, but SIGHUP not when it was ignored at start.
std::vector<int> handled_exit_signals();

}  // namespace platform
