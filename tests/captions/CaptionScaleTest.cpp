// The caption effects on canvases other than 800 x 600 and 1024 x 768: frames counted on the
// 1024 x 768 grid (the same paces on every canvas), lengths and text sizes scaled onto the canvas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "captions/CaptionTestSupport.h"
#include "captions/Captions.h"

namespace starsail {
namespace {

using test::CaptionFixture;
using test::kCaption;

// A smooth picture given at pixel centres in canvas proportions: the box filter of a canvas twice
// the size gives the smaller one within a level.
void PaintSmooth(Surface& s)
{
    const int W = s.Width(), H = s.Height();
    for (int y = 0; y < H; ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < W; ++x) {
            const double u = (x + 0.5) / W, v = (y + 0.5) / H;
            row[x] = ToPixel(Rgb(int(40 + 120 * u), int(60 + 100 * v), int(90 + 60 * (1 - u))));
        }
    }
    s.Touch();
}

// The caption surfaces of a show on a W x H canvas, the caption font at `points` as 1024 x 768
// shows it. Unscaled: the surfaces as they are, the formulas as they stand.
struct CanvasCaption : CaptionFixture {
    CanvasCaption(int W, int H, int points, bool scaled = true, int layers = 4) : CaptionFixture(W, H, layers, points)
    {
        if (scaled) {
            cx.canvas = CanvasScale{W, H};
            for (Surface* s : {&V, &C, &S}) s->SetFontSize(CaptionPoints(points, cx.canvas));
        }
        PaintSmooth(V);
        bare = V.Image().copy();
    }
    QImage bare;
};

struct Recorded {
    std::vector<int> paces;
    std::vector<QImage> frames;  // V at the wanted paces, then V at the end
    int64_t ticks = 0;
};

Recorded RunEffect(CanvasCaption& f, int code, int variant, const std::vector<int>& wanted,
                   const QString& text = kCaption)
{
    Recorded r;
    {
        test::PaceProbe probe(f.ctx.time, f.V, wanted);
        f.Run(code, text, variant);
        r.paces = probe.paces;
        for (int w : wanted)
            if (probe.frames.count(w)) r.frames.push_back(probe.frames.at(w));
    }
    r.frames.push_back(f.V.Image().copy());
    for (int p : r.paces) r.ticks += p;
    return r;
}

struct Effect {
    int code, variant;
};
std::vector<Effect> AllEffects()
{
    std::vector<Effect> all;
    for (const EffectRow& row : EffectTable())
        for (int v = 0; v < VariantCount(row.variant); ++v) all.push_back({row.code, v});
    return all;
}

// Each channel the mean of its 2 x 2 block, rounded.
QImage BoxHalf(const QImage& big)
{
    QImage out(big.width() / 2, big.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const QRgb p = big.pixel(2 * x + i, 2 * y + j);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
                }
            out.setPixel(x, y, qRgb((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4));
        }
    return out;
}

// What a frame holds beyond its bare picture, each pixel weighed by how far it stands from it
// (the channels' distances in units of 255; up to 8 a step is the box filter's rounding): the ink's
// mass, centre and spread across and down.
struct Ink {
    double mass = 0, cx = 0, cy = 0, sx = 0, sy = 0;
};
Ink InkOf(const QImage& frame, const QImage& bare)
{
    Ink ink;
    double mx = 0, my = 0, mxx = 0, myy = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* f = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(bare.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const int d[3] = {std::abs(qRed(f[x]) - qRed(b[x])), std::abs(qGreen(f[x]) - qGreen(b[x])),
                              std::abs(qBlue(f[x]) - qBlue(b[x]))};
            if (std::max({d[0], d[1], d[2]}) <= 8) continue;
            const double w = (d[0] + d[1] + d[2]) / 255.0;
            ink.mass += w, mx += w * x, my += w * y, mxx += w * x * x, myy += w * y * y;
        }
    }
    if (ink.mass > 0) {
        ink.cx = mx / ink.mass, ink.cy = my / ink.mass;
        ink.sx = std::sqrt(std::max(0.0, mxx / ink.mass - ink.cx * ink.cx));
        ink.sy = std::sqrt(std::max(0.0, myy / ink.mass - ink.cy * ink.cy));
    }
    return ink;
}

