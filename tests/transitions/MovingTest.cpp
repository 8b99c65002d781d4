// Moving surfaces on the player's own stage (64 x 48 pixels) with the manual clock. The probe
// composes the screen at every pace, so the checks see what the screen shows while surfaces move.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "platform/RunError.h"
#include "player/PlayerSurfaces.h"
#include "show/SaverContext.h"
#include "support/Synthetic.h"
#include "transitions/Catalogue.h"
#include "transitions/Moving.h"

namespace starsail {
namespace {

using test::FillCoordinates;

constexpr int kOld = 0, kNew = 255;
constexpr int W = 64, H = 48;
constexpr float Wt = W * 15.0f, Ht = H * 15.0f;

struct Placement {
    float left, top;
};

struct Frame {
    QImage screen;
    int pace;
    bool moving;  // SurfaceMoving
    Placement dst, src, tmp;
};

// A picture of coordinates (marker 0 old, 255 new) shown with its top-left at (ox, oy).
struct Layer {
    int marker;
    int ox, oy;
};

// The screen expected from layers stacked bottom to top over the black form.
QImage ScreenOf(std::initializer_list<Layer> layers)
{
    QImage out(W, H, QImage::Format_RGB32);
    out.fill(ToPixel(0));
    for (const Layer& l : layers)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int sx = x - l.ox, sy = y - l.oy;
                if (sx >= 0 && sx < W && sy >= 0 && sy < H) out.setPixel(x, y, ToPixel(Rgb(sx, sy, l.marker)));
            }
    return out;
}

struct Player {
    Player()
    {
        ps.stage.Resize(W, H);
        for (Surface* s : {&ps.PicDst, &ps.PicSource, &ps.PicTmp}) s->Resize(W, H);
        FillCoordinates(ps.PicDst, kOld);
        FillCoordinates(ps.PicSource, kNew);
        ps.PicDst.SetPersistent(false);  // as the show loop leaves it for a transition
    }
    std::vector<Frame> Run(const std::function<void(TimeBase&, Surface&, Surface&, Surface&)>& routine)
    {
        std::vector<Frame> frames;
        ctx.time.onPace = [&](int32_t n) {
            auto at = [](const Surface& s) { return Placement{s.Left(), s.Top()}; };
            frames.push_back(
                {ps.stage.Compose(), n, ctx.time.SurfaceMoving, at(ps.PicDst), at(ps.PicSource), at(ps.PicTmp)});
        };
        routine(ctx.time, ps.PicDst, ps.PicSource, ps.PicTmp);
        ctx.time.onPace = nullptr;
        return frames;
    }
    QImage Screen() const { return ps.stage.Compose(); }
    SaverContext ctx{true};
    PlayerSurfaces ps;
};

int64_t PaceSum(const std::vector<Frame>& frames)
{
    int64_t sum = 0;
    for (const Frame& f : frames) sum += f.pace;
    return sum;
}

TEST(MovingSlideIn, EachVariantSlidesTheNewPictureInOnePixelPerPace)
{
    // Offset of tmp (in pixels) after move k of n, by variant.
    struct Case {
        int v;
        int moves;
        int dx, dy;  // start offset in pixels; each move brings it one pixel closer to (0, 0)
        Placement end;
    };
    const Case cases[] = {{0, W, W, 0, {1, 0}}, {1, H, 0, H, {0, 1}}, {2, W, -W, 0, {-1, 0}}, {3, H, 0, -H, {0, -1}}};
    for (const Case& c : cases) {
        Player p;
        auto frames = p.Run([&](TimeBase& tb, Surface& d, Surface& s, Surface& t) { StyleSlideIn(tb, d, s, t, c.v); });
        ASSERT_EQ(int(frames.size()), 2 + c.moves) << c.v;
        EXPECT_EQ(PaceSum(frames), 200 + 200 * c.moves) << c.v;
        // Out of sight while the picture is copied and the surface raised.
        EXPECT_EQ(frames[0].screen, ScreenOf({{kOld, 0, 0}})) << c.v;
        EXPECT_EQ(frames[1].screen, ScreenOf({{kOld, 0, 0}})) << c.v;
        for (int k = 1; k <= c.moves; ++k) {
            const int sx = c.dx - (c.dx > 0 ? k : c.dx < 0 ? -k : 0), sy = c.dy - (c.dy > 0 ? k : c.dy < 0 ? -k : 0);
            ASSERT_EQ(frames[size_t(k + 1)].screen, ScreenOf({{kOld, 0, 0}, {kNew, sx, sy}}))
                << "v " << c.v << " move " << k;
        }
        EXPECT_EQ(p.ps.PicTmp.Left(), c.end.left) << c.v;
        EXPECT_EQ(p.ps.PicTmp.Top(), c.end.top) << c.v;
        EXPECT_EQ(p.Screen(), ScreenOf({{kNew, 0, 0}})) << c.v;
    }
}

TEST(MovingDiagonalSlideIn, FourToThreeSkipsTheVerticalMoveOnEveryFourthStep)
{
    // 64 x 48: g = nearest(48 / 16) + 1 = 4; 64 horizontal and 48 vertical moves.
    for (int v = 0; v < 4; ++v) {
        Player p;
        auto frames =
            p.Run([&](TimeBase& tb, Surface& d, Surface& s, Surface& t) { StyleDiagonalSlideIn(tb, d, s, t, v); });
        ASSERT_EQ(frames.size(), size_t(2 + 64 + 48)) << v;
        const float sx = (v == 0 || v == 3) ? -15.0f : 15.0f, sy = (v == 0 || v == 1) ? -15.0f : 15.0f;
        // From the start corner, each pace follows a move of one pixel on one axis.
        Placement at{(v == 0 || v == 3) ? Wt + 1 : -Wt - 1, (v == 0 || v == 1) ? Ht + 1 : -Ht - 1};
        size_t f = 2;
        for (int k = 0; k < W; ++k) {
            ASSERT_EQ(frames[f].tmp.left, at.left + sx) << "v " << v << " step " << k;
            ASSERT_EQ(frames[f].tmp.top, at.top) << "v " << v << " step " << k;
            at = frames[f++].tmp;
            if (k % 4 != 0) {
                ASSERT_EQ(frames[f].tmp.top, at.top + sy) << "v " << v << " step " << k;
                at = frames[f++].tmp;
            }
        }
        EXPECT_EQ(std::abs(p.ps.PicTmp.Left()), 1.0f) << v;
        EXPECT_EQ(std::abs(p.ps.PicTmp.Top()), 1.0f) << v;
        EXPECT_EQ(p.Screen(), ScreenOf({{kNew, 0, 0}})) << v;
    }
}

TEST(MovingDiagonalSlideIn, SquareAndUprightScreensArriveOnBothAxesTogether)
{
    // W = H divided by zero and W < H made the vertical moves miss; now both axes arrive at once.
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{48, 48}, Case{30, 48}, Case{1, 5}})
        for (int v = 0; v < 4; ++v) {
            SaverContext ctx(true);
            Stage stage(c.w, c.h);
            Surface dst("PicDst", c.w, c.h), src("PicSource", c.w, c.h), tmp("PicTmp");
            for (Surface* s : {&tmp, &src, &dst}) stage.Add(*s);
            FillCoordinates(dst, kOld);
            FillCoordinates(src, kNew);
            std::vector<Placement> at;
            ctx.time.onPace = [&](int32_t) { at.push_back({tmp.Left(), tmp.Top()}); };
            ASSERT_NO_THROW(StyleDiagonalSlideIn(ctx.time, dst, src, tmp, v)) << c.w << "x" << c.h;
            ASSERT_EQ(at.size(), size_t(2 + c.w + c.h)) << c.w << "x" << c.h;
            // Remaining distance in pixels on each axis after every pace: the horizontal one stays
            // in proportion W : H to the vertical one, within a pixel.
            for (size_t k = 2; k < at.size(); ++k) {
                const double restX = (std::abs(at[k].left) - 1) / 15, restY = (std::abs(at[k].top) - 1) / 15;
                ASSERT_NEAR(restX * c.h, restY * c.w, c.h + 0.01) << c.w << "x" << c.h << " v " << v << " pace " << k;
            }
            EXPECT_EQ(std::abs(tmp.Left()), 1.0f);
            EXPECT_EQ(std::abs(tmp.Top()), 1.0f);
            EXPECT_EQ(stage.Compose(), src.Image()) << c.w << "x" << c.h << " v " << v;
        }
}

