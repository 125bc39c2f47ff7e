#include "platform/exit_signals.h"

#include <signal.h>

#include <initializer_list>

namespace platform {

namespace {
// Written only by the handler: the one thing a handler may safely do.
volatile sig_atomic_t noted = 0;

void note(int signal) { noted = signal; }
}  // namespace

void note_exit_signals() {
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

int noted_exit_signal() { return noted; }

}  // namespace platform
