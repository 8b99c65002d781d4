// Blends, stretches and zooms on small surfaces with the manual clock: what the screen shows at
// chosen paces, the pace sums, and the new picture at the end of every variant.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunError.h"
#include "show/SaverContext.h"
#include "support/Synthetic.h"
#include "surfaces/Stage.h"
#include "transitions/Blends.h"
#include "transitions/Catalogue.h"

namespace starsail {
namespace {

using test::FillCoordinates;
using test::IsFrom;
using test::PaceRecorder;

struct Screens {
    Screens(int w, int h) : dst("PicDst", w, h), src("PicSource", w, h), tmp("PicTmp", w, h), p4("P4", 800, 600)
    {
        for (Surface* s : {&p4, &tmp, &src, &dst}) stage.Add(*s);
        FillCoordinates(dst, 0);
        FillCoordinates(src, 255);
    }
    SaverContext ctx{true};
    TimeBase& tb = ctx.time;
    Stage stage;
    Surface dst, src, tmp, p4;
};

Colour PixelOf(const QImage& frame, int x, int y)
{
    return FromPixel(reinterpret_cast<const uint32_t*>(frame.constScanLine(y))[x]);
}
int BlueAt(const QImage& frame, int x, int y) { return BlueOf(PixelOf(frame, x, y)); }
int Mix(int s, int d, int alpha) { return (s * alpha + d * (255 - alpha)) / 255; }

// The roll at a step in the middle: cells behind the band show the new picture, the band shows the
// picture ahead of the edge mirrored about it, and ahead of the edge the old picture remains.
TEST(StyleRoll, BandMirrorsThePictureAheadOfTheEdge)
{
    const int W = 200, H = 150, n = 100;  // the player's n = W / 2: cells of 2 pixels, a band of 60
    for (int v = 0; v < 4; ++v) {
        Screens s(W, H);
        PaceRecorder rec(s.tb, s.dst);
        StyleRoll(s.tb, s.dst, s.src, n, v);
        ASSERT_EQ(int(rec.Frames().size()), v < 2 ? n + 30 : n + 31);
        const int cs = 2, band = 30 * cs;
        // Step 40 for the forward variants (edge at 80), step 100 - 40 for the backward ones.
        const int step = 40, edge = 80;
        const QImage& f = rec.Frames()[size_t(step)];
        const int length = v % 2 == 0 ? W : H;
        const int across = v % 2 == 0 ? H : W;
        for (int a = 0; a < length; ++a) {
            for (int b = 0; b < across; b += 7) {
                auto at = [&](int along) { return v % 2 == 0 ? PixelOf(f, along, b) : PixelOf(f, b, along); };
                auto picture = [&](int along, int marker) {
                    return v % 2 == 0 ? Rgb(along & 255, b & 255, marker) : Rgb(b & 255, along & 255, marker);
                };
                if (v < 2) {
                    if (a <= edge - band + cs - 1) EXPECT_EQ(at(a), picture(a, 255)) << v << " " << a;
                    else if (a <= edge) EXPECT_EQ(at(a), picture(2 * edge - a, 255)) << v << " " << a;
                    else EXPECT_EQ(at(a), picture(a, 0)) << v << " " << a;
                } else {
                    const int x = cs * (n - step);  // the edge moving back from the far side
                    if (a >= x + band) EXPECT_EQ(at(a), picture(a, 255)) << v << " " << a;
                    else if (a >= x) EXPECT_EQ(at(a), picture(2 * x - a, 255)) << v << " " << a;
                    else EXPECT_EQ(at(a), picture(a, 0)) << v << " " << a;
                }
            }
        }
        for (int pace : rec.Paces()) EXPECT_EQ(pace, 20);
    }
}

TEST(StyleRoll, NearTheEdgeTheBandIsOnlyAsWideAsTheRest)
{
    const int W = 200, H = 10;
    Screens s(W, H);
    PaceRecorder rec(s.tb, s.dst);
    StyleRoll(s.tb, s.dst, s.src, 100, 0);
    // Step 80: edge at 160, only 40 columns left ahead of it.
    const QImage& f = rec.Frames()[80];
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x <= 101; ++x) EXPECT_EQ(PixelOf(f, x, y), Rgb(x, y, 255)) << x;
        for (int x = 121; x <= 160; ++x) EXPECT_EQ(PixelOf(f, x, y), Rgb(320 - x, y, 255)) << x;
        for (int x = 161; x < W; ++x) EXPECT_EQ(PixelOf(f, x, y), Rgb(x, y, 0)) << x;
        // Left of the narrow band: what an earlier, wider band left there (edge 158 mirrors 120 to 196).
        EXPECT_EQ(PixelOf(f, 120, y), Rgb(196, y, 255));
    }
}

