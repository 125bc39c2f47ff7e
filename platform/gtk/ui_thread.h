#pragma once
// The UI thread: the thread that runs the GTK main loop. Other threads reach GTK only by posting to it.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace platform::gtk {

// Called once, by the thread that will run the main loop, before anything is posted.
void mark_ui_thread();
bool on_ui_thread();

// Proof of running on the UI thread. State only that thread may touch is reached through methods that take
// one, and the only way to one is ui_thread(), which refuses every other thread.
class UiThread {
 public:
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

 private:
  UiThread() = default;
  friend const UiThread& ui_thread();
};

// The UI thread's token. Asked for on another thread it ends the process: that is a fault in the code, and
// going on would race on state no lock guards.
const UiThread& ui_thread();

// Queues `fn` on the main loop (g_idle_add: g_main_context_invoke would run it on the caller while the
// loop is not running yet). Runs once the loop runs; dropped unrun when the process ends first.
void post_ui(std::function<void()> fn);

// Runs `fn` on the UI thread and gives its result: directly when called there, else posted and awaited.
template <class F>
auto call_on_ui(F&& fn) -> std::invoke_result_t<F&> {
  using T = std::invoke_result_t<F&>;
  if (on_ui_thread()) return fn();
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  post_ui([done, &fn] {
    if constexpr (std::is_void_v<T>) {
      fn();
      done->set_value();
    } else {
      done->set_value(fn());
    }
  });
  return result.get();
}

}  // namespace platform::gtk
