// Row bands on the shared worker pool.
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "surfaces/Parallel.h"

namespace starsail {
namespace {

// While the pool serves a long job of another thread (a composition on a worker), a caller does its
// own work at once, every item exactly once, instead of waiting for that job to end.
TEST(ParallelBands, ACallerDoesNotWaitForAnotherThreadsJob)
{
    if (ParallelWorkers() < 2) GTEST_SKIP() << "one core: nothing runs in parallel";
    std::atomic<bool> release{false}, started{false};
    std::thread other([&] {
        ParallelBands(
            64, 1,
            [&](int, int) {
                started = true;
                while (!release) std::this_thread::yield();
            },
            2);
    });
    while (!started) std::this_thread::yield();

    std::vector<int> seen(1000, 0);
    auto mine = std::async(std::launch::async, [&] {
        ParallelBands(int(seen.size()), 10, [&](int b, int e) {
            for (int i = b; i < e; ++i) ++seen[size_t(i)];
        });
    });
    const bool done = mine.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release = true;
    other.join();
    mine.wait();
    EXPECT_TRUE(done) << "the second caller waited for the first one's job";
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "item " << i;
}

}  // namespace
}  // namespace starsail