// Bands of steps no presentation sees are left out; every screen that may be shown is still the one
// of drawing every step, near both edges too.
TEST(StyleRoll, BandsLeftOutAreCoveredByTheNextStepDrawn)
{
    for (auto [w, h] : {std::pair{200, 150}, {201, 97}})
        for (int v = 0; v < 4; ++v) {
            Screens s(w, h);
            const int n = v % 2 == 0 ? w / 2 : h / 2;
            int held = 0;
            EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
                s.tb, s.dst, [&] { FillCoordinates(s.dst, 0); }, [&] { StyleRoll(s.tb, s.dst, s.src, n, v); }, 5,
                &held))
                << w << "x" << h << " variant " << v;
            EXPECT_GT(held, 10) << w << "x" << h << " variant " << v;
        }
}

TEST(StyleFade, BlendsIntoWhatTheScreenShows)
{
    Screens s(16, 8);
    PaceRecorder rec(s.tb, s.dst);
    StyleFade(s.tb, s.dst, s.src);
    ASSERT_EQ(rec.Frames().size(), 74u);
    EXPECT_EQ(s.tb.paceTicksTotal, 183000 + 14 * 20);
    EXPECT_EQ(rec.Paces().front(), 6000);
    EXPECT_EQ(rec.Paces()[59], 100);
    EXPECT_EQ(rec.Paces()[60], 20);
    // The first blend (alpha 0) changes nothing.
    Surface old("old", 16, 8);
    FillCoordinates(old, 0);
    EXPECT_EQ(rec.Frames().front(), old.Image());
    // Blue goes from 0 to 255 by repeated mixing; red and green (equal in both pictures) never move.
    std::vector<int> alphas;
    for (int i = 0; i < 60; ++i) alphas.push_back(i);
    for (int a = 60; a <= 255; a += 15) alphas.push_back(a);
    int blue = 0;
    for (size_t k = 0; k < alphas.size(); ++k) {
        blue = Mix(255, blue, alphas[k]);
        EXPECT_EQ(PixelOf(rec.Frames()[k], 5, 3), Rgb(5, 3, blue)) << "blend " << k;
    }
    EXPECT_EQ(blue, 255);
    EXPECT_EQ(test::CountFrom(s.dst, 255), 16 * 8);
}

TEST(StyleSoftScroll, EveryBandPassesThroughAlphasZeroToSixty)
{
    // n = 200 on 200 pixels: bands of one pixel, 281 steps of 61 blends, then 14 whole blends.
    const int W = 200, H = 200, n = 200;
    for (int v = 0; v < 4; ++v) {
        Screens s(W, H);
        PaceRecorder rec(s.tb, s.dst);
        StyleSoftScroll(s.tb, s.dst, s.src, n, v);
        ASSERT_EQ(rec.Frames().size(), 281u + 14u);
        EXPECT_EQ(s.tb.paceTicksTotal, 295 * 10);
        for (int step : {0, 57, 150, 280}) {
            const QImage& f = rec.Frames()[size_t(step)];
            for (int p = 0; p <= W; ++p) {
                // Band p has had the alphas 0 .. (step - p) / 2, at most 60.
                int blue = 0;
                for (int j = 0; j <= 60 && p + 2 * j <= step; ++j) blue = Mix(255, blue, j);
                int x = 0, y = 0;
                switch (v) {
                case 0: x = p; break;
                case 1: y = p; break;
                case 2: x = W - p; break;
                case 3: y = H - p; break;
                }
                if (x >= W || y >= H) continue;
                EXPECT_EQ(BlueAt(f, x, y), blue) << "v " << v << " step " << step << " band " << p;
            }
        }
        // The last whole-picture blend has alpha 255.
        EXPECT_EQ(test::CountFrom(s.dst, 255), W * H);
    }
}