TEST(MovingAlternate, SurfacesSlideHalfTheScreenApartSwapAndSlideBack)
{
    struct Case {
        int v;
        int n;         // one-pixel moves per surface and phase
        int tdx, tdy;  // direction of tmp in the first phase
    };
    for (const Case c : {Case{0, W / 2, -1, 0}, Case{1, H / 2, 0, -1}, Case{2, W / 2, 1, 0}, Case{3, H / 2, 0, 1}}) {
        Player p;
        EXPECT_FALSE(p.ctx.time.SurfaceMoving);
        auto frames =
            p.Run([&](TimeBase& tb, Surface& d, Surface& s, Surface& t) { StyleAlternate(tb, d, s, t, c.v); });
        ASSERT_EQ(int(frames.size()), 2 + 2 * c.n + 2 + 2 * c.n) << c.v;
        EXPECT_EQ(PaceSum(frames), 200 + 400 * c.n + 2000) << c.v;
        for (const Frame& f : frames) ASSERT_TRUE(f.moving) << c.v;
        EXPECT_FALSE(p.ctx.time.SurfaceMoving) << c.v;
        // The old picture is lifted onto tmp without a visible change.
        EXPECT_EQ(frames[0].screen, ScreenOf({{kOld, 0, 0}})) << c.v;
        EXPECT_EQ(frames[1].screen, ScreenOf({{kOld, 0, 0}})) << c.v;
        // Half way apart: old (tmp, on top) one way, new (dst) the other, around the swap.
        const int hx = c.tdx * c.n, hy = c.tdy * c.n;
        const Frame& before = frames[size_t(2 + 2 * c.n)];
        const Frame& after = frames[size_t(3 + 2 * c.n)];
        EXPECT_EQ(before.pace, 1000);
        EXPECT_EQ(after.pace, 1000);
        EXPECT_EQ(before.tmp.left, 15.0f * hx) << c.v;
        EXPECT_EQ(before.tmp.top, 15.0f * hy) << c.v;
        EXPECT_EQ(before.dst.left, -15.0f * hx) << c.v;
        EXPECT_EQ(before.dst.top, -15.0f * hy) << c.v;
        EXPECT_EQ(before.screen, ScreenOf({{kNew, 0, 0}, {kNew, -hx, -hy}, {kOld, hx, hy}})) << c.v;
        // Mid-way back the new picture, now on top, covers the old one where they overlap.
        const int back = c.n / 2, bx = c.tdx * (c.n - back), by = c.tdy * (c.n - back);
        const Frame& returning = frames[size_t(3 + 2 * c.n + 2 * back)];
        EXPECT_EQ(returning.screen, ScreenOf({{kNew, 0, 0}, {kOld, bx, by}, {kNew, -bx, -by}})) << c.v;
        // Both end where they started, dst on top and kept persistent.
        for (const Surface* s : {&p.ps.PicDst, &p.ps.PicTmp}) {
            EXPECT_EQ(s->Left(), 0.0f) << c.v << " " << s->Name();
            EXPECT_EQ(s->Top(), 0.0f) << c.v << " " << s->Name();
        }
        EXPECT_EQ(p.ps.stage.Order().back(), &p.ps.PicDst);
        EXPECT_TRUE(p.ps.PicDst.Persistent());
        EXPECT_EQ(p.Screen(), ScreenOf({{kNew, 0, 0}})) << c.v;
    }
}

