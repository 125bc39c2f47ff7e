/*
 * Eight threads race on one cell's get_or_init; the initializer must run just once and every
 * thread must get its value, 42.
 */
#include "platform/once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Once, InitRunsOnceForConcurrentReaders) {
  platform::OnceCell<int> cell;
  std::atomic<int> runs{0};
  std::vector<std::thread> readers;
  std::vector<int> seen(8);
  for (int i = 0; i < 8; ++i)
    readers.emplace_back([&, i] { seen[i] = cell.get_or_init([&] { runs++; return 42; }); });
  for (auto& t : readers) t.join();
  EXPECT_EQ(runs, 1);
  for (int v : seen) EXPECT_EQ(v, 42);
}

}  // namespace
