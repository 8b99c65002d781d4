// Curve sweeps on small synthetic pictures with the manual clock. Most checks look at what one step
// draws on its own: the probe captures PicDst at every pace and then puts the old picture back.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "player/PlayerSurfaces.h"
#include "show/SaverContext.h"
#include "support/Synthetic.h"
#include "transitions/Catalogue.h"
#include "transitions/Curves.h"

namespace starsail {
namespace {

using test::FillCoordinates;
using test::IsFrom;

constexpr int kOld = 0, kNew = 255;

// One step's drawing: the pixels that left the old picture.
struct Step {
    Step(QImage img, int n) : image(std::move(img)), pace(n), bits(image.constBits()), stride(image.bytesPerLine()) {}
    QImage image;
    int pace;
    const uchar* bits;
    qsizetype stride;
    uint32_t At(int x, int y) const { return reinterpret_cast<const uint32_t*>(bits + y * stride)[x]; }
    bool Changed(int x, int y) const { return At(x, y) != ToPixel(Rgb(x & 255, y & 255, kOld)); }
    bool FromNew(int x, int y) const { return At(x, y) == ToPixel(Rgb(x & 255, y & 255, kNew)); }
    int ChangedCount() const
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += Changed(x, y);
        return n;
    }
};

struct CurveFixture {
    explicit CurveFixture(int w = 64, int h = 48) : dst("PicDst", w, h), src("PicSource", w, h)
    {
        FillCoordinates(dst, kOld);
        FillCoordinates(src, kNew);
    }
    // Runs the routine and hands what each step drew on its own to visit.
    void EachStep(const std::function<void()>& routine, const std::function<void(const Step&)>& visit)
    {
        QImage old = dst.Image().copy();
        ctx.time.onPace = [&](int32_t n) {
            visit(Step{dst.Image(), n});
            dst.Image() = old;  // the old picture back, shared until the next drawing
            dst.Touch();
        };
        routine();
        ctx.time.onPace = nullptr;
    }
    std::vector<Step> Steps(const std::function<void()>& routine)
    {
        std::vector<Step> steps;
        EachStep(routine, [&](const Step& s) { steps.emplace_back(s.image.copy(), s.pace); });
        return steps;
    }
    SaverContext ctx{true};
    Surface dst, src;
};

// Every changed pixel shows the new picture at its own place.
void ExpectOnlyRevealed(const Step& s)
{
    for (int y = 0; y < s.image.height(); ++y)
        for (int x = 0; x < s.image.width(); ++x)
            if (s.Changed(x, y) && !s.FromNew(x, y)) FAIL() << "pixel " << x << "," << y << " from elsewhere";
}

void ExpectOnlyRevealed(const std::vector<Step>& steps)
{
    for (const Step& s : steps) ExpectOnlyRevealed(s);
}

void ExpectChangedExactly(const Step& s, int x0, int y0, int w, int h)
{
    for (int y = 0; y < s.image.height(); ++y)
        for (int x = 0; x < s.image.width(); ++x) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            ASSERT_EQ(s.Changed(x, y), inside) << x << "," << y;
            if (inside) {
                ASSERT_TRUE(s.FromNew(x, y)) << x << "," << y;
            }
        }
}

TEST(CurvesCircle, RingsGrowOrShrinkAndFollowTheTangentNotACircle)
{
    // 64 x 48: cx 32, cy 24, nearest(1.3 x 32) = 42, radii 0, 2, ..., 42.
    for (int v : {0, 1}) {
        CurveFixture f;
        auto steps = f.Steps([&] { StyleCircle(f.ctx.time, f.dst, f.src, v); });
        ASSERT_EQ(steps.size(), 22u);
        ExpectOnlyRevealed(steps);
        for (const Step& s : steps) EXPECT_EQ(s.pace, 70);
        const Step& centre = v == 0 ? steps.front() : steps.back();
        ExpectChangedExactly(centre, 32, 24, 12, 12);  // radius 0: every square at the centre

        const Step& ring = steps[v == 0 ? 10 : 11];  // radius 20 either way
        EXPECT_TRUE(ring.Changed(32, 44));           // angle 0: straight below
        EXPECT_TRUE(ring.Changed(32, 4));            // angle pi: straight above
        // A circle would pass (52, 24) and (46, 38); the tangent sends those squares off the sides.
        EXPECT_FALSE(ring.Changed(52, 24));
        EXPECT_FALSE(ring.Changed(46, 38));
        EXPECT_FALSE(ring.Changed(31, 24));
    }
}