// Pictures that differ in every channel of every pixel, so that each rounding of each blend shows.
void FillScatter(Surface& s, uint32_t seed)
{
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ seed;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            s.Row(y)[x] = 0xFF000000u | (h & 0xFFFFFFu);
        }
    s.Touch();
}

// Every screen is the one of blending each band with one alpha after another, as the steps say,
// whatever the pictures: the chained shortcut gives each rounding its due.
TEST(StyleSoftScroll, EveryScreenIsThatOfBlendingOneAlphaAfterAnother)
{
    const int W = 90, H = 90, n = 90;  // bands of one pixel, 127 steps: the deepest alpha is reached
    for (int v = 0; v < 4; ++v) {
        Screens s(W, H);
        FillScatter(s.dst, 1);
        FillScatter(s.src, 2);
        Surface expect("expect", W, H);
        expect.CopyAll(s.dst);
        std::vector<QImage> frames;
        s.tb.onPace = [&](int32_t) { frames.push_back(s.dst.Image().copy()); };
        StyleSoftScroll(s.tb, s.dst, s.src, n, v);
        s.tb.onPace = nullptr;
        ASSERT_EQ(frames.size(), 127u + 14u) << v;
        for (int i = 0; i < 127; ++i) {
            for (int j = 0; j <= 60 && i - 2 * j >= 0; ++j) {
                const int p = i - 2 * j;
                switch (v) {
                case 0: expect.Blend(p, 0, 1, H, s.src, p, 0, j); break;
                case 1: expect.Blend(0, p, W, 1, s.src, 0, p, j); break;
                case 2: expect.Blend(W - p, 0, 1, H, s.src, W - p, 0, j); break;
                case 3: expect.Blend(0, H - p, W, 1, s.src, 0, H - p, j); break;
                }
            }
            ASSERT_EQ(frames[size_t(i)], expect.Image()) << "v " << v << " step " << i;
        }
        for (int k = 0; k < 14; ++k) {
            expect.Blend(0, 0, W, H, s.src, 0, 0, 60 + 15 * k);
            ASSERT_EQ(frames[size_t(127 + k)], expect.Image()) << "v " << v << " whole blend " << k;
        }
        EXPECT_EQ(s.dst.Image(), s.src.Image()) << v;
    }
}

// Steps that no presentation sees wait and are drawn together with the next one that may be seen:
// every screen that may be shown, and the end, are those of blending step by step.
TEST(StyleSoftScroll, StepsDrawnTogetherShowWhatStepByStepShows)
{
    for (int v = 0; v < 4; ++v)
        for (int every : {5, 40}) {
            Screens s(91, 67);
            int held = 0;
            EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
                s.tb, s.dst, [&] { FillScatter(s.dst, 3); }, [&] { StyleSoftScroll(s.tb, s.dst, s.src, 20, v); }, every,
                &held))
                << "v " << v << " every " << every;
            EXPECT_GT(held, 20) << "v " << v << " every " << every;
        }
}

