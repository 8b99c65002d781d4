// The raster operations at screen size: a whole-screen constant-alpha blend, a whole-screen copy,
// 160,000 copies of 2x2 blocks (a W/2 x W/2 grid of one-pixel-ish blocks), a mirrored stretch and the
// smooth stretch of a pixel buffer. Each should take only a few milliseconds at 1920x1080.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>

#include "surfaces/PixelBuffer.h"
#include "surfaces/Surface.h"

using namespace starsail;

namespace {
// Calls f runs times and returns the middle time of the sorted list, so one slow run doesn't move
// the result. With 5 runs that is index 2; an even count gives the upper of the two middle times.
// runs must be at least 1.
template <class F>
double MedianMs(F&& f, int runs = 5)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first. The final 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int W = 1920, H = 1080;
    Surface dst("dst", W, H), src("src", W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            dst.Row(y)[x] = ToPixel(Rgb(x, y, 40));
            src.Row(y)[x] = ToPixel(Rgb(y, x, 200));
        }
    PixelBuffer buf;
    // Filled once out here, so the stretch timings below leave out the cost of reading the
    // surface.
    ReadSurfacePixels(src, buf);
    int alpha = 0;
    std::printf("| operation at %dx%d | median ms |\n|---|---|\n", W, H);
    // alpha grows with each run, so the five blends use 37, 74, 111, 148 and 185, and none is
    // fully clear or fully opaque.
    std::printf("| whole-screen blend | %.2f |\n",
                MedianMs([&] { dst.Blend(0, 0, W, H, src, 0, 0, (alpha += 37) & 255); }));
    std::printf("| whole-screen copy | %.2f |\n", MedianMs([&] { dst.Copy(0, 0, W, H, src, 0, 0); }));
    std::printf("| 160,000 copies of 2x2 blocks, in random order | %.2f |\n", MedianMs([&] {
                    for (int i = 0; i < 160000; ++i) {
                        // The product reaches about 1.7e10, hence the 64-bit arithmetic. i = 1
                        // gives x = 239 * 2 = 478 and y = 509 * 2 = 1018.
                        int x = int((int64_t(i) * 7919) % (W / 2)) * 2, y = int((int64_t(i) * 104729) % (H / 2)) * 2;
                        dst.Copy(x, y, 2, 2, src, x, y);
                    }
                }));
    std::printf("| 160,000 copies of 2x2 blocks, in grid order | %.2f |\n", MedianMs([&] {
                    for (int i = 0; i < 160000; ++i) {
                        // 400 blocks to a row and 400 rows fill the top left 800x800; i = 401
                        // lands at (2, 2).
                        int x = (i % 400) * 2, y = (i / 400) * 2;
                        dst.Copy(x, y, 2, 2, src, x, y);
                    }
                }));
    std::printf("| mirrored whole-screen stretch | %.2f |\n",
                MedianMs([&] { dst.StretchCopy(0, 0, W, H, src, 0, H - 1, W, -H); }));
    std::printf("| smooth buffer stretch to 3/4 size | %.2f |\n",
                MedianMs([&] { StretchPixels(dst, 240, 135, W * 3 / 4, H * 3 / 4, buf, 0, 0, W, H); }));
    std::printf("| smooth buffer stretch 1:1 | %.2f |\n",
                MedianMs([&] { StretchPixels(dst, 0, 0, W, H, buf, 0, 0, W, H); }));
    return 0;
}
