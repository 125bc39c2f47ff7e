#include "platform/tasks.h"

#include <exception>
#include <future>

namespace platform {

struct TaskPool::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  std::size_t idle = 0;
};

std::shared_ptr<TaskPool::Shared> TaskPool::shared() {
  std::lock_guard l(mutex_);
  if (!shared_) shared_ = std::make_shared<Shared>();
  return shared_;
}

void TaskPool::spawn_task(std::function<void()> task) {
  submit([task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // A failed task ends alone; nobody awaits it.
    }
  });
}

void TaskPool::submit(std::function<void()> job) {
  auto s = shared();
  std::unique_lock l(s->m);
  s->jobs.push_back(std::move(job));
  if (s->idle > 0) {
    s->cv.notify_one();
    return;
  }
  l.unlock();
  // No idle worker: grow. Workers are detached (see the class comment) and hold the shared queue alive.
  std::thread([s] {
    std::unique_lock lk(s->m);
    for (;;) {
      while (s->jobs.empty()) {
        s->idle++;
        s->cv.wait(lk);
        s->idle--;
      }
      auto next = std::move(s->jobs.front());
      s->jobs.pop_front();
      lk.unlock();
      next();
      lk.lock();
    }
  }).detach();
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

}  // namespace platform