TEST(MovingPushPull, TheNewPicturePushesTheOldOneOff)
{
    struct Case {
        int v;
        int steps;
        int dx, dy;  // direction of travel
    };
    for (const Case c : {Case{0, W, 1, 0}, Case{1, H, 0, -1}, Case{2, W, -1, 0}, Case{3, H, 0, 1}}) {
        Player p;
        auto frames = p.Run([&](TimeBase& tb, Surface& d, Surface& s, Surface& t) { StylePushPull(tb, d, s, t, c.v); });
        ASSERT_EQ(int(frames.size()), 3 + 2 * c.steps + 2) << c.v;
        EXPECT_EQ(PaceSum(frames), 300 + 140 * c.steps + 200) << c.v;
        // Until the push begins the screen keeps showing the old picture: no flash of the new one.
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(frames[k].screen, ScreenOf({{kOld, 0, 0}})) << c.v << " pace " << k;
        // After step k: the old picture k pixels along, the new one right behind it.
        const int width = c.dx != 0 ? W : H;
        for (int k = 1; k <= c.steps; ++k) {
            const Frame& f = frames[size_t(2 + 2 * k)];
            const int ox = c.dx * k, oy = c.dy * k;
            ASSERT_EQ(f.screen, ScreenOf({{kOld, ox, oy}, {kNew, ox - c.dx * width, oy - c.dy * width}}))
                << "v " << c.v << " step " << k;
        }
        // PicSource ends one twip from (0, 0), tmp outside the screen, dst on top, not persistent.
        EXPECT_EQ(std::abs(p.ps.PicSource.Left()) + std::abs(p.ps.PicSource.Top()), 1.0f) << c.v;
        EXPECT_EQ(p.ps.PicTmp.Left(), c.dx * Wt) << c.v;
        EXPECT_EQ(p.ps.PicTmp.Top(), c.dy * Ht) << c.v;
        EXPECT_EQ(p.ps.stage.Order().back(), &p.ps.PicDst);
        EXPECT_FALSE(p.ps.PicDst.Persistent());
        EXPECT_EQ(p.Screen(), ScreenOf({{kNew, 0, 0}})) << c.v;
        EXPECT_EQ(test::CountFrom(p.ps.PicDst, kNew), W * H) << c.v;
    }
}

