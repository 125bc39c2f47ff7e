/*
 * Checks spawn_thread: join returns the callable's value, also with 8 MiB passed as a second
 * argument, or an error carrying the text the callable threw. Moving one handle over another
 * leaves the replaced thread running rather than ending the process.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace {

TEST(Thread, JoinGivesTheResultOrReportsAThrow) {
  auto ok = platform::spawn_thread<int>([] { return 5; });
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->join().value(), 5);

  auto big = platform::spawn_thread<int>([] { return 6; }, 8 * 1024 * 1024);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->join().value(), 6);

  auto bad = platform::spawn_thread<void>([] { throw std::runtime_error("setup broke"); });
  ASSERT_TRUE(bad);
  auto r = bad->join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "setup broke");
}

TEST(Thread, AssigningOverAHandleLetsItsThreadRunOn) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto first = platform::spawn_thread<int>([gate] { gate.wait(); return 1; });
  auto second = platform::spawn_thread<int>([] { return 2; });
  ASSERT_TRUE(first && second);
  *first = std::move(*second);  // must not terminate the process
  // The gate opens only after the move, so the replaced thread is surely still blocked when its
  // handle is overwritten.
  release.set_value();
  EXPECT_EQ(first->join().value(), 2);
}

}  // namespace
