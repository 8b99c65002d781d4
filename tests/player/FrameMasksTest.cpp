// The mask strips against the frame table, and what ApplyFrame leaves on the canvas.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunError.h"
#include "player/FrameMasks.h"
#include "support/Synthetic.h"

namespace starsail {
namespace {

ReferenceSet Sets(bool large) { return large ? LargeReferenceSet() : SmallReferenceSet(); }

// The value at a real position between pixel centres of one row, interpolated from its neighbours.
double ValueAtX(int style, double centreX, int y, int canvasW, int canvasH)
{
    const double px = centreX - 0.5;
    const int x0 = int(std::floor(px));
    const double f = px - x0;
    return FrameMaskValue(style, x0, y, canvasW, canvasH) * (1 - f) +
           FrameMaskValue(style, x0 + 1, y, canvasW, canvasH) * f;
}

TEST(FrameMasks, EdgeRampsFollowTheTable)
{
    struct Case {
        int style, x, y, value;
    } cases[] = {
        {1, 0, 40, 11},   {1, 4, 50, 77},   {1, 10, 30, 231}, {1, 30, 30, 255}, {1, 4, 4, 23},  // 77 * 77 / 255
        {2, 0, 60, 7},    {2, 16, 50, 159}, {2, 32, 40, 255}, {2, 50, 40, 255}, {3, 0, 50, 68},
        {3, 14, 60, 199}, {3, 30, 50, 255}, {3, 0, 0, 18},  // 68 * 68 / 255
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FrameMaskValue(c.style, c.x, c.y, 800, 600), c.value, 1)
            << c.style << " (" << c.x << ", " << c.y << ")";
    // Between the samples the ramp is interpolated: t = 5 lies between 77 and 136.
    EXPECT_NEAR(FrameMaskValue(1, 5, 40, 800, 600), (77 + 136) / 2, 2);
}

TEST(FrameMasks, OvalsAndDiamondPassTheListedLevels)
{
    struct Level {
        int style;
        double a, b;  // semi-axes (ovals, from the frame centre) or intercepts (diamond, from the corner)
        int value;
    } levels[] = {
        {4, 101.3, 76.3, 26}, {4, 96.7, 71.8, 128}, {4, 92.6, 67.6, 230},  {5, 94.2, 69.2, 26},
        {5, 86.8, 61.9, 128}, {5, 80.2, 55.3, 230}, {6, 102.8, 78.0, 26},  {6, 93.6, 68.8, 128},
        {6, 84.4, 59.6, 230}, {7, 95.8, 71.9, 40},  {7, 103.1, 77.2, 137}, {7, 112.8, 84.6, 235},
    };
    for (bool large : {false, true}) {
        const ReferenceSet r = Sets(large);
        const double k = large ? 1.28 : 1.0;
        for (const Level& l : levels) {
            int checked = 0;
            for (int y = 0; y < r.tileH; y += 7) {
                const double cy = (y + 0.5) / k;  // on the 100 x 75 drawing
                double cx;
                if (l.style == 7) {
                    cx = l.a * (1 - cy / l.b);
                } else {
                    const double dy = 75.0 - cy;
                    if (dy >= l.b) continue;
                    cx = 100.0 - l.a * std::sqrt(1 - (dy / l.b) * (dy / l.b));
                }
                const double X = cx * k;
                if (X < 1.0 || X > r.tileW - 1.0) continue;
                EXPECT_NEAR(ValueAtX(l.style, X, y, r.refW, r.refH), l.value, 4)
                    << "style " << l.style << " level " << l.value << " row " << y << (large ? " large" : "");
                ++checked;
            }
            EXPECT_GT(checked, 3) << "style " << l.style << " level " << l.value;
        }
    }
}

// The tiles of other canvases too: monotonic, and white where the frame does not read them.
TEST(FrameMasks, StripsAreMonotonicGreyAndWhereUnreadWhite)
{
    PlayerSurfaces ps;
    DrawFrameMasks(ps);
    for (const ReferenceSet& r : {SmallReferenceSet(), LargeReferenceSet(), CanvasSet(1920, 1080),
                                  CanvasSet(1080, 1920), CanvasSet(2560, 1080)}) {
        SCOPED_TRACE(std::to_string(r.refW) + " x " + std::to_string(r.refH));
        const Surface* strip = r.strip == ReferenceSet::Strip::Large   ? &ps.PMask256
                               : r.strip == ReferenceSet::Strip::Small ? &ps.PMask
                                                                       : nullptr;
        if (strip) {
            ASSERT_EQ(strip->Width(), 7 * r.tileW);
            ASSERT_EQ(strip->Height(), r.tileH);
        }
        for (int style = 1; style <= 7; ++style) {
            std::vector<int> tile(size_t(r.tileW * r.tileH));
            for (int y = 0; y < r.tileH; ++y)
                for (int x = 0; x < r.tileW; ++x) {
                    const int v = FrameMaskValue(style, x, y, r.refW, r.refH);
                    tile[size_t(y * r.tileW + x)] = v;
                    if (strip) {
                        const Colour c = strip->GetPixel((style - 1) * r.tileW + x, y);
                        ASSERT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c));
                        ASSERT_EQ(RedOf(c), v);
                    }
                    // Opacity grows towards the frame centre (the tile's bottom-right corner).
                    if (x > 0) {
                        ASSERT_GE(v, tile[size_t(y * r.tileW + x - 1)]) << style << " " << x << " " << y;
                    }
                    if (y > 0) {
                        ASSERT_GE(v, tile[size_t((y - 1) * r.tileW + x)]) << style << " " << x << " " << y;
                    }
                    if (x >= r.A - 1 && y >= r.B) {
                        ASSERT_GE(v, 228) << style << " " << x << " " << y;
                    }
                }
        }
        // Corners outside the shapes: the ovals show only background, the diamond keeps 19.
        for (int style : {4, 5, 6}) EXPECT_EQ(FrameMaskValue(style, 0, 0, r.refW, r.refH), 0);
        EXPECT_NEAR(FrameMaskValue(7, 5, 5, r.refW, r.refH), 19, 1);
        for (int style = 1; style <= 7; ++style)
            EXPECT_EQ(FrameMaskValue(style, r.tileW - 1, r.tileH - 1, r.refW, r.refH), 255);
    }
    // The soft edges keep one width on all four sides: on a wide canvas the left edge ramps as the top one does.
    for (int t = 0; t < 60; t += 3)
        EXPECT_EQ(FrameMaskValue(2, t, 100, 1920, 1080), FrameMaskValue(2, 200, t, 1920, 1080)) << t;
}

