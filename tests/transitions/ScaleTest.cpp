// The same show on every canvas: a canvas twice the grid's size shows, at every presentation, the
// grid's frame at twice the size; every variant keeps the 1024 x 768 paces on other canvases.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "show/SaverContext.h"
#include "surfaces/Stage.h"
#include "transitions/Catalogue.h"
#include "transitions/Grid.h"

namespace starsail {
namespace {

// The grid of these tests: small enough to draw every step, large enough for every formula (the
// scroll blocks' 200 cells across are one pixel wide).
constexpr int kW = 256, kH = 192;

// A picture with a ramp in red and green and the picture's marker in blue, scaled by whole pixels.
void FillRamp(Surface& s, int factor, int marker)
{
    for (int y = 0; y < s.Height(); ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < s.Width(); ++x) row[x] = ToPixel(Rgb(x / factor, (y / factor) & 255, marker));
    }
    s.Touch();
}

// The player's surfaces at factor times the grid, and what the screen shows at each presentation.
struct Canvas {
    explicit Canvas(int factor)
        : dst("PicDst", kW * factor, kH * factor),
          src("PicSource", kW * factor, kH * factor),
          tmp("PicTmp", kW * factor, kH * factor),
          p4("P4", kW * factor, kH * factor)
    {
        stage.Resize(kW * factor, kH * factor);
        for (Surface* s : {&p4, &tmp, &src, &dst}) stage.Add(*s);
        FillRamp(dst, factor, 40);
        FillRamp(src, factor, 220);
    }

    // Runs the row's routine for the variant with the grid's arguments, presenting every frameTicks
    // of show time (steps no presentation sees are left out, as in the player); onScreen gets each
    // presentation, the last one after the routine.
    void Run(const StyleRow& row, int variant, int64_t frameTicks, const std::function<void(const QImage&)>& onScreen)
    {
        GridScope scope(kW, kH);
        TimeBase& tb = ctx.time;
        int64_t last = -frameTicks;
        tb.letEventsRun = [&] {
            if (!tb.presentHeld && tb.NowTicks() - last >= frameTicks) {
                onScreen(stage.Compose());
                last = tb.NowTicks();
            }
        };
        tb.presentDueWithin = [&](int64_t ticks) { return tb.NowTicks() + ticks - last >= frameTicks; };
        const StyleArgs a = row.args(StyleCall{kW, kH, VariantsFor(row.variant, variant), false});
        StyleSurfaces ss{dst, src, tmp, p4};
        row.routines[size_t(a.routine)].call(tb, ss, a);
        tb.letEventsRun = nullptr;
        tb.presentDueWithin = nullptr;
        onScreen(stage.Compose());
    }

    SaverContext ctx{true};
    Stage stage;
    Surface dst, src, tmp, p4;
};

// The picture box-filtered by two, each channel rounded.
QImage Halved(const QImage& big)
{
    QImage out(big.width() / 2, big.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* r0 = reinterpret_cast<const uint32_t*>(big.constScanLine(2 * y));
        const auto* r1 = reinterpret_cast<const uint32_t*>(big.constScanLine(2 * y + 1));
        auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            uint32_t p = 0xFF000000u;
            for (int shift : {0, 8, 16}) {
                const uint32_t sum = ((r0[2 * x] >> shift) & 255) + ((r0[2 * x + 1] >> shift) & 255) +
                                     ((r1[2 * x] >> shift) & 255) + ((r1[2 * x + 1] >> shift) & 255);
                p |= ((sum + 2) / 4) << shift;
            }
            o[x] = p;
        }
    }
    return out;
}

struct Difference {
    int largest = 0;   // of a channel
    double share = 0;  // of the pixels that differ at all
    double mean = 0;   // channel difference over all channels
};

