// Moving surfaces. Instead of copying pixels these styles move whole surfaces, one pixel (px or py
// twips) per step, and change their stacking order; what the screen shows is the stage composed
// in that order. Positions are single precision twips, as the forms keep them.
#include "transitions/Moving.h"

#include "platform/Convert.h"
#include "platform/RunError.h"

namespace starsail {

namespace {

constexpr float kPx = float(kTwipsPerPixel);  // twips per pixel, rounded (15 at 96 dpi)
constexpr float kPy = float(kTwipsPerPixel);
constexpr float kOutOfSight = 100000;

void ShiftLeft(Surface& s, float twips) { s.SetLeft(s.Left() + twips); }
void ShiftTop(Surface& s, float twips) { s.SetTop(s.Top() + twips); }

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
    const float Wt = float(dst.WidthTwips()), Ht = float(dst.HeightTwips());
    const int W = dst.Width(), H = dst.Height();
    // Each start lies one twip beyond the edge, so the surface ends one twip from (0, 0).
    switch (v) {
    case 0:
        tmp.Move(Wt + 1, 0);
        for (int k = 0; k < W; ++k) {
            ShiftLeft(tmp, -kPx);
            tb.PaceTicks(200);
        }
        break;
    case 1:
        tmp.Move(0, Ht + 1);
        for (int k = 0; k < H; ++k) {
            ShiftTop(tmp, -kPy);
            tb.PaceTicks(200);
        }
        break;
    case 2:
        tmp.Move(-Wt - 1, 0);
        for (int k = 0; k < W; ++k) {
            ShiftLeft(tmp, kPx);
            tb.PaceTicks(200);
        }
        break;
    case 3:
        tmp.Move(0, -Ht - 1);
        for (int k = 0; k < H; ++k) {
            ShiftTop(tmp, kPy);
            tb.PaceTicks(200);
        }
        break;
    default: break;
    }
}

void StyleDiagonalSlideIn(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v)
{
    PrepareSlide(tb, dst, src, tmp);
    const int W = dst.Width(), H = dst.Height();
    const float width = float(tmp.WidthTwips()), height = float(tmp.HeightTwips());
    float dx = 0, dy = 0;  // one pixel in the direction of travel
    switch (v) {
    case 0:
        tmp.Move(width + 1, height + 1);
        dx = -kPx;
        dy = -kPy;
        break;
    case 1:
        tmp.Move(-width - 1, height + 1);
        dx = kPx;
        dy = -kPy;
        break;
    case 2:
        tmp.Move(-width - 1, -height - 1);
        dx = kPx;
        dy = kPy;
        break;
    case 3:
        tmp.Move(width + 1, -height - 1);
        dx = -kPx;
        dy = kPy;
        break;
    default: return;
    }
    if (W > H) {
        // Every g-th step (k = 0, g, 2g, ...) has no vertical move: W - W / g = H on 4:3.
        const int g = Nearest(double(H) / double(W - H)) + 1;
        for (int k = 0; k < W; ++k) {
            ShiftLeft(tmp, dx);
            tb.PaceTicks(100);
            if (k % g != 0) {
                ShiftTop(tmp, dy);
                tb.PaceTicks(100);
            }
        }
        return;
    }
    // Square and upright screens: H steps with a vertical move each, and the W horizontal moves
    // spread evenly over them, so both axes arrive together.
    for (int k = 0; k < H; ++k) {
        if (int64_t(k + 1) * W / H != int64_t(k) * W / H) {
            ShiftLeft(tmp, dx);
            tb.PaceTicks(100);
        }
        ShiftTop(tmp, dy);
        tb.PaceTicks(100);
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

    const bool vertical = v == 1 || v == 3;
    int n = 0;
    ResumeNext([&] { n = vertical ? Nearest(dst.HeightTwips() / 2 / kPy) : Nearest(dst.WidthTwips() / 2 / kPx); });
    // tmp's step of the first phase; dst moves the other way.
    float step = 0;
    switch (v) {
    case 0: step = -kPx; break;
    case 1: step = -kPy; break;
    case 2: step = kPx; break;
    case 3: step = kPy; break;
    default: break;
    }
    auto shift = [&](Surface& s, float twips) {
        ResumeNext([&] { vertical ? ShiftTop(s, twips) : ShiftLeft(s, twips); });
        ResumeNext([&] { tb.PaceTicks(100); });
    };
    for (int k = 0; k < n; ++k) {
        shift(tmp, step);
        shift(dst, -step);
    }
    ResumeNext([&] { tb.PaceTicks(1000); });
    ResumeNext([&] { dst.Raise(); });
    ResumeNext([&] { tb.PaceTicks(1000); });
    for (int k = 0; k < n; ++k) {
        shift(tmp, -step);
        shift(dst, step);
    }
}

void StylePushPull(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v)
{
    const float Wt = float(dst.WidthTwips()), Ht = float(dst.HeightTwips());
    const int W = dst.Width(), H = dst.Height();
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
    for (int k = 0; k < steps; ++k) {
        for (Surface* s : {&tmp, &src}) {
            ResumeNext([&] { s->Move(s->Left() + dx, s->Top() + dy); });
            ResumeNext([&] { tb.PaceTicks(70); });
        }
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