// White picture over a black background: every canvas pixel shows the opacity it kept. Canvases
// of other shapes get tiles of their own; an odd half (1366 / 2) leaves the middle column to the left.
TEST(ApplyFrame, BlocksFollowTheMirroredTile)
{
    for (const ReferenceSet& r : {SmallReferenceSet(), LargeReferenceSet(), CanvasSet(1920, 1080), CanvasSet(1366, 768),
                                  CanvasSet(1080, 1920), CanvasSet(1282, 1022)}) {
        SaverContext ctx(true);
        PlayerSurfaces ps;
        for (int style : {2, 4, 7}) {
            ps.P4.Resize(r.refW, r.refH);
            ps.P4.SetBackColor(Rgb(0, 0, 0));
            ps.PicTmp.Resize(r.refW, r.refH);
            ps.PicTmp.SetBackColor(Rgb(255, 255, 255));
            int eventPasses = 0;
            ctx.time.letEventsRun = [&] { ++eventPasses; };
            ApplyFrame(ctx, ps, style, r);
            EXPECT_EQ(eventPasses, r.tileW + r.tileH);  // after each column read and each row of cells blended
            std::vector<int> tile(size_t(r.tileW * r.tileH));
            for (int j = 0; j < r.tileH; ++j)
                for (int i = 0; i < r.tileW; ++i)
                    tile[size_t(j * r.tileW + i)] = FrameMaskValue(style, i, j, r.refW, r.refH);
            const int midX = r.refW - r.refW / 2, midY = r.refH - r.refH / 2;
            int mismatches = 0;
            for (int y = 0; y < r.refH; ++y)
                for (int x = 0; x < r.refW; ++x) {
                    const int qx = x < midX ? x : r.refW - 1 - x;
                    const int qy = y < midY ? y : r.refH - 1 - y;
                    const int i = qx / 4, j = qy / 4;
                    const int expected = (i >= r.A - 1 && j >= r.B) ? 255 : tile[size_t(j * r.tileW + i)];
                    mismatches += ps.PicTmp.GetPixel(x, y) != Rgb(expected, expected, expected);
                }
            EXPECT_EQ(mismatches, 0) << "style " << style << " on " << r.refW << " x " << r.refH;
            EXPECT_EQ(ps.P4.GetPixel(10, 10), Rgb(0, 0, 0));
        }
    }
}

