#include "platform/tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <stdexcept>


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