TEST(CurvesArcRing, ShrinkingStartsOutsideAndEndsWithOneSquareAtTheCentre)
{
    // 320 x 240: radius nearest(1.3 x 160) = 208 lies beyond the corners (200 from the centre).
    CurveFixture f(320, 240);
    auto steps = f.Steps([&] { StyleArcRing(f.ctx.time, f.dst, f.src, 1); });
    ASSERT_EQ(steps.size(), 105u);
    EXPECT_EQ(steps.front().ChangedCount(), 0);
    ExpectChangedExactly(steps.back(), 160, 120, 5, 5);
    for (const Step& s : steps) EXPECT_EQ(s.pace, 100);
}

TEST(CurvesArcRing, GrowingRingsAreTrueCircles)
{
    CurveFixture f;
    auto steps = f.Steps([&] { StyleArcRing(f.ctx.time, f.dst, f.src, 0); });
    ASSERT_EQ(steps.size(), 22u);
    ExpectOnlyRevealed(steps);
    ExpectChangedExactly(steps.front(), 32, 24, 5, 5);
    const Step& ring = steps[8];  // radius 16
    // Squares hang right and down from rounded points on the circle, so every changed pixel lies
    // within 4 x sqrt(2) (and the rounding) of radius 16, and the quarter points are all there.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (ring.Changed(x, y)) {
                double d = std::hypot(x - 32.0, y - 24.0);
                ASSERT_GT(d, 16 - 4.0 * std::sqrt(2.0) - 1) << x << "," << y;
                ASSERT_LT(d, 16 + 4.0 * std::sqrt(2.0) + 1) << x << "," << y;
            }
    for (auto [x, y] : {std::pair{32, 40}, {48, 24}, {32, 8}, {16, 24}})
        EXPECT_TRUE(ring.Changed(x, y)) << x << "," << y;
}

TEST(CurvesWaveArcs, FrontsStartOutsideAndMeetOnTheMiddleLine)
{
    // The waves are up to 192 pixels deep, so the fronts start outside only on a picture more
    // than 480 high (576 wide). 64 x 500: i = -1000 .. 250; 600 x 48: i = -600 .. 300.
    struct Case {
        int v, w, h;
        size_t paces;
        int x0, y0, bandW, bandH;  // the last step's band
    };
    for (const Case& c : {Case{1, 64, 500, 626, 1, 250, 63, 2}, Case{0, 600, 48, 451, 300, 1, 2, 47}}) {
        CurveFixture f(c.w, c.h);
        std::vector<Step> kept;  // the first, one near the end and the last
        size_t count = 0;
        f.EachStep([&] { StyleWaveArcs(f.ctx.time, f.dst, f.src, c.v); },
                   [&](const Step& s) {
                       ExpectOnlyRevealed(s);
                       EXPECT_EQ(s.pace, 50);
                       if (count == 0 || count == c.paces * 9 / 10 || count + 1 == c.paces)
                           kept.emplace_back(s.image.copy(), s.pace);
                       ++count;
                   });
        ASSERT_EQ(count, c.paces) << c.v;
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(kept[0].ChangedCount(), 0) << c.v;
        EXPECT_GT(kept[1].ChangedCount(), 0) << c.v;
        ExpectChangedExactly(kept[2], c.x0, c.y0, c.bandW, c.bandH);
    }
}

TEST(CurvesWaveArcs, TheTwoFrontsAreMirrorImages)
{
    // Reveal(j, y, 1, 2) and Reveal(j, H - y, 1, 2): rows {y, y + 1} and {H - y, H + 1 - y}, so
    // each step is symmetric under y -> H + 1 - y (x -> W + 1 - x for the horizontal fronts).
    for (int v : {0, 1}) {
        CurveFixture f(320, 240);
        int changed = 0;
        f.EachStep([&] { StyleWaveArcs(f.ctx.time, f.dst, f.src, v); },
                   [&](const Step& s) {
                       for (int y = 2; y < 240; ++y)
                           for (int x = 2; x < 320; ++x) {
                               const bool mirror = v != 0 ? s.Changed(x, 241 - y) : s.Changed(321 - x, y);
                               if (s.Changed(x, y) != mirror) FAIL() << "v " << v << " at " << x << "," << y;
                               changed += s.Changed(x, y);
                           }
                   });
        EXPECT_GT(changed, 320 * 240) << v;
    }
}

