// Row bands on the shared worker pool, and the rules they hold for the surfaces they write.
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "surfaces/Parallel.h"
#include "surfaces/Surface.h"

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

// A band that throws ends its job: the exception reaches the caller, and the pool is whole for the
// next job, which covers every item once (a dead job or a wrong count would hang or skip items).
TEST(ParallelBands, AThrowingBandReachesTheCallerAndThePoolGoesOn)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ran{0};
        EXPECT_THROW(ParallelBands(64, 1,
                                   [&](int b, int) {
                                       ++ran;
                                       if (b == 32) throw std::runtime_error("band 32");
                                   }),
                     std::runtime_error);
        EXPECT_GE(ran.load(), 1);
        EXPECT_FALSE(InsideParallelBand()) << "the caller is left marked as inside a band";

        std::vector<std::atomic<int>> seen(4096);
        ParallelBands(int(seen.size()), 16, [&](int b, int e) {
            for (int i = b; i < e; ++i) ++seen[size_t(i)];
        });
        for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "round " << round << " item " << i;
    }
}

// Bands that share out again run their parts themselves: each inner item once, no deadlock, and
// the inner body knows it is inside a band.
TEST(ParallelBands, NestedBandsRunEveryItemOnce)
{
    constexpr int kOuter = 64, kInner = 256;
    std::vector<std::atomic<int>> seen(size_t(kOuter) * kInner);
    std::atomic<bool> outside{false};
    ParallelBands(kOuter, 1, [&](int b, int e) {
        for (int o = b; o < e; ++o)
            ParallelBands(kInner, 8, [&](int ib, int ie) {
                if (!InsideParallelBand()) outside = true;
                for (int i = ib; i < ie; ++i) ++seen[size_t(o) * kInner + size_t(i)];
            });
    });
    EXPECT_FALSE(outside);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
}

// A shared copy-on-write surface written row by row in bands: without a detach on the calling
// thread, the writable Row refuses (on every machine, one core or many) instead of copying the
// shared pixels on a worker; after Detach the bands draw, and the surface it shares with keeps its
// pixels.
TEST(ParallelBands, ASharedSurfaceIsDetachedBeforeItsBands)
{
    Surface original("original", 64, 512), copy("copy", 64, 512);
    original.SetPixel(3, 3, Rgb(1, 2, 3));  // gives it pixels
    copy.ShareCopy(original);
    ASSERT_EQ(copy.PixelMemory(), original.PixelMemory());
    auto paint = [&](int b, int e) {
        for (int y = b; y < e; ++y) copy.Row(y)[0] = ToPixel(Rgb(200, 0, 0));
    };
    EXPECT_THROW(ParallelBands(512, 1, paint), std::logic_error);
    EXPECT_EQ(copy.PixelMemory(), original.PixelMemory()) << "a band detached the shared surface";

    copy.Detach();
    EXPECT_NE(copy.PixelMemory(), original.PixelMemory());
    ParallelBands(512, 1, paint);
    for (int y = 0; y < 512; ++y) {
        ASSERT_EQ(copy.GetPixel(0, y), Rgb(200, 0, 0)) << "row " << y;
        ASSERT_EQ(original.GetPixel(0, y), Rgb(0, 0, 0)) << "row " << y;
    }
    EXPECT_EQ(copy.GetPixel(3, 3), Rgb(1, 2, 3));

    // A blank surface would allocate inside the band: refused the same way, until it is detached.
    Surface blank("blank", 8, 64);
    EXPECT_THROW(ParallelBands(64, 1, [&](int b, int) { blank.Row(b)[0] = 0; }), std::logic_error);
    EXPECT_TRUE(blank.Blank());
}

// Const reads never allocate: a blank surface stays blank, every row it gives is one row of its
// colour, its image is null (a stride of 0 keeps base + y * stride on that row), and a copy of its
// pixels is the way to a picture of it. Several threads read it at once.
TEST(SurfaceReads, ConstReadsOfABlankSurfaceNeverAllocate)
{
    Surface s("s", 4, 300);
    s.SetBackColor(Rgb(10, 20, 30));
    const Surface& c = s;
    std::atomic<int> wrong{0};
    ParallelBands(300, 1, [&](int b, int e) {
        for (int y = b; y < e; ++y)
            for (int x = 0; x < 4; ++x) wrong += c.Row(y)[x] != ToPixel(Rgb(10, 20, 30));
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(c.Image().isNull());
    EXPECT_EQ(c.Image().bytesPerLine(), 0);
    EXPECT_TRUE(s.Blank());
    const QImage copy = c.CopyPixels();
    ASSERT_EQ(copy.size(), QSize(4, 300));
    EXPECT_EQ(copy.pixel(3, 299), ToPixel(Rgb(10, 20, 30)));
    EXPECT_TRUE(s.Blank());

    // The row follows the surface's size and colour.
    s.Resize(9, 2);
    s.SetBackColor(Rgb(1, 2, 3));
    EXPECT_EQ(c.Row(1)[8], ToPixel(Rgb(1, 2, 3)));
}

}  // namespace
}  // namespace starsail