TEST(MovingErrors, AlternateAndPushPullSkipFailingStatements)
{
    using Routine = void (*)(TimeBase&, Surface&, Surface&, Surface&, int);
    const Routine routines[] = {StyleAlternate, StylePushPull};
    for (Routine routine : routines) {
        Player p;
        int paces = 0;
        // Every third pace fails; the moves around it still happen.
        p.ctx.time.onPace = [&](int32_t) {
            if (++paces % 3 == 0) RaiseError(err::InvalidPropertyValue);
        };
        ASSERT_NO_THROW(routine(p.ctx.time, p.ps.PicDst, p.ps.PicSource, p.ps.PicTmp, 0));
        EXPECT_GT(paces, 100);
        EXPECT_FALSE(p.ctx.time.SurfaceMoving);
        EXPECT_EQ(p.Screen(), ScreenOf({{kNew, 0, 0}}));
    }
    // The other moving styles end at the first error, as every transition does.
    Player p;
    p.ctx.time.onPace = [&](int32_t) { RaiseError(err::InvalidPropertyValue); };
    EXPECT_THROW(StyleSlideIn(p.ctx.time, p.ps.PicDst, p.ps.PicSource, p.ps.PicTmp, 0), RunError);
}

// Through the catalogue, as the player and the preview call it (the preview also erases its
// PicTmp after 23, 24 and 25), every variant ends with the new picture on the screen.
TEST(MovingCatalogue, EveryVariantEndsWithTheNewPicture)
{
    for (bool preview : {false, true})
        for (int code = 23; code <= 26; ++code)
            for (int16_t r4 = 0; r4 < 4; ++r4) {
                Player p;
                StyleSurfaces surfaces{p.ps.PicDst, p.ps.PicSource, p.ps.PicTmp, p.ps.P4};
                const std::string what =
                    "code " + std::to_string(code) + " r4 " + std::to_string(r4) + (preview ? " preview" : " player");
                ASSERT_NO_THROW(RunStyle(p.ctx.time, code, surfaces, StyleCall{W, H, Variants{0, 0, r4}, preview}))
                    << what;
                if (preview && code != 26) p.ps.PicTmp.Cls();
                FinishTransition(p.ctx.time, p.ps.PicDst, p.ps.PicSource, p.ps.PicTmp);
                EXPECT_EQ(p.Screen(), ScreenOf({{kNew, 0, 0}})) << what;
                EXPECT_EQ(test::CountFrom(p.ps.PicDst, kNew), W * H) << what;
                EXPECT_FALSE(p.ctx.time.SurfaceMoving) << what;
            }
}

