#pragma once
// The async runtime: detached tasks on worker threads, blocking jobs on a blocking pool awaited through a handle.
// This is the one way to run work on another thread besides a thread of its own (thread.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The runtime's description of a failed job: "task {} panicked with message \"{}\"", "task {} panicked",
// or "task {} was cancelled".
struct JoinError {
  std::string text;
};

// Writes a failed job's join error text to standard error as one line: callers often drop a failed job's
// result, and it must leave a trace.
void report_failed_task(std::uint64_t task_id, std::exception_ptr failure);

template <class T>
class BlockingHandle {
 public:
  BlockingHandle(std::future<T> f, std::uint64_t id) : future_(std::move(f)), id_(id) {}
  std::expected<T, JoinError> join();

 private:
  std::future<T> future_;
  std::uint64_t id_;
};

// Threads grow on demand so that any number of tasks and blocking jobs (dialogs, pickers) run at once;
// idle threads are reused. Threads are detached: a job may wait on a dialog when the process ends, and the
// process ends through exit() without waiting for them.
class TaskPool {
 public:
  TaskPool() = default;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Start a detached task; callable from any thread. An exception ends only that task.
  void spawn_task(std::function<void()> task);

  template <class T>
  BlockingHandle<T> run_blocking(std::function<T()> job) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto id = next_id_.fetch_add(1) + 1;
    submit([promise, id, job = std::move(job)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          job();
          promise->set_value();
        } else {
          promise->set_value(job());
        }
      } catch (...) {
        report_failed_task(id, std::current_exception());
        promise->set_exception(std::current_exception());
      }
    });
    return BlockingHandle<T>(std::move(future), id);
  }

 private:
  void submit(std::function<void()> job);
  struct Shared;
  std::shared_ptr<Shared> shared();

  std::atomic<std::uint64_t> next_id_{0};
  std::mutex mutex_;
  std::shared_ptr<Shared> shared_;
};

std::string join_error_text(std::uint64_t task_id, std::exception_ptr failure);

template <class T>
std::expected<T, JoinError> BlockingHandle<T>::join() {
  try {
    if constexpr (std::is_void_v<T>) {
      future_.get();
      return {};
    } else {
      return future_.get();
    }
  } catch (...) {
    return std::unexpected(JoinError{join_error_text(id_, std::current_exception())});
  }
}

}  // namespace platform
