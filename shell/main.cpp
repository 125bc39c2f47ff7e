#include "platform/exit_signals.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  // Before anything starts: a SIGTERM in the first moments ends the program like one arriving later.
  platform::note_exit_signals();
  shell::run(argc, argv);
}
