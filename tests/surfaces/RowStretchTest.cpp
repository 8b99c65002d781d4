// The stretch of a picture that arrives row by row draws exactly what StretchPixels draws of the
// whole picture.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "surfaces/PixelBuffer.h"
#include "surfaces/Surface.h"

namespace starsail {
namespace {

PixelBuffer Noise(int w, int h, uint32_t seed)
{
    PixelBuffer buf;
    buf.Size(w, h);
    for (uint8_t& b : buf.bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return buf;
}

// Every row of buf, top first, pushed from a copy that ends right after it (plus the byte the
// stretch may read past the last pixel).
void PushRows(RowStretch& stretch, const PixelBuffer& buf)
{
    std::vector<uint8_t> row(size_t(buf.Width()) * 3 + 1, 0xEE);
    for (int y = 0; y < buf.Height(); ++y) {
        std::memcpy(row.data(), buf.RowFromTop(y), size_t(buf.Width()) * 3);
        stretch.Push(row.data());
    }
}

TEST(RowStretch, DrawsWhatTheWholeStretchDraws)
{
    struct Case {
        const char* name;
        int srcW, srcH, x, y, w, h;
        int dw = 64, dh = 48;
    } cases[] = {
        {"shrink", 97, 61, 3, 2, 40, 25},
        {"enlarge", 13, 7, 1, 1, 50, 31},
        {"wider-and-shorter", 20, 40, 0, 5, 55, 12},
        {"one-to-one", 31, 17, 4, 4, 31, 17},
        {"one-pixel-source", 1, 1, 2, 2, 9, 5},
        {"one-row-source", 33, 1, 0, 0, 60, 3},
        {"clipped-on-every-side", 80, 50, -7, -5, 76, 62},
        {"outside", 10, 10, 70, 0, 10, 10},
        {"many-parts", 1500, 1001, 10, 10, 571, 383, 600, 400},  // large enough to be shared out to threads
    };
    for (const Case& c : cases) {
        const PixelBuffer buf = Noise(c.srcW, c.srcH, uint32_t(c.srcW * 31 + c.srcH));
        const int dw = c.dw, dh = c.dh;
        Surface whole("whole", dw, dh), rows("rows", dw, dh);
        whole.SetBackColor(Rgb(10, 200, 30));
        rows.SetBackColor(Rgb(10, 200, 30));
        StretchPixels(whole, c.x, c.y, c.w, c.h, buf, 0, 0, c.srcW, c.srcH);
        RowStretch stretch(rows, c.x, c.y, c.w, c.h, c.srcW, c.srcH);
        PushRows(stretch, buf);
        EXPECT_FALSE(stretch.WantsMore()) << c.name;
        EXPECT_EQ(stretch.Pushed(), c.srcH) << c.name;
        EXPECT_TRUE(rows.Image() == whole.Image()) << c.name;
    }
}

// A shrink needs no row below the last one its bottom output reads; a decode that fails on the
// way leaves what a black picture draws, whatever had arrived.
TEST(RowStretch, StopsWantingRowsAndBlackensLikeABlackPicture)
{
    Surface rows("rows", 40, 30), whole("whole", 40, 30);
    rows.SetBackColor(Rgb(1, 2, 3));
    whole.SetBackColor(Rgb(1, 2, 3));
    const PixelBuffer buf = Noise(50, 100, 7);
    {
        RowStretch clipped(rows, 0, 0, 20, 40, 50, 100);  // the lower quarter lies below the surface
        std::vector<uint8_t> row(50 * 3 + 1);
        int pushed = 0;
        while (clipped.WantsMore()) {
            std::memcpy(row.data(), buf.RowFromTop(pushed++), 50 * 3);
            clipped.Push(row.data());
        }
        EXPECT_EQ(pushed, 75);
        StretchPixels(whole, 0, 0, 20, 40, buf, 0, 0, 50, 100);
        EXPECT_TRUE(rows.Image() == whole.Image());
    }
    RowStretch failed(rows, 5, 3, 30, 20, 50, 100);
    std::vector<uint8_t> row(50 * 3 + 1);
    for (int y = 0; y < 40; ++y) {
        std::memcpy(row.data(), buf.RowFromTop(y), 50 * 3);
        failed.Push(row.data());
    }
    failed.Blacken();
    PixelBuffer black;
    black.Size(50, 100);
    StretchPixels(whole, 5, 3, 30, 20, black, 0, 0, 50, 100);
    EXPECT_TRUE(rows.Image() == whole.Image());
    EXPECT_EQ(rows.GetPixel(5, 3), Rgb(0, 0, 0));
}

}  // namespace
}  // namespace starsail