TEST(CurvesClock, SweepsClockwiseOnceFromItsStartAngle)
{
    CurveFixture f;
    // The start angle the routine draws: the same clock reading gives the same seed.
    ManualClock twinClock;
    TimeBase twin(twinClock);
    twin.Reseed();
    const double b = double(float(twin.Uniform() * 6.2832));

    test::PaceRecorder recorder(f.ctx.time, f.dst);
    StyleClock(f.ctx.time, f.dst, f.src);
    const auto& frames = recorder.Frames();
    ASSERT_GE(frames.size(), 1257u);
    ASSERT_LE(frames.size(), 1258u);
    for (int n : recorder.Paces()) ASSERT_EQ(n, 80);

    auto probe = [&](double angle) {
        return std::pair{int(std::lround(32 + 18 * std::cos(angle))) + 1,
                         int(std::lround(24 + 18 * std::sin(angle))) + 1};
    };
    auto fromNew = [&](const QImage& img, std::pair<int, int> p) {
        return img.pixel(p.first, p.second) == ToPixel(Rgb(p.first, p.second, kNew));
    };
    // The first step is the hand at the start angle, not the one opposite.
    EXPECT_TRUE(fromNew(frames.front(), probe(b)));
    EXPECT_FALSE(fromNew(frames.front(), probe(b + M_PI)));
    // Points an eighth of a turn apart are reached one after another, clockwise from b.
    int previous = -1;
    for (int m = 1; m < 8; ++m) {
        const auto p = probe(b + m * M_PI / 4);
        int first = -1;
        for (size_t k = 0; k < frames.size() && first < 0; ++k)
            if (fromNew(frames[k], p)) first = int(k);
        ASSERT_GT(first, previous) << "eighth " << m;
        previous = first;
    }
    EXPECT_EQ(test::CountFrom(f.dst, kNew), 64 * 48);
}

TEST(CurvesLaser, RaysCarryTheNewPictureColourOfTheirSquare)
{
    CurveFixture f;
    auto steps = f.Steps([&] { StyleLaser(f.ctx.time, f.dst, f.src); });
    ASSERT_EQ(steps.size(), 11u);  // radii 0, 4, ..., 40
    for (const Step& s : steps) EXPECT_EQ(s.pace, 1);
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        const int r = int(k) * 4;
        int rayPixels = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                if (!s.Changed(x, y) || s.FromNew(x, y)) continue;
                ++rayPixels;
                // A ray pixel holds the new picture's colour at the centre of a square of this
                // ring: (x + 7, y + 7) with (x, y) r from the centre.
                const Colour c = FromPixel(s.image.pixel(x, y));
                ASSERT_EQ(BlueOf(c), kNew) << "ring " << r;
                const double d = std::hypot(RedOf(c) - 7 - 32.0, GreenOf(c) - 7 - 24.0);
                ASSERT_NEAR(d, r, 1.0) << "ring " << r << " colour from " << RedOf(c) << "," << GreenOf(c);
            }
        if (r <= 16) {
            EXPECT_GT(rayPixels, 0) << "ring " << r;
        }
    }
    // The final copy covers everything, and the draw width is back to 1.
    EXPECT_EQ(test::CountFrom(f.dst, kNew), 64 * 48);
    EXPECT_EQ(f.dst.DrawWidth(), 1);
}

TEST(CurvesLaser, RaysReachTheEdgeOfTheScreen)
{
    // The rays of the first ring run from the centre out to radius 42, past every edge.
    CurveFixture f;
    auto steps = f.Steps([&] { StyleLaser(f.ctx.time, f.dst, f.src); });
    const Step& first = steps.front();
    for (auto [x, y] : {std::pair{39, 47}, {39, 0}, {0, 31}, {63, 31}}) {
        EXPECT_TRUE(first.Changed(x, y)) << x << "," << y;
        EXPECT_FALSE(first.FromNew(x, y)) << x << "," << y;
        // Ring 0: every square is at the centre, so every ray has the colour of (39, 31).
        EXPECT_EQ(FromPixel(first.image.pixel(x, y)), Rgb(39, 31, kNew)) << x << "," << y;
    }
}