TEST(StyleZoomInOut, AdvancesByTheRoundedIncrementsIntoAndOutOfTheCentre)
{
    // n = 200 on 800 x 600: (4, 3) per step, 100 draws in and 99 out.
    Screens s(800, 600);
    std::vector<Colour> topLeft, bottomRight;
    std::vector<int> paces;
    s.tb.onPace = [&](int32_t n) {
        topLeft.push_back(s.dst.GetPixel(0, 0));
        bottomRight.push_back(s.dst.GetPixel(799, 599));
        paces.push_back(n);
    };
    StyleZoomInOut(s.tb, s.dst, s.src, s.tmp, 200);
    s.tb.onPace = nullptr;
    ASSERT_EQ(paces.size(), 99u + 99u);
    for (int p : paces) EXPECT_EQ(p, 300);
    // The corners of the screen show the corners of the source rectangle.
    for (int m = 0; m < 99; ++m) {
        EXPECT_EQ(topLeft[size_t(m)], Rgb(4 * m, 3 * m, 0)) << "in " << m;
        EXPECT_EQ(bottomRight[size_t(m)], Rgb(799 - 4 * m, 599 - 3 * m, 0)) << "in " << m;
    }
    for (int q = 0; q < 99; ++q) {
        const int sx = 396 - 4 * q, sy = 297 - 3 * q;
        EXPECT_EQ(topLeft[size_t(99 + q)], Rgb(sx, sy, 255)) << "out " << q;
        EXPECT_EQ(bottomRight[size_t(99 + q)], Rgb(799 - sx, 599 - sy, 255)) << "out " << q;
    }
}

// The scale and the zooms leave out steps and draw later ones over them: with presentations falling
// due only now and then, every screen that may be shown is the one of drawing every step. Odd sizes
// round the centred rectangles on both sides.
TEST(StyleScale, StepsLeftOutAreCoveredByTheNextStepDrawn)
{
    for (auto [w, h] : {std::pair{80, 60}, {81, 59}})
        for (int v = 0; v < 3; ++v) {
            Screens s(w, h);
            auto routine = [&] {
                if (v < 2) StyleScale(s.tb, s.dst, s.src, s.tmp, v);
                else StyleZoomThroughBlack(s.tb, s.dst, s.src, s.tmp);
            };
            int held = 0;
            EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
                s.tb, s.dst, [&] { FillCoordinates(s.dst, 0); }, routine, 4, &held))
                << w << "x" << h << " routine " << v;
            EXPECT_GT(held, 5) << w << "x" << h << " routine " << v;
        }
}

TEST(StyleZoomInOut, AFractionalIncrementActsAsItsOwnRoundedSum)
{
    // 64 x 48 with n = 64: (1, 0.75) per step, and 0.75 rounded on every step is one pixel, so the
    // vertical offset reaches the centre first: 24 draws in, 23 out.
    Screens s(64, 48);
    std::vector<Colour> topLeft;
    s.tb.onPace = [&](int32_t) { topLeft.push_back(s.dst.GetPixel(0, 0)); };
    StyleZoomInOut(s.tb, s.dst, s.src, s.tmp, 64);
    s.tb.onPace = nullptr;
    ASSERT_EQ(topLeft.size(), 23u + 23u);
    for (int m = 0; m < 23; ++m) EXPECT_EQ(topLeft[size_t(m)], Rgb(m, m, 0)) << "in " << m;
    for (int q = 0; q < 23; ++q) EXPECT_EQ(topLeft[size_t(23 + q)], Rgb(23 - q, 23 - q, 255)) << "out " << q;
}

