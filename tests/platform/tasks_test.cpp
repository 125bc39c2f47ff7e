#include "platform/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "tests/fakes/eventually.h"


namespace {

TEST(Tasks, RunBlockingGivesTheValue) {
  platform::TaskPool pool;
  auto h = pool.run_blocking<std::string>([] { return std::string("picked"); });
  auto r = h.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "picked");
  auto v = pool.run_blocking<void>([] {});
  EXPECT_TRUE(v.join());
}

TEST(Tasks, JoinErrorTexts) {
  platform::TaskPool pool;
  auto thrown = pool.run_blocking<int>([]() -> int { throw std::runtime_error("no dialog"); }).join();
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(std::regex_match(thrown.error().text, std::regex("task [0-9]+ panicked with message \"no dialog\"")))
      << thrown.error().text;

  auto odd = pool.run_blocking<int>([]() -> int { throw 42; }).join();
  ASSERT_FALSE(odd);
  EXPECT_TRUE(std::regex_match(odd.error().text, std::regex("task [0-9]+ panicked"))) << odd.error().text;

  // A job dropped without running: its promise is broken.
  std::future<int> f;
  {
    std::promise<int> p;
    f = p.get_future();
  }
  auto cancelled = platform::BlockingHandle<int>(std::move(f), 7).join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text, "task 7 was cancelled");
}

TEST(Tasks, ManyBlockingJobsRunAtOnce) {
  // Each job waits until all have started: this only ends when the pool runs them side by side.
  platform::TaskPool pool;
  constexpr int n = 8;
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  std::vector<platform::BlockingHandle<int>> handles;
  for (int i = 0; i < n; ++i) {
    handles.push_back(pool.run_blocking<int>([&, i] {
      std::unique_lock l(m);
      started++;
      cv.notify_all();
      cv.wait(l, [&] { return started == n; });
      return i;
    }));
  }
  for (int i = 0; i < n; ++i) EXPECT_EQ(handles[i].join().value(), i);
}

TEST(Tasks, SpawnTaskRunsAndAThrowingTaskEndsAlone) {
  platform::TaskPool pool;
  std::promise<void> done;
  pool.spawn_task([] { throw std::runtime_error("ends alone"); });
  pool.spawn_task([&] { done.set_value(); });
  done.get_future().get();
}

}  // namespace

namespace {

// A gate that jobs wait at until the test opens it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void wait() {
    std::unique_lock l(m);
    waiting++;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  void wait_for_waiting(int n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return waiting >= n; });
  }
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

using fakes::eventually;

TEST(Tasks, BlockingWorkBeyondTheBoundQueuesAndAllOfItRuns) {
  // Tasks and blocking jobs have bounds of their own: a task waiting for its job never keeps that job from a thread.
  struct Case {
    const char* name;
    std::size_t task_threads, blocking_threads;
    int jobs;
  } cases[] = {{"one of each", 1, 1, 20}, {"a few", 2, 3, 200}};
  for (const auto& c : cases) {
    platform::TaskPool pool(c.task_threads, c.blocking_threads, std::chrono::milliseconds(100));
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < c.jobs; ++i) {
      pool.spawn_task([&] {
        (void)pool.run_blocking<void>([&] { gate.wait(); }).join();
        done++;
      });
    }
    // As many jobs as the bound allows wait at the gate; the rest queue without a thread.
    gate.wait_for_waiting(static_cast<int>(std::min(c.task_threads, c.blocking_threads)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(pool.task_threads(), c.task_threads) << c.name;
    EXPECT_LE(pool.blocking_threads(), c.blocking_threads) << c.name;
    EXPECT_EQ(done.load(), 0) << c.name;
    gate.release();
    EXPECT_TRUE(eventually([&] { return done.load() == c.jobs; })) << c.name;
    // Idle workers end, so the thread count returns to where it was.
    EXPECT_TRUE(eventually([&] { return pool.task_threads() == 0 && pool.blocking_threads() == 0; })) << c.name;
  }
}

TEST(Tasks, AContinuationRunsAfterItsJobWithTheOutcome) {
  platform::TaskPool pool(1, 2);
  std::promise<std::expected<int, platform::JoinError>> value, failed;
  pool.run_blocking_then<int>([] { return 7; }, [&](std::expected<int, platform::JoinError> r) { value.set_value(r); });
  pool.run_blocking_then<int>([]() -> int { throw std::runtime_error("gone"); },
                              [&](std::expected<int, platform::JoinError> r) { failed.set_value(r); });
  EXPECT_EQ(value.get_future().get(), 7);
  auto f = failed.get_future().get();
  ASSERT_FALSE(f);
  EXPECT_TRUE(std::regex_match(f.error().text, std::regex("task [0-9]+ panicked with message \"gone\""))) << f.error().text;
}

TEST(Tasks, ContinuationsFreeTheTaskThreads) {
  // One task thread serves many calls whose jobs all wait at once.
  platform::TaskPool pool(1, 8);
  Gate gate;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i)
    pool.spawn_task([&] { pool.run_blocking_then<void>([&] { gate.wait(); }, [&](auto) { answered++; }); });
  gate.wait_for_waiting(8);
  gate.release();
  EXPECT_TRUE(eventually([&] { return answered.load() == 8; }));
}

// Sets its promise when the last copy of the job holding it is dropped, after the job has run.
struct SignalOnDrop {
  std::promise<void> dropped;
  ~SignalOnDrop() { dropped.set_value(); }
};

// Callers often drop a failed job's result: every failure leaves one line on standard error.
TEST(Tasks, AFailedJobWritesOneLineToStandardError) {
  platform::TaskPool pool;
  struct Case {
    const char* name;
    std::function<void(platform::TaskPool&, std::shared_ptr<SignalOnDrop>)> run;
    const char* line;
  };
  const Case cases[] = {
      {"a task",
       [](platform::TaskPool& p, std::shared_ptr<SignalOnDrop> signal) {
         p.spawn_task([signal = std::move(signal)] { throw std::runtime_error("no folder\nsecond line"); });
       },
       "task [0-9]+ panicked with message \"no folder second line\"\n"},
      {"a blocking job",
       [](platform::TaskPool& p, std::shared_ptr<SignalOnDrop> signal) {
         (void)p.run_blocking<int>([signal = std::move(signal)]() -> int { throw 7; }).join();
       },
       "task [0-9]+ panicked\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto signal = std::make_shared<SignalOnDrop>();
    auto dropped = signal->dropped.get_future();
    testing::internal::CaptureStderr();
    c.run(pool, std::move(signal));
    dropped.wait();
    const auto written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(written, std::regex(c.line))) << written;
  }
}

}  // namespace