Difference Compare(const QImage& a, const QImage& b)
{
    Difference d;
    int64_t differing = 0, total = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            int most = 0;
            for (int shift : {0, 8, 16}) {
                const int c = std::abs(int((ra[x] >> shift) & 255) - int((rb[x] >> shift) & 255));
                most = std::max(most, c);
                total += c;
            }
            d.largest = std::max(d.largest, most);
            differing += most > 0;
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.share = double(differing) / pixels;
    d.mean = double(total) / (3 * pixels);
    return d;
}

// Every style and variant: the canvas of twice the size shows the grid's frames at twice the size.
// Copies, moves, mirrors and blends of whole pixels scale exactly. Three styles resample: the scale
// and the zooms stretch the picture smoothly (at twice the size the filter meets other neighbours:
// a level on a ramp), and the laser's rays, twice as wide, have round ends and slants of their own
// pixels: along their edges a box mixes the ray's colour with the ramp beside it (a few levels on
// a sixth of the pixels, a tenth of a level on average).
TEST(ScaledCanvas, TwiceTheSizeShowsTheSameFrames)
{
    const auto& rows = StyleCatalogue();
    for (const StyleRow& row : rows) {
        const bool resamples = row.code == 29 || row.code == 30;
        const bool rays = row.code == 15;
        for (int v = 0; v < VariantCount(row.variant); ++v) {
            SCOPED_TRACE("code " + std::to_string(row.code) + " variant " + std::to_string(v));
            // About two dozen presentations over the variant's paces.
            Canvas counting(1);
            counting.Run(row, v, int64_t(1) << 40, [](const QImage&) {});
            const int64_t frameTicks = std::max<int64_t>(1, counting.ctx.time.paceTicksTotal / 24);
            std::vector<QImage> small;
            Canvas(1).Run(row, v, frameTicks, [&](const QImage& f) { small.push_back(f); });
            size_t k = 0;
            Difference worst;
            Canvas(2).Run(row, v, frameTicks, [&](const QImage& f) {
                if (k < small.size()) {
                    const Difference d = Compare(Halved(f), small[k]);
                    worst.largest = std::max(worst.largest, d.largest);
                    worst.share = std::max(worst.share, d.share);
                    worst.mean = std::max(worst.mean, d.mean);
                }
                ++k;
            });
            ASSERT_EQ(k, small.size()) << "presentations";
            ASSERT_GE(small.size(), 3u);
            if (resamples) {
                EXPECT_LE(worst.mean, 0.5);
                EXPECT_LE(worst.largest, 2);
            } else if (rays) {
                EXPECT_LE(worst.mean, 0.2);
                EXPECT_LE(worst.largest, 12);
            } else {
                EXPECT_EQ(worst.largest, 0) << "in " << worst.share * 100 << " % of the pixels";
            }
        }
    }
}

// The frames a presentation shows must also differ from one another: the comparison above would
// hold for a routine that draws nothing.
TEST(ScaledCanvas, TheComparedFramesShowTheTransition)
{
    const StyleRow& blocks = StyleCatalogue()[0];
    std::vector<QImage> frames;
    Canvas(2).Run(blocks, 0, 2000, [&](const QImage& f) { frames.push_back(Halved(f)); });
    ASSERT_GE(frames.size(), 3u);
    const Difference begun = Compare(frames.front(), frames[frames.size() / 2]);
    EXPECT_GT(begun.share, 0.2);
    EXPECT_LT(begun.share, 0.8);
    // Blocks of the grid's 8 x 6 pixels are 16 x 12 on the canvas: no box straddles two blocks.
    const QImage& mid = frames[frames.size() / 2];
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int blue = BlueOf(FromPixel(reinterpret_cast<const uint32_t*>(mid.constScanLine(y))[x]));
            ASSERT_TRUE(blue == 40 || blue == 220) << x << ", " << y;
        }
}

