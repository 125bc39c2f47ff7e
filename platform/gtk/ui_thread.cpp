/*
 * Records which thread runs the GTK main loop and moves work onto it. mark_ui_thread stores that
 * thread's id, on_ui_thread compares against it, and ui_thread gives out the single token only
 * there, aborting anywhere else. post_ui boxes the callable on the heap and queues it as an idle
 * source.
 */
#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform::gtk {

namespace {

// Written once before the main loop starts, read from every thread afterwards.
std::atomic<std::thread::id>& ui_thread_id() {
  // A default id names no thread, so on_ui_thread is false everywhere until mark_ui_thread runs.
  static std::atomic<std::thread::id> id{};
  return id;
}

gboolean run_posted(gpointer data) {
  // Owning the box frees it after the call; G_SOURCE_REMOVE makes each post run once.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_ui_thread() { ui_thread_id().store(std::this_thread::get_id()); }

bool on_ui_thread() { return ui_thread_id().load() == std::this_thread::get_id(); }

const UiThread& ui_thread() {
  if (!on_ui_thread()) {
    std::fprintf(stderr, "internal error: state of the UI thread reached from another thread\n");
    std::abort();
  }
  static const UiThread token;
  return token;
}

void post_ui(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, heap, nullptr);
}

}  // namespace platform::gtk