// The scale and the zooms draw 4:3 rectangles even on a screen of another shape: what lies inside
// the centred rectangle of width o is the stretched picture, outside is the backdrop.
TEST(StyleScale, CentredFourByThreeRectanglesOnATallScreen)
{
    const int W = 64, H = 96;
    const Colour oldColour = Rgb(10, 20, 30), newColour = Rgb(200, 100, 50), black = 0;
    struct Phase {
        bool grow;
        Colour inside, outside;
    };
    struct Case {
        const char* name;
        std::function<void(Screens&)> run;
        std::vector<Phase> phases;
    };
    const std::vector<Case> cases = {
        {"scale out of the centre",
         [](Screens& s) { StyleScale(s.tb, s.dst, s.src, s.tmp, 1); },
         {{true, newColour, oldColour}}},
        {"scale into the centre",
         [](Screens& s) { StyleScale(s.tb, s.dst, s.src, s.tmp, 0); },
         {{false, oldColour, newColour}}},
        {"zoom through black",
         [](Screens& s) { StyleZoomThroughBlack(s.tb, s.dst, s.src, s.tmp); },
         {{false, oldColour, black}, {true, newColour, black}}},
    };
    for (const Case& c : cases) {
        Screens s(W, H);
        s.dst.SetBackColor(oldColour);
        s.src.SetBackColor(newColour);
        PaceRecorder rec(s.tb, s.dst);
        c.run(s);
        ASSERT_EQ(rec.Frames().size(), 17u * c.phases.size()) << c.name;
        EXPECT_EQ(s.tmp.Width(), W);
        EXPECT_EQ(s.tmp.Height(), H);
        size_t frame = 0;
        for (const Phase& phase : c.phases) {
            for (int k = 0; k <= 16; ++k, ++frame) {
                const int o = phase.grow ? 4 * k : W - 4 * k;
                EXPECT_EQ(rec.Paces()[frame], W - o) << c.name;
                // Halves round to even: a rectangle 9 high on 96 lies at nearest(43.5) = 44.
                const int h = o / 4 * 3, left = (W - o) / 2, top = int(std::nearbyint((H - h) / 2.0));
                const QImage& f = rec.Frames()[frame];
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const bool inside = x >= left && x < left + o && y >= top && y < top + h;
                        ASSERT_EQ(PixelOf(f, x, y), inside ? phase.inside : phase.outside)
                            << c.name << " o " << o << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST(StyleScale, ShrinkingPictureIsTheOldScreenSmoothlyReduced)
{
    // A wide screen: the 4:3 rectangle of the full width reaches above and below it.
    Screens s(64, 32);
    PaceRecorder rec(s.tb, s.dst);
    StyleScale(s.tb, s.dst, s.src, s.tmp, 0);
    // o = 32: the old picture halved into (16, 4, 32, 24); its columns average pairs of old ones.
    const QImage& f = rec.Frames()[8];
    for (int x = 16; x < 48; ++x) {
        const int red = RedOf(PixelOf(f, x, 10));
        EXPECT_NEAR(red, 2 * (x - 16) + 0.5, 1.0) << x;
        EXPECT_EQ(BlueOf(PixelOf(f, x, 10)), 0);
    }
    EXPECT_TRUE(IsFrom(s.dst, 0, 0, 255));
    EXPECT_TRUE(IsFrom(s.dst, 15, 10, 255));
    EXPECT_TRUE(IsFrom(s.dst, 20, 3, 255));
}

// A step no presentation sees is left out, and the next one drawn uncovers the lines it left: every
// screen that can be shown is the one of drawing every step.
TEST(StylePagePeel, StepsLeftOutShowWhatEveryStepShows)
{
    for (int v : {0, 1})
        for (int every : {3, 17}) {
            Screens s(53, 41);
            int held = 0;
            EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
                s.tb, s.dst, [&] { FillCoordinates(s.dst, 0); },
                [&] { StylePagePeel(s.tb, s.dst, s.src, s.tmp, s.p4, v); }, every, &held))
                << "v " << v << " every " << every;
            EXPECT_GT(held, 20) << "v " << v << " every " << every;
        }
}

TEST(StylePagePeel, BackOfThePageIsMirroredAndLightened)
{
    auto lighten = [](Colour c) {
        return Rgb(Mix(255, RedOf(c), 100), Mix(255, GreenOf(c), 100), Mix(255, BlueOf(c), 100));
    };
    const int W = 64, H = 48;
    for (int v : {1, 0}) {
        Screens s(W, H);
        PaceRecorder rec(s.tb, s.dst);
        StylePagePeel(s.tb, s.dst, s.src, s.tmp, s.p4, v);
        const int length = v ? H : W;
        ASSERT_EQ(int(rec.Frames().size()), length + 2);
        EXPECT_EQ(rec.Paces().front(), length + 100);
        EXPECT_EQ(rec.Paces().back(), 99);
        const int i = 20;  // the fold after 20 steps
        const QImage& f = rec.Frames()[size_t(i)];
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int a = v ? y : x;
                auto from = [&](int along, int marker) { return v ? Rgb(x, along, marker) : Rgb(along, y, marker); };
                Colour want;
                if (a < i) want = from(a, 255);                              // peeled: the new picture
                else if (a < 2 * i) want = lighten(from(2 * i - 1 - a, 0));  // the back, mirrored at the fold
                else want = from(a, 0);                                      // not yet peeled
                ASSERT_EQ(PixelOf(f, x, y), want) << "v " << v << " at " << x << "," << y;
            }
        // P4 takes the picture's size and is left black.
        EXPECT_EQ(s.p4.Width(), W);
        EXPECT_EQ(s.p4.Height(), H);
        EXPECT_EQ(s.p4.BackColor(), 0u);
        EXPECT_EQ(s.p4.GetPixel(5, 5), 0u);
        EXPECT_EQ(test::CountFrom(s.dst, 255), W * H);
    }
}

TEST(Blends, ZeroAndRunawayCountsAreErrors)
{
    Screens s(32, 24);
    auto number = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const RunError& e) {
            return e.Number();
        }
        return 0;
    };
    EXPECT_EQ(number([&] { StyleRoll(s.tb, s.dst, s.src, 0, 0); }), err::DivisionByZero);
    EXPECT_EQ(number([&] { StyleSoftScroll(s.tb, s.dst, s.src, 0, 3); }), err::DivisionByZero);
    EXPECT_EQ(number([&] { StyleZoomInOut(s.tb, s.dst, s.src, s.tmp, 0); }), err::DivisionByZero);
    // Increments of half a pixel or less (or backwards) never reach the centre.
    EXPECT_EQ(number([&] { StyleZoomInOut(s.tb, s.dst, s.src, s.tmp, 64); }), err::InvalidCall);
    EXPECT_EQ(number([&] { StyleZoomInOut(s.tb, s.dst, s.src, s.tmp, -4); }), err::InvalidCall);
    EXPECT_EQ(s.tb.paceCount, 0);
    // The largest count that still moves: one pixel across every step until the centre.
    EXPECT_EQ(number([&] { StyleZoomInOut(s.tb, s.dst, s.src, s.tmp, 63); }), 0);
    EXPECT_GT(s.tb.paceCount, 0);
}

