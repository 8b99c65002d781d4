// Moving surfaces. Instead of copying pixels these styles move whole surfaces, one pixel (px or py
// twips) per step, and change their stacking order; what the screen shows is the stage composed
// in that order. Positions are single precision twips, as the forms keep them.
#include "transitions/Moving.h"

#include "platform/Convert.h"
#include "platform/RunError.h"
#include "transitions/Grid.h"

namespace starsail {

namespace {

constexpr float kPx = float(kTwipsPerPixel);  // twips per pixel, rounded (15 at 96 dpi)
constexpr float kPy = float(kTwipsPerPixel);
constexpr float kOutOfSight = 100000;

// tmp takes dst's size, goes out of sight with the whole new picture, and comes to the top.
void PrepareSlide(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp)
{
    tmp.SetSizeTwips(dst.WidthTwips(), dst.HeightTwips());
    tmp.SetTop(kOutOfSight);
    // Only moved from here on, as src is: one copy of the pixels serves both.
    tmp.CopyAll(src);
    tb.PaceTicks(100);
    tmp.Raise();
    tb.PaceTicks(100);
}

// Clears SurfaceMoving however StyleAlternate is left.
struct MovingFlag {
    explicit MovingFlag(TimeBase& t) : tb(t) { tb.SurfaceMoving = true; }
    ~MovingFlag() { tb.SurfaceMoving = false; }
    TimeBase& tb;
};

}  // namespace

void StyleSlideIn(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v)
{
    PrepareSlide(tb, dst, src, tmp);
    const Grid g = GridOf(dst);
    const float Wt = float(dst.WidthTwips()), Ht = float(dst.HeightTwips());
    // Each start lies one twip beyond the edge, so the surface ends one twip from (0, 0). Step k
    // has moved it k pixels of the grid.
    auto slide = [&](int steps, float start, float sign, bool across) {
        for (int k = 1; k <= steps; ++k) {
            const float at = start + sign * float(across ? g.X(k) : g.Y(k)) * (across ? kPx : kPy);
            across ? tmp.SetLeft(at) : tmp.SetTop(at);
            tb.PaceTicks(200);
        }
    };
    switch (v) {
    case 0:
        tmp.Move(Wt + 1, 0);
        slide(g.W, Wt + 1, -1, true);
        break;
    case 1:
        tmp.Move(0, Ht + 1);
        slide(g.H, Ht + 1, -1, false);
        break;
    case 2:
        tmp.Move(-Wt - 1, 0);
        slide(g.W, -Wt - 1, 1, true);
        break;
    case 3:
        tmp.Move(0, -Ht - 1);
        slide(g.H, -Ht - 1, 1, false);
        break;
    default: break;
    }
}

void StyleDiagonalSlideIn(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v)
{
    PrepareSlide(tb, dst, src, tmp);
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const float width = float(tmp.WidthTwips()), height = float(tmp.HeightTwips());
    float sx = 0, sy = 0;  // the direction of travel
    switch (v) {
    case 0: sx = sy = -1; break;
    case 1:
        sx = 1;
        sy = -1;
        break;
    case 2: sx = sy = 1; break;
    case 3:
        sx = -1;
        sy = 1;
        break;
    default: return;
    }
    const float left = -sx * (width + 1), top = -sy * (height + 1);
    tmp.Move(left, top);
    // After a move the surface lies that many pixels of the grid from its start.
    int across = 0, down = 0;
    auto moveAcross = [&] {
        tmp.SetLeft(left + sx * float(g.X(++across)) * kPx);
        tb.PaceTicks(100);
    };
    auto moveDown = [&] {
        tmp.SetTop(top + sy * float(g.Y(++down)) * kPy);
        tb.PaceTicks(100);
    };
    if (W > H) {
        // Every g-th step (k = 0, g, 2g, ...) has no vertical move: W - W / g = H on 4:3.
        const int every = Nearest(double(H) / double(W - H)) + 1;
        for (int k = 0; k < W; ++k) {
            moveAcross();
            if (k % every != 0) moveDown();
        }
        return;
    }
    // Square and upright screens: H steps with a vertical move each, and the W horizontal moves
    // spread evenly over them, so both axes arrive together.
    for (int k = 0; k < H; ++k) {
        if (int64_t(k + 1) * W / H != int64_t(k) * W / H) moveAcross();
        moveDown();
    }
}

void StyleAlternate(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v)
{
    // While the surfaces move under a resting mouse the player must not take it for movement.
    MovingFlag moving(tb);
    // This style and the push-pull go on after a failing statement.
    ResumeNext([&] { tmp.SetSizeTwips(dst.WidthTwips(), dst.HeightTwips()); });
    ResumeNext([&] { tmp.Move(0, 0); });
    // The old picture, as the screen shows it, goes on tmp above; the new one on dst below it.
    // The three are only moved from here on, so tmp takes over dst's pixels and dst shares src's.
    ResumeNext([&] { tmp.CopyAll(dst); });
    ResumeNext([&] { tb.PaceTicks(100); });
    ResumeNext([&] { tmp.Raise(); });
    ResumeNext([&] { tb.PaceTicks(100); });
    ResumeNext([&] { dst.SetPersistent(true); });
    ResumeNext([&] { dst.CopyAll(src); });

    const Grid g = GridOf(dst);
    const bool vertical = v == 1 || v == 3;
    int n = 0;
    ResumeNext([&] { n = Nearest((vertical ? g.H : g.W) / 2.0); });  // half the height or width, in moves
    // tmp's direction in the first phase; dst moves the other way.
    float sign = 0;
    switch (v) {
    case 0:
    case 1: sign = -1; break;
    case 2:
    case 3: sign = 1; break;
    default: break;
    }
    // Each surface lies k pixels of the grid from where it started.
    const float tmpStart = vertical ? tmp.Top() : tmp.Left(), dstStart = vertical ? dst.Top() : dst.Left();
    auto place = [&](Surface& s, float start, float direction, int k) {
        ResumeNext([&] {
            const float at = start + direction * float(vertical ? g.Y(k) : g.X(k)) * (vertical ? kPy : kPx);
            vertical ? s.SetTop(at) : s.SetLeft(at);
        });
        ResumeNext([&] { tb.PaceTicks(100); });
    };
    for (int k = 1; k <= n; ++k) {
        place(tmp, tmpStart, sign, k);
        place(dst, dstStart, -sign, k);
    }
    ResumeNext([&] { tb.PaceTicks(1000); });
    ResumeNext([&] { dst.Raise(); });
    ResumeNext([&] { tb.PaceTicks(1000); });
    for (int k = n - 1; k >= 0; --k) {
        place(tmp, tmpStart, sign, k);
        place(dst, dstStart, -sign, k);
    }
}

void StylePushPull(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v)
{
    const float Wt = float(dst.WidthTwips()), Ht = float(dst.HeightTwips());
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    ResumeNext([&] { tmp.SetSizeTwips(dst.WidthTwips(), dst.HeightTwips()); });
    // Nothing is drawn on the three from here on: copies share their pixels.
    ResumeNext([&] { tmp.CopyAll(dst); });
    ResumeNext([&] { tb.PaceTicks(100); });
    // src goes to its start just outside one edge before it is raised: here a raise shows the
    // surface at once, and raising it where it lies would flash the new picture.
    float dx = 0, dy = 0;
    int steps = 0;
    switch (v) {
    case 0:
        ResumeNext([&] { src.Move(1 - Wt, 0); });
        dx = kPx;
        steps = W;
        break;
    case 1:
        ResumeNext([&] { src.Move(0, Ht - 1); });
        dy = -kPy;
        steps = H;
        break;
    case 2:
        ResumeNext([&] { src.Move(Wt - 1, 0); });
        dx = -kPx;
        steps = W;
        break;
    case 3:
        ResumeNext([&] { src.Move(0, 1 - Ht); });
        dy = kPy;
        steps = H;
        break;
    default: break;
    }
    ResumeNext([&] { src.Raise(); });
    ResumeNext([&] { tb.PaceTicks(100); });
    ResumeNext([&] { tmp.Raise(); });
    ResumeNext([&] { tb.PaceTicks(100); });
    ResumeNext([&] { tmp.Move(0, 0); });
    // After step k both lie k pixels of the grid from their starts.
    const float tmpLeft = tmp.Left(), tmpTop = tmp.Top(), srcLeft = src.Left(), srcTop = src.Top();
    for (int k = 1; k <= steps; ++k) {
        const float x = float(dx != 0 ? g.X(k) : 0), y = float(dy != 0 ? g.Y(k) : 0);
        ResumeNext([&] { tmp.Move(tmpLeft + (dx > 0 ? x : -x) * kPx, tmpTop + (dy > 0 ? y : -y) * kPy); });
        ResumeNext([&] { tb.PaceTicks(70); });
        ResumeNext([&] { src.Move(srcLeft + (dx > 0 ? x : -x) * kPx, srcTop + (dy > 0 ? y : -y) * kPy); });
        ResumeNext([&] { tb.PaceTicks(70); });
    }
    ResumeNext([&] { dst.RemovePicture(); });
    ResumeNext([&] { dst.SetPersistent(true); });
    ResumeNext([&] { dst.CopyAll(src); });
    ResumeNext([&] { tb.PaceTicks(100); });
    ResumeNext([&] { dst.Raise(); });
    ResumeNext([&] { tb.PaceTicks(100); });
    ResumeNext([&] { dst.SetPersistent(false); });
}

}  // namespace starsail