// On any canvas but the reference ones a variant takes the paces of 1024 x 768, whatever the shape.
TEST(ScaledCanvas, EveryVariantKeepsThePacesOf1024x768)
{
    struct Size {
        int W, H;
    };
    const Size others[] = {{160, 90}, {96, 128}};  // wide, and upright
    auto paces = [](const StyleRow& row, int v, int W, int H) {
        SaverContext ctx{true};
        Surface dst("PicDst", W, H), src("PicSource", W, H), tmp("PicTmp", W, H), p4("P4", W, H);
        Stage stage;
        stage.Resize(W, H);
        for (Surface* s : {&p4, &tmp, &src, &dst}) stage.Add(*s);
        src.SetBackColor(Rgb(1, 2, 3));
        // Only the last step of each run is drawn: the paces are what is compared.
        ctx.time.presentDueWithin = [](int64_t) { return false; };
        StyleSurfaces ss{dst, src, tmp, p4};
        RunStyle(ctx.time, row.code, ss, StyleCall{W, H, VariantsFor(row.variant, v), false});
        return ctx.time.paceTicksTotal;
    };
    for (const StyleRow& row : StyleCatalogue()) {
        for (int v = 0; v < VariantCount(row.variant); ++v) {
            const int64_t reference = paces(row, v, 1024, 768);
            ASSERT_GT(reference, 0) << "code " << row.code;
            for (const Size& s : others) {
                const int64_t got = paces(row, v, s.W, s.H);
                EXPECT_NEAR(double(got) / double(reference), 1.0, 0.1)
                    << "code " << row.code << " variant " << v << " at " << s.W << " x " << s.H;
            }
        }
    }
}

// The player on another canvas passes the grid's numbers; the preview and the reference canvases
// pass their own.
TEST(ScaledCanvas, ArgumentsComeFromTheGrid)
{
    const StyleRow& blocks = StyleCatalogue()[0];
    EXPECT_EQ(blocks.describe(StyleCall{3840, 2160, Variants{0, 0, 0}, false}), "(2, 128, 128)");
    EXPECT_EQ(blocks.describe(StyleCall{3840, 2160, Variants{1, 0, 0}, false}), "(1, 512, 512)");
    EXPECT_EQ(blocks.describe(StyleCall{800, 600, Variants{0, 0, 0}, false}), "(2, 100, 100)");
    EXPECT_EQ(blocks.describe(StyleCall{1024, 768, Variants{1, 0, 0}, false}), "(1, 512, 512)");
    EXPECT_EQ(blocks.describe(StyleCall{3840, 2160, Variants{1, 0, 0}, true}), "(1, 3840, 3840)");
}

// Scaled edges meet: neighbouring rectangles of the grid share their pixel edge, the grid covers
// the canvas exactly, and a mirrored span covers the pixels of its columns.
TEST(ScaledCanvas, GridEdgesMeetAndCoverTheCanvas)
{
    Surface canvas("PicDst", 3840, 2160);
    GridScope scope(kGridWidth, kGridHeight);
    const Grid g = GridOf(canvas);
    ASSERT_TRUE(g.scaled);
    EXPECT_EQ(g.X(0), 0);
    EXPECT_EQ(g.X(1024), 3840);
    EXPECT_EQ(g.Y(768), 2160);
    for (int x = -20; x < 1100; ++x) {
        const int64_t step = g.X(x + 1) - g.X(x);
        ASSERT_TRUE(step == 3 || step == 4) << x;  // 3.75 pixels a column, never a gap
    }
    EXPECT_EQ(g.X(-1), -4);  // left of the canvas as to the right
    // A mirrored band of 8 columns ending at column 99 covers the pixels of columns 92..99.
    const auto [origin, extent] = g.SpanX(99, -8);
    EXPECT_EQ(origin, g.X(100) - 1);
    EXPECT_EQ(origin + extent + 1, g.X(92));
    Surface reference("PicDst", 1024, 768);
    EXPECT_FALSE(GridOf(reference).scaled);  // the grid's own size draws as it is
}

}  // namespace
}  // namespace starsail
