#pragma once
// Threads with results. A thread whose body throws "ended abnormally": its join reports that, never rethrows.
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <expected>

#include "platform/result.h"
#include "platform/settle.h"

namespace platform {

struct ThreadPanic {
  std::string message;  // the exception's text, empty when it carried none
};

inline ThreadPanic panic_of(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return ThreadPanic{e.what()};
  } catch (...) {
    return ThreadPanic{};
  }
}

template <class T>
class JoinHandle {
 public:
  JoinHandle(std::thread t, std::future<T> f) : thread_(std::move(t)), future_(std::move(f)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  // The thread a handle held before being assigned over runs on, as a dropped handle's does.
  JoinHandle& operator=(JoinHandle&& o) noexcept {
    if (this != &o) {
      if (thread_.joinable()) thread_.detach();
      thread_ = std::move(o.thread_);
      future_ = std::move(o.future_);
    }
    return *this;
  }
  // A handle dropped without join lets the thread run on (detached).
  ~JoinHandle() {
    if (thread_.joinable()) thread_.detach();
  }
  std::expected<T, ThreadPanic> join() {
    if (thread_.joinable()) thread_.join();
    return outcome_of<T, ThreadPanic>([this] { return future_.get(); }, panic_of);
  }

 private:
  std::thread thread_;
  std::future<T> future_;
};

// Start a thread running `body`; fails with the operating system's error text.
// `stack_size` 0 keeps the default stack.
template <class T>
Result<JoinHandle<T>> spawn_thread(std::function<T()> body, std::size_t stack_size = 0);

// Start a detached thread; when the operating system refuses, writes
// "failed to spawn thread: <error>" to standard error and ends the process.
void spawn_detached_or_die(std::function<void()> body);

// Low-level start of a thread with an optional stack size (pthread underneath).
Result<std::thread> start_thread(std::function<void()> body, std::size_t stack_size);

template <class T>
Result<JoinHandle<T>> spawn_thread(std::function<T()> body, std::size_t stack_size) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  auto t = start_thread(
      [promise, body = std::move(body)]() mutable { settle(*promise, body); },
      stack_size);
  if (!t) return std::unexpected(t.error());
  return JoinHandle<T>(std::move(*t), std::move(future));
}

}  // namespace platform