TEST(ApplyFrame, OvalCornersShowTheBackgroundAndTheDiamondKeeps19)
{
    SaverContext ctx(true);
    PlayerSurfaces ps;
    const ReferenceSet r = SmallReferenceSet();
    ps.P4.Resize(800, 600);
    ps.PicTmp.Resize(800, 600);

    test::FillCoordinates(ps.P4, 0);
    test::FillCoordinates(ps.PicTmp, 255);
    ApplyFrame(ctx, ps, 4, r);
    for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {30, 20}})
        EXPECT_TRUE(test::IsFrom(ps.PicTmp, x, y, 0)) << x << "," << y;
    for (auto [x, y] : {std::pair{400, 300}, {200, 300}, {400, 80}})
        EXPECT_TRUE(test::IsFrom(ps.PicTmp, x, y, 255)) << x << "," << y;

    test::FillCoordinates(ps.PicTmp, 255);
    ApplyFrame(ctx, ps, 7, r);
    for (auto [x, y] : {std::pair{0, 0}, {100, 75}, {700, 525}, {790, 10}}) {
        const Colour c = ps.PicTmp.GetPixel(x, y);
        EXPECT_EQ(RedOf(c), x & 255);
        EXPECT_EQ(GreenOf(c), y & 255);
        EXPECT_NEAR(BlueOf(c), 19, 1) << x << "," << y;
    }
    EXPECT_TRUE(test::IsFrom(ps.PicTmp, 400, 300, 255));
    // The diamond's points are the middles of the canvas edges; its sides run corner to corner of
    // each quarter (the rising diagonal of the tile), between the rim's lines of 40 and 137.
    for (auto [x, y] : {std::pair{398, 1}, {1, 298}, {200, 150}, {600, 450}}) {
        const int blue = BlueOf(ps.PicTmp.GetPixel(x, y));
        EXPECT_GT(blue, 40) << x << "," << y;
        EXPECT_LT(blue, 137) << x << "," << y;
    }
}

TEST(ApplyFrame, EdgeOnTheBackgroundLeavesACentredPictureAlone)
{
    SaverContext ctx(true);
    PlayerSurfaces ps;
    ps.P4.Resize(800, 600);
    ps.P4.SetBackColor(Rgb(20, 40, 60));
    ps.PicTmp.Resize(800, 600);
    ps.PicTmp.SetBackColor(Rgb(20, 40, 60));
    Surface picture("picture", 400, 300);
    test::FillCoordinates(picture, 255);
    ps.PicTmp.Copy(200, 150, 400, 300, picture, 0, 0);
    const QImage before = ps.PicTmp.Image().copy();
    ApplyFrame(ctx, ps, 1, SmallReferenceSet());
    EXPECT_EQ(ps.PicTmp.Image(), before);

    // The same edge on a picture that fills the canvas does change it.
    test::FillCoordinates(ps.PicTmp, 255);
    ApplyFrame(ctx, ps, 1, SmallReferenceSet());
    EXPECT_FALSE(test::IsFrom(ps.PicTmp, 0, 0, 255));
    EXPECT_TRUE(test::IsFrom(ps.PicTmp, 100, 100, 255));
}

TEST(ApplyFrame, StylesOutsideTheStripAreErrors)
{
    SaverContext ctx(true);
    PlayerSurfaces ps;
    ps.P4.Resize(800, 600);
    ps.PicTmp.Resize(800, 600);
    for (int f : {8, 0, -3, 1 << 30}) EXPECT_THROW(ApplyFrame(ctx, ps, f, SmallReferenceSet()), RunError) << f;
}

}  // namespace
}  // namespace starsail