// Every variant of the family, with the player's and the preview's arguments, ends on the new
// picture once FinishTransition has run, and shows something in between.
TEST(Blends, EveryVariantEndsWithTheNewPicture)
{
    struct Case {
        int code;
        Variants r;
    };
    std::vector<Case> cases;
    for (int16_t r4 = 0; r4 < 4; ++r4) cases.push_back({16, {0, 0, r4}});
    cases.push_back({27, {}});
    for (int16_t r4 = 0; r4 < 4; ++r4) cases.push_back({28, {0, 0, r4}});
    for (int16_t r2 = 0; r2 < 2; ++r2) cases.push_back({29, {r2, 0, 0}});
    for (int16_t r2 = 0; r2 < 2; ++r2) cases.push_back({30, {r2, 0, 0}});
    for (int16_t r2 = 0; r2 < 2; ++r2) cases.push_back({31, {r2, 0, 0}});
    for (bool preview : {false, true}) {
        for (const Case& c : cases) {
            const int W = preview ? 38 : 64, H = preview ? 28 : 48;
            Screens s(W, H);
            StyleSurfaces surfaces{s.dst, s.src, s.tmp, s.p4};
            bool mixed = false;
            s.tb.onPace = [&](int32_t) {
                const int fresh = test::CountFrom(s.dst, 255);
                mixed = mixed || (fresh != W * H && test::CountFrom(s.dst, 0) != W * H);
            };
            RunStyle(s.tb, c.code, surfaces, StyleCall{W, H, c.r, preview});
            s.tb.onPace = nullptr;
            const std::string what = std::to_string(c.code) + " " +
                                     StyleCatalogue()[size_t(c.code)].describe(StyleCall{W, H, c.r, preview}) +
                                     (preview ? " preview" : " player");
            EXPECT_TRUE(mixed) << what;
            FinishTransition(s.tb, s.dst, s.src, s.tmp);
            EXPECT_EQ(test::CountFrom(s.dst, 255), W * H) << what;
        }
    }
}

}  // namespace
}  // namespace starsail
