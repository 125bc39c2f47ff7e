#include <signal.h>

#include "platform/app_builder.h"
#include "platform/exit_signals.h"
#include "shell/run.h"

// The program's entry, called by its launcher (platform/launcher/) once the UI process's environment is set.
extern "C" int mix_riveter_main(int argc, char** argv, const void* start_signal_mask) {
  // Before anything starts: a SIGTERM in the first moments ends the program like one arriving later.
  platform::note_exit_signals(*static_cast<const sigset_t*>(start_signal_mask));
  platform::AppBuilder::prepare_process(argc, argv);
  shell::run(argc, argv);
}
