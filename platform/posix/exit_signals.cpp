#include "platform/exit_signals.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

namespace {
// Written only by the handler: the one thing a handler may safely do.
volatile sig_atomic_t noted = 0;
// Written once by note_exit_signals, before the program starts a thread.
bool ignored_at_start[NSIG] = {};

void note(int signal) { noted = signal; }
}  // namespace

void note_exit_signals(const sigset_t& start_mask) {
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kExitSignals) {
    struct sigaction before {};
    // nohup ignores the hang-up on purpose; an ignored interrupt is only a shell's default for a background
    // job, and the user's Ctrl+C or a service manager's stop still means stop.
    if (signal == SIGHUP && sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
      ignored_at_start[signal] = true;
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &start_mask, nullptr);
}

int noted_exit_signal() { return noted; }

std::vector<int> handled_exit_signals() {
  std::vector<int> signals;
  for (int signal : kExitSignals)
    if (!ignored_at_start[signal]) signals.push_back(signal);
  return signals;
}

}  // namespace platform