// The moving styles and the last step hand whole pictures around as shared copies (one screen of
// memory for the new picture from PicSource to the screen). Each is still a copy: whatever is
// drawn on one afterwards (the next caption on PicDst, the next composition on PicSource or
// PicTmp) leaves the others as they were.
TEST(MovingCatalogue, SharedCopiesStayCopiesWhenDrawnOn)
{
    for (int code = 23; code <= 26; ++code) {
        Player p;
        StyleSurfaces surfaces{p.ps.PicDst, p.ps.PicSource, p.ps.PicTmp, p.ps.P4};
        const std::string what = "code " + std::to_string(code);
        ASSERT_NO_THROW(RunStyle(p.ctx.time, code, surfaces, StyleCall{W, H, Variants{0, 0, 1}, false})) << what;
        FinishTransition(p.ctx.time, p.ps.PicDst, p.ps.PicSource, p.ps.PicTmp);
        EXPECT_EQ(p.ps.PicDst.PixelMemory(), p.ps.PicSource.PixelMemory()) << what;  // shared, not copied
        p.ps.PicDst.Blacken(0, 0, W / 2, H);
        EXPECT_EQ(test::CountFrom(p.ps.PicSource, kNew), W * H) << what;
        p.ps.PicSource.FillBox(0, 0, W - 1, H - 1, Rgb(1, 2, 3));
        EXPECT_EQ(test::CountFrom(p.ps.PicDst, kNew), W * H / 2) << what;
        EXPECT_EQ(p.ps.PicDst.GetPixel(0, 0), Rgb(0, 0, 0)) << what;
    }
    // In the middle of the alternation tmp holds the old picture and dst the new one, without copies.
    Player p;
    int shared = 0;
    p.ctx.time.onPace = [&](int32_t) {
        if (p.ps.PicDst.PixelMemory() != p.ps.PicSource.PixelMemory()) return;
        EXPECT_EQ(test::CountFrom(p.ps.PicTmp, kOld), W * H);
        EXPECT_EQ(test::CountFrom(p.ps.PicDst, kNew), W * H);
        ++shared;
    };
    StyleAlternate(p.ctx.time, p.ps.PicDst, p.ps.PicSource, p.ps.PicTmp, 0);
    p.ctx.time.onPace = nullptr;
    EXPECT_GT(shared, W);
    p.ps.PicTmp.SetPixel(0, 0, Rgb(9, 9, 9));
    EXPECT_EQ(test::CountFrom(p.ps.PicDst, kNew), W * H);
}

}  // namespace
}  // namespace starsail
