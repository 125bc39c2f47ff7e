#include "platform/gtk/run_events.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <utility>

#include "platform/exit_signals.h"

namespace platform::gtk {

void RunEvents::deliver(RunEvent event) {
  if (callback_) callback_(app_.handle(), event);
}

void RunEvents::deliver_exit_once() {
  if (exit_delivered_.exchange(true)) return;
  deliver(RunEvent::Exit);
}

void RunEvents::take_exit_signals(const UiThread&) {
  // The sources stay for the life of the process: GLib gives a signal back its default action when its last
  // source goes, and a second signal during the exit handling must not end the process half-way. A hang-up
  // ignored at start (nohup) is left ignored: handled_exit_signals leaves it out.
  for (int signal : handled_exit_signals())
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          static_cast<RunEvents*>(data)->exit_signal(ui_thread());
          return G_SOURCE_CONTINUE;
        },
        this);
}

void RunEvents::exit_signal(const UiThread&) {
  if (std::exchange(ending_, true)) return;
  deliver(RunEvent::ExitRequested);
  gtk_main_quit();
}

}  // namespace platform::gtk
