#pragma once
// The run events the application's callback is given (Ready, ExitRequested, Exit), and the exit signals that
// end the main loop politely.
#include <atomic>

#include "platform/app.h"
#include "platform/app_builder.h"
#include "platform/gtk/ui_thread.h"

namespace platform::gtk {

class RunEvents {
 public:
  explicit RunEvents(App& app) : app_(app) {}
  RunEvents(const RunEvents&) = delete;
  RunEvents& operator=(const RunEvents&) = delete;

  // Before the main loop runs.
  void set_callback(RunCallback callback) { callback_ = std::move(callback); }
  void deliver(RunEvent event);
  // Exit, once however the process ends (the loop's end, a restart, an early signal).
  void deliver_exit_once();

  // The main loop takes the exit signals over: the first one delivers ExitRequested and quits the loop, so
  // the exit handling stops the engine and every other child. Called before anything is started.
  void take_exit_signals(const UiThread&);

 private:
  void exit_signal(const UiThread&);

  App& app_;
  RunCallback callback_;
  std::atomic<bool> exit_delivered_{false};
  bool ending_ = false;  // an exit signal was acted on; read and written only in exit_signal
};

}  // namespace platform::gtk
