#pragma once
// The async runtime: detached tasks on worker threads, blocking jobs on a blocking pool awaited through a handle
// or followed by a continuation. This is the one way to run work on another thread besides a thread of its own
// (thread.h).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/settle.h"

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

std::string join_error_text(std::uint64_t task_id, std::exception_ptr failure);

// Threads that a page can make the shell start are bounded: a flood of calls queues instead of starting a thread
// each (tens of thousands of threads froze the window and kept their memory). Tasks only read arguments and hand
// their waiting part on, so a few workers serve them; blocking jobs wait for the user or a child process, so the
// blocking pool is larger, and work beyond it waits in its queue. Together they stay far below the 64 threads the
// process may have beside GTK's and WebKit's.
inline constexpr std::size_t kMaxTaskThreads = 4;
inline constexpr std::size_t kMaxBlockingThreads = 24;
// A worker without work for this long ends, so the thread count returns to its level after a burst.
inline constexpr std::chrono::milliseconds kIdleWorkerLife{5'000};

// Threads of a bounded pool, started on demand, each ending after kIdleWorkerLife without work. Threads are
// detached: a job may wait on a dialog when the process ends, and the process ends through exit() without
// waiting for them.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_life = kIdleWorkerLife);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the job on a worker, or queues it while every worker is busy.
  void submit(std::function<void()> job);
  // Workers alive now (busy or idle).
  std::size_t threads() const;

 private:
  struct Shared;
  static void work(const std::shared_ptr<Shared>& s);
  std::shared_ptr<Shared> shared_;
};

class TaskPool {
 public:
  TaskPool(std::size_t max_task_threads = kMaxTaskThreads, std::size_t max_blocking_threads = kMaxBlockingThreads,
           std::chrono::milliseconds idle_life = kIdleWorkerLife)
      : tasks_(max_task_threads, idle_life), blocking_(max_blocking_threads, idle_life) {}
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Start a detached task; callable from any thread. An exception ends only that task.
  void spawn_task(std::function<void()> task);

  // Runs the job on the blocking pool; the handle's join waits for its value.
  template <class T>
  BlockingHandle<T> run_blocking(std::function<T()> job) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto id = next_id_.fetch_add(1) + 1;
    blocking_.submit([promise, id, job = std::move(job)]() mutable {
      settle(*promise, job, [id](std::exception_ptr e) { report_failed_task(id, e); });
    });
    return BlockingHandle<T>(std::move(future), id);
  }

  // Runs the job on the blocking pool, then the continuation with its outcome on the same thread: a task that
  // only waits for the job need not hold a thread of its own meanwhile. The continuation must not throw.
  template <class T>
  void run_blocking_then(std::function<T()> job, std::function<void(std::expected<T, JoinError>)> then) {
    auto id = next_id_.fetch_add(1) + 1;
    blocking_.submit([id, job = std::move(job), then = std::move(then)]() mutable {
      then(outcome_of<T, JoinError>(job, [id](std::exception_ptr failure) {
        report_failed_task(id, failure);
        return JoinError{join_error_text(id, failure)};
      }));
    });
  }

  std::size_t task_threads() const { return tasks_.threads(); }
  std::size_t blocking_threads() const { return blocking_.threads(); }

 private:
  std::atomic<std::uint64_t> next_id_{0};
  WorkerPool tasks_;
  WorkerPool blocking_;
};

template <class T>
std::expected<T, JoinError> BlockingHandle<T>::join() {
  return outcome_of<T, JoinError>([this] { return future_.get(); },
                                  [this](std::exception_ptr failure) { return JoinError{join_error_text(id_, failure)}; });
}

}  // namespace platform
