#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ParallelRunner.h"

namespace {

// RunInParallel runs every item once, whatever the count and the threads, and returns only
// when all have run.
TEST(RunInParallel, RunsEveryItemOnce) {
  for (const int threads : {0, 1, 2, 3, 16})
    for (const int count : {1, 2, 5, 64, 1000}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      RunInParallel(count, threads, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1)
            << "item " << i << " of " << count << ", " << threads << " threads";
    }
}

// An item that throws: the exception reaches the caller once all items are done, and the next
// call runs as usual.
TEST(RunInParallel, AFailingItemReachesTheCaller) {
  for (const int threads : {1, 4}) {
    std::atomic<int> ran{0};
    EXPECT_THROW(RunInParallel(100, threads,
                               [&](int i) {
                                 ++ran;
                                 if (i == 37) throw std::runtime_error("item 37");
                               }),
                 std::runtime_error);
    EXPECT_GE(ran.load(), 38);
    std::atomic<int> after{0};
    RunInParallel(50, threads, [&](int) { ++after; });
    EXPECT_EQ(after.load(), 50);
  }
}

// Calls within an item, and from two threads at once, each run all their own items.
TEST(RunInParallel, NestedAndSimultaneousCallsFinish) {
  std::atomic<int> inner{0};
  RunInParallel(8, 4, [&](int) { RunInParallel(10, 3, [&](int) { ++inner; }); });
  EXPECT_EQ(inner.load(), 80);

  std::atomic<int> sums[2] = {0, 0};
  std::thread other([&] {
    for (int call = 0; call < 200; ++call) RunInParallel(20, 3, [&](int i) { sums[1] += i; });
  });
  for (int call = 0; call < 200; ++call) RunInParallel(20, 3, [&](int i) { sums[0] += i; });
  other.join();
  EXPECT_EQ(sums[0].load(), 200 * 190);
  EXPECT_EQ(sums[1].load(), 200 * 190);
}

}  // namespace
