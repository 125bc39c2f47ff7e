#include "platform/tasks.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>

namespace platform {

struct WorkerPool::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;
  std::size_t workers = 0;
  std::size_t max_workers;
  std::chrono::milliseconds idle_life;
};

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_life)
    : shared_(std::make_shared<Shared>()) {
  shared_->max_workers = max_threads == 0 ? 1 : max_threads;
  shared_->idle_life = idle_life;
}

std::size_t WorkerPool::threads() const {
  std::lock_guard l(shared_->m);
  return shared_->workers;
}

void WorkerPool::submit(std::function<void()> job) {
  auto s = shared_;
  std::unique_lock l(s->m);
  s->jobs.push_back(std::move(job));
  // Every queued job needs an idle worker of its own: a woken worker stays counted as idle until it takes a job,
  // so comparing with the queue length keeps two quick submits from sharing one worker while a third is busy.
  if (s->jobs.size() <= s->idle) {
    s->cv.notify_one();
    return;
  }
  // At the bound the job waits for the next worker that finishes.
  if (s->workers >= s->max_workers) return;
  s->workers++;
  l.unlock();
  // Grow. Workers are detached (see the class comment) and hold the shared queue alive.
  try {
    std::thread([s] { work(s); }).detach();
  } catch (const std::system_error&) {
    // No new thread: the job waits for a busy worker. With no worker at all nothing would ever run it, so the
    // queue is dropped, which cancels its blocking jobs (their handles report "task N was cancelled").
    std::deque<std::function<void()>> dropped;
    l.lock();
    s->workers--;
    if (s->workers == 0) dropped.swap(s->jobs);
    l.unlock();
  }
}

void WorkerPool::work(const std::shared_ptr<Shared>& s) {
  std::unique_lock lk(s->m);
  for (;;) {
    while (s->jobs.empty()) {
      s->idle++;
      bool more = s->cv.wait_for(lk, s->idle_life, [&] { return !s->jobs.empty(); });
      s->idle--;
      if (!more) {
        bool last = --s->workers == 0;
        lk.unlock();
        // A burst's queue and its jobs' memory are freed by now; hand it back to the system.
        if (last) malloc_trim(0);
        return;
      }
    }
    auto next = std::move(s->jobs.front());
    s->jobs.pop_front();
    lk.unlock();
    next();
    next = nullptr;  // the job's captures go before the worker waits again
    lk.lock();
  }
}

void TaskPool::spawn_task(std::function<void()> task) {
  tasks_.submit([task = std::move(task), id = next_id_.fetch_add(1) + 1] {
    try {
      task();
    } catch (...) {
      // A failed task ends alone; nobody awaits it, so its trace is the line on standard error.
      report_failed_task(id, std::current_exception());
    }
  });
}

std::string join_error_text(std::uint64_t id, std::exception_ptr failure) {
  auto n = std::to_string(id);
  try {
    std::rethrow_exception(failure);
  } catch (const std::future_error& e) {
    if (e.code() == std::future_errc::broken_promise) return "task " + n + " was cancelled";
    return "task " + n + " panicked with message \"" + e.what() + "\"";
  } catch (const std::exception& e) {
    return "task " + n + " panicked with message \"" + e.what() + "\"";
  } catch (...) {
    return "task " + n + " panicked";
  }
}

void report_failed_task(std::uint64_t id, std::exception_ptr failure) {
  auto line = join_error_text(id, failure);
  std::ranges::replace(line, '\n', ' ');
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace platform