// Rings that no presentation sees before the final copy are left out (and drawn late, in order,
// when one does), at sizes and frame rates beyond the catalogue's table. An odd size leaves an edge
// outside the final copy: nothing is left out.
TEST(CurvesLaser, RingsAreLeftOutOnlyWhereTheFinalCopyCoversThem)
{
    for (auto [w, h, frame] : {std::tuple{200, 150, 40}, {64, 48, 1000}, {65, 48, 7}}) {
        auto run = [&](bool leaveOut) {
            CurveFixture f(w, h);
            return test::PresentedScreens(
                f.ctx.time, f.dst, [&] { StyleLaser(f.ctx.time, f.dst, f.src); }, frame, leaveOut);
        };
        const test::Presented all = run(false), fewer = run(true);
        EXPECT_TRUE(test::SamePresentations(fewer, all)) << w << "x" << h << " every " << frame;
        EXPECT_GT(all.screens.size(), frame < 100 ? 2u : 1u);
        if (w % 2 == 0) {
            EXPECT_LT(fewer.drawnSteps, all.drawnSteps) << w << "x" << h << " every " << frame;
        } else {
            EXPECT_EQ(fewer.drawnSteps, all.drawnSteps);
        }
        if (frame > 100) {
            EXPECT_LE(fewer.drawnSteps, 1) << "only the first ring can be seen";
        }
    }
}

// Rings left out and drawn later, when a presentation falls due only now and then: every screen
// that may be shown is the one of drawing every ring.
TEST(CurvesLaser, RingsLeftOutAreCaughtUpBeforeAScreenIsShown)
{
    for (int every : {3, 7}) {
        CurveFixture f(200, 150);
        int held = 0;
        EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
            f.ctx.time, f.dst, [&] { FillCoordinates(f.dst, kOld); }, [&] { StyleLaser(f.ctx.time, f.dst, f.src); },
            every, &held))
            << "every " << every;
        EXPECT_GT(held, 5) << "every " << every;
    }
}

TEST(CurvesTiny, EmptyAndOnePixelPicturesDrawWithoutError)
{
    for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {3, 1}, {1, 4}}) {
        CurveFixture f(w, h);
        TimeBase& tb = f.ctx.time;
        for (int v : {0, 1}) {
            EXPECT_NO_THROW(StyleCircle(tb, f.dst, f.src, v)) << w << "x" << h;
            EXPECT_NO_THROW(StyleArcRing(tb, f.dst, f.src, v)) << w << "x" << h;
            EXPECT_NO_THROW(StyleWaveArcs(tb, f.dst, f.src, v)) << w << "x" << h;
        }
        EXPECT_NO_THROW(StyleClock(tb, f.dst, f.src)) << w << "x" << h;
        EXPECT_NO_THROW(StyleLaser(tb, f.dst, f.src)) << w << "x" << h;
    }
}

// Through the catalogue, as the player and the preview call it, every variant ends with the new
// picture on the screen.
TEST(CurvesCatalogue, EveryVariantEndsWithTheNewPicture)
{
    struct Case {
        int code;
        int variant;
    };
    const std::vector<Case> cases = {{10, 0}, {10, 1}, {11, 0}, {11, 1}, {12, 0}, {12, 1}, {13, 0}, {15, 0}};
    for (bool preview : {false, true})
        for (const Case& c : cases) {
            SaverContext ctx(true);
            PlayerSurfaces ps;
            ps.stage.Resize(64, 48);
            for (Surface* s : {&ps.PicDst, &ps.PicSource, &ps.PicTmp}) s->Resize(64, 48);
            FillCoordinates(ps.PicDst, kOld);
            FillCoordinates(ps.PicSource, kNew);
            StyleSurfaces surfaces{ps.PicDst, ps.PicSource, ps.PicTmp, ps.P4};
            StyleCall call{64, 48, Variants{int16_t(c.variant), 0, 0}, preview};
            const std::string what = "code " + std::to_string(c.code) + " r2 " + std::to_string(c.variant) +
                                     (preview ? " preview" : " player");
            ASSERT_NO_THROW(RunStyle(ctx.time, c.code, surfaces, call)) << what;
            EXPECT_GT(ctx.time.paceCount, 1) << what;
            FinishTransition(ctx.time, ps.PicDst, ps.PicSource, ps.PicTmp);
            EXPECT_EQ(test::CountFrom(ps.PicDst, kNew), 64 * 48) << what;
            EXPECT_EQ(ps.stage.Compose(), ps.PicSource.Image()) << what;
        }
}

}  // namespace
}  // namespace starsail
