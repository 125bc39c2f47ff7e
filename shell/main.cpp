#include "platform/app_builder.h"
#include "platform/exit_signals.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  // Before anything starts: a SIGTERM in the first moments ends the program like one arriving later.
  platform::note_exit_signals();
  platform::AppBuilder::prepare_process(argc, argv);
  shell::run(argc, argv);
}