// A frame of the small canvas against the box-filtered frame of the large one: the same ink mass
// within a fifth, its centre and spread within `pixels` (a spread also within a tenth). Less than
// 8 inked pixels' worth on both (a font of a pixel or two) is a speck on both.
::testing::AssertionResult Matches(const QImage& small, const QImage& bareSmall, const QImage& halved,
                                   const QImage& bareHalved, double pixels)
{
    const Ink a = InkOf(small, bareSmall), b = InkOf(halved, bareHalved);
    if (a.mass < 8 && b.mass < 8) return ::testing::AssertionSuccess();
    const bool mass = std::abs(a.mass - b.mass) <= 0.2 * std::max(a.mass, b.mass);
    const bool centre = std::abs(a.cx - b.cx) <= pixels && std::abs(a.cy - b.cy) <= pixels;
    auto spreadNear = [&](double p, double q) { return std::abs(p - q) <= std::max(pixels, 0.1 * std::max(p, q)); };
    if (mass && centre && spreadNear(a.sx, b.sx) && spreadNear(a.sy, b.sy)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mass " << a.mass << " against " << b.mass << ", centre (" << a.cx << ", "
                                         << a.cy << ") against (" << b.cx << ", " << b.cy << "), spread (" << a.sx
                                         << ", " << a.sy << ") against (" << b.sx << ", " << b.sy << ")";
}

}  // namespace

// A canvas twice the size shows the same caption frame for frame: the same paces, and its frames
// box-filtered by two match the smaller canvas's at the same paces. The bound is what text
// rasterisation allows. Qt hints each size to its own pixel grid (a glyph of 32 pixels is not two
// glyphs of 16: stems land up to a pixel apart, and a pixel-by-pixel difference tells nothing), so
// the frames are compared by their ink: its mass within a fifth, its centre and spread within 1.5
// pixels of the smaller canvas. Each canvas rounds a position to whole pixels (half a pixel of the
// small one, a quarter from the large one) and the line's ascent up to a whole pixel (up to one
// more); the stretch may be 2 pixels off, its rounded spacings adding up along the line.
TEST(CaptionScale, TwiceTheCanvasIsTheSameCaptionFrameForFrame)
{
    constexpr int W = 256, H = 192, points = 48;
    for (const Effect& e : AllEffects()) {
        SCOPED_TRACE("code " + std::to_string(e.code) + " variant " + std::to_string(e.variant));
        CanvasCaption count(W, H, points);
        const int n = int(RunEffect(count, e.code, e.variant, {}).paces.size());
        ASSERT_GT(n, 10);
        std::vector<int> wanted;
        for (int k = 1; k <= 5; ++k) wanted.push_back(n * k / 6);
        wanted.push_back(n - 1);
        CanvasCaption small(W, H, points), big(2 * W, 2 * H, points);
        const Recorded a = RunEffect(small, e.code, e.variant, wanted);
        const Recorded b = RunEffect(big, e.code, e.variant, wanted);
        ASSERT_EQ(a.paces, b.paces);
        ASSERT_EQ(a.frames.size(), wanted.size() + 1);
        ASSERT_EQ(b.frames.size(), wanted.size() + 1);
        const QImage bareHalved = BoxHalf(big.bare);
        const double pixels = e.code == 2 ? 2 : 1.5;
        for (size_t i = 0; i < a.frames.size(); ++i)
            EXPECT_TRUE(Matches(a.frames[i], small.bare, BoxHalf(b.frames[i]), bareHalved, pixels))
                << (i < wanted.size() ? "pace " + std::to_string(wanted[i]) : std::string("the end"));
    }
}

// Every effect and variant takes the time it takes on 1024 x 768 on a canvas of any size and shape:
// the same paces (so the same at every pace factor), within the tenth the show allows.
TEST(CaptionScale, EveryEffectTakesItsTimeOnEveryCanvas)
{
    constexpr int points = 24;
    for (const Effect& e : AllEffects()) {
        SCOPED_TRACE("code " + std::to_string(e.code) + " variant " + std::to_string(e.variant));
        CanvasCaption reference(1024, 768, points);
        const Recorded designed = RunEffect(reference, e.code, e.variant, {});
        ASSERT_GT(designed.ticks, 0);
        for (auto [W, H] : {std::pair{320, 180}, {192, 256}, {640, 200}}) {
            CanvasCaption f(W, H, points);
            const Recorded r = RunEffect(f, e.code, e.variant, {});
            EXPECT_NEAR(double(r.ticks) / double(designed.ticks), 1.0, 0.1) << W << " x " << H;
            EXPECT_NEAR(double(r.paces.size()) / double(designed.paces.size()), 1.0, 0.1) << W << " x " << H;
        }
    }
}

// On 800 x 600 the show's canvas keeps every formula as it stands: the same paces and frames as
// surfaces that are scaled by nothing.
TEST(CaptionScale, ReferenceCanvasDrawsAsTheFormulasStand)
{
    for (const Effect& e : AllEffects()) {
        SCOPED_TRACE("code " + std::to_string(e.code) + " variant " + std::to_string(e.variant));
        CanvasCaption plain(800, 600, 24, false), show(800, 600, 24, true);
        ASSERT_EQ(show.cx.canvas.width, 800);
        const std::vector<int> wanted{40};
        const Recorded b = RunEffect(show, e.code, e.variant, wanted);
        const Recorded c = RunEffect(plain, e.code, e.variant, wanted);
        EXPECT_EQ(b.paces, c.paces);
        ASSERT_EQ(b.frames.size(), 2u);
        ASSERT_EQ(c.frames.size(), 2u);
        for (size_t i = 0; i < b.frames.size(); ++i) EXPECT_EQ(test::CountDifferent(b.frames[i], c.frames[i]), 0);
    }
}

// The caption's ink is as tall, against the screen, on a 4K screen as on 1024 x 768: 2160 / 768
// = 2.81 times the pixels, shadow included. And it is drawn in a font of that size: the edges of a
// glyph rendered large stay about a pixel wide while its strokes grow, where a small rendering
// stretched would keep its share of half-covered pixels.
TEST(CaptionScale, InkHeightFollowsTheCanvasHeight)
{
    struct Ink {
        int height = 0;
        double edgeShare = 0;  // half-covered pixels among the inked ones
    };
    auto finalInk = [](int W, int H, int layers) {
        CanvasCaption f(W, H, 24, true, layers);
        f.V.SetBackColor(Rgb(20, 40, 90));
        const QImage bare = f.V.Image().copy();
        f.Run(4, kCaption, 0);  // gathers into the final place
        const QImage& img = f.V.Image();
        int top = H, bottom = -1, inked = 0, edges = 0;
        for (int y = 0; y < H; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(bare.constScanLine(y));
            for (int x = 0; x < W; ++x) {
                const int d = std::abs(qRed(row[x]) - qRed(b[x]));  // of 235 from the background to white
                if (d <= 24) continue;
                top = std::min(top, y), bottom = y;
                ++inked;
                edges += d < 210;
            }
        }
        return Ink{bottom - top + 1, inked ? double(edges) / inked : 0};
    };
    const Ink small = finalInk(1024, 768, 4), large = finalInk(3840, 2160, 4);
    ASSERT_GT(small.height, 10);
    EXPECT_NEAR(double(large.height) / small.height, 2160.0 / 768, 0.05 * 2160.0 / 768)
        << small.height << " and " << large.height << " rows";
    const Ink plainSmall = finalInk(1024, 768, 1), plainLarge = finalInk(3840, 2160, 1);
    EXPECT_LT(plainLarge.edgeShare, 0.6 * plainSmall.edgeShare) << plainSmall.edgeShare << " " << plainLarge.edgeShare;
}

// A bold caption is as bold on a large screen: Qt leaves out the emboldening of a face without a
// bold style from 64 pixels up, so the layers draw such glyphs widened themselves. The bold line
// holds as much more ink than the regular one at 90 pixels as at 40.
TEST(CaptionScale, BoldStaysBoldAtEverySize)
{
    auto inkMass = [](double points, bool bold) {
        CaptionFixture f(1400, 200, 1, 12, bold);
        f.V.SetBackColor(0);
        const QImage bare = f.V.Image().copy();
        f.V.SetFontSize(points);
        DrawLayeredText(f.cx, f.V, 10, 10, 1, kCaption);
        return InkOf(f.V.Image(), bare).mass;
    };
    const double small = inkMass(30, true) / inkMass(30, false), large = inkMass(67.5, true) / inkMass(67.5, false);
    EXPECT_GT(small, 1.3);
    EXPECT_NEAR(large, small, 0.1 * small);
}

}  // namespace starsail
