#pragma once
// SIGTERM, SIGINT and SIGHUP from the launcher's first statement on: the launcher holds them back while it loads
// the program, then, until the event loop takes them over, one that arrives is only noted, and the loop ends at
// once as it does for one arriving later.
// A hang-up that was ignored when the program started (nohup) stays ignored.
#include <signal.h>

#include <vector>

namespace platform {

inline constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Installs the noting handler, then restores `start_mask`: the launcher blocks the exit signals until now, so
// one that arrived meanwhile is noted here. Call first thing, before any child is started.
void note_exit_signals(const sigset_t& start_mask);

// The signal noted before the event loop took the signals over, or 0.
int noted_exit_signal();

// The exit signals the program handles: all three, but SIGHUP not when it was ignored at start.
std::vector<int> handled_exit_signals();

}  // namespace platform
