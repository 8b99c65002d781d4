// Curve sweeps. Each routine uncovers PicSource on PicDst with small squares placed along curves;
// FinishTransition fills whatever the squares missed. The angle loops keep a single-precision
// counter that accumulates its step, so the rounding of the sum decides the last angle; the sines
// and cosines of those angles are computed once per call in double precision.
#include "transitions/Curves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Convert.h"
#include "transitions/Grid.h"

namespace starsail {

namespace {

struct Centre {
    int cx, cy;
    int radius;  // nearest(R), R = 1.3 x cx reaches the corners
};

Centre CentreOf(const Grid& g)
{
    // The halving is single precision, as the forms compute it.
    const int cx = Nearest(float(g.W) / 2.0f);
    const int cy = Nearest(float(g.H) / 2.0f);
    return {cx, cy, Nearest(1.3 * cx)};
}

// The angles of a loop "for t = start to limit step step" with a single-precision counter.
std::vector<double> AngleSteps(float start, float limit, float step)
{
    std::vector<double> angles;
    for (float t = start; t <= limit; t += step) angles.push_back(double(t));
    return angles;
}

// Reveal(x, y, w, h): the rectangle of PicSource onto the same place of PicDst, clipped to both.
// The sweeps make up to millions of copies of a few pixels each, so this works on the rows
// directly; Pace takes the row pointers afresh after the pace.
class Revealer {
public:
    Revealer(TimeBase& tb, const Grid& g, Surface& dst, const Surface& src) : tb_(tb), g_(g), dst_(dst), src_(src)
    {
        Refresh();
    }

    // (x, y, w, h) of the grid.
    __attribute__((always_inline)) void operator()(int x, int y, int w, int h)
    {
        const int64_t x0 = std::max<int64_t>(g_.X(x), 0), x1 = std::min<int64_t>(g_.X(int64_t(x) + w), width_);
        const int64_t y0 = std::max<int64_t>(g_.Y(y), 0), y1 = std::min<int64_t>(g_.Y(int64_t(y) + h), height_);
        if (x0 >= x1 || y0 >= y1) return;
        const size_t bytes = size_t(x1 - x0) * 4;
        for (int64_t row = y0; row < y1; ++row)
            std::memcpy(dstRow_ + row * dstStride_ + x0, srcRow_ + row * srcStride_ + x0, bytes);
        // The screen updates the tiles of the squares: a ring's bounding box would be most of the
        // screen, a mark per square would cost more than the square. Squares follow fronts (one or
        // two at a time), so the last two tiles marked are remembered.
        const int64_t tx = x0 / kTile, ty = y0 / kTile;
        if (tx == (x1 - 1) / kTile && ty == (y1 - 1) / kTile) {
            const int64_t tile = ty * (int64_t(1) << 32) + tx;
            if (tile != marked_[0] && tile != marked_[1]) MarkTile(tile);
        } else {
            dst_.Touch(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
        }
    }

    void Pace(int32_t n)
    {
        marked_[0] = marked_[1] = -1;  // the presentation may have taken them
        tb_.PaceTicks(n);
        Refresh();
    }

private:
    __attribute__((noinline)) void MarkTile(int64_t tile)
    {
        marked_[1] = marked_[0];
        marked_[0] = tile;
        dst_.Touch(int(tile % (int64_t(1) << 32)) * kTile, int(tile >> 32) * kTile, kTile, kTile);
    }

    void Refresh()
    {
        // A surface copied onto itself stays as it is.
        const bool usable =
            &dst_ != &src_ && dst_.Width() > 0 && dst_.Height() > 0 && src_.Width() > 0 && src_.Height() > 0;
        width_ = usable ? std::min(dst_.Width(), src_.Width()) : 0;
        height_ = usable ? std::min(dst_.Height(), src_.Height()) : 0;
        if (!usable) return;
        dstRow_ = dst_.Row(0);
        srcRow_ = src_.Row(0);
        dstStride_ = dst_.Image().bytesPerLine() / 4;
        srcStride_ = src_.Image().bytesPerLine() / 4;
    }

    TimeBase& tb_;
    const Grid g_;
    Surface& dst_;
    const Surface& src_;
    int width_ = 0, height_ = 0;
    uint32_t* dstRow_ = nullptr;
    const uint32_t* srcRow_ = nullptr;
    int64_t dstStride_ = 0, srcStride_ = 0;
    static constexpr int kTile = 32;
    int64_t marked_[2] = {-1, -1};
};

// Shared by StyleCircle and StyleArcRing: rings of squares at offsets (r * a[k], r * b[k]).
void SweepRings(TimeBase& tb, Surface& dst, const Surface& src, int v, const std::vector<double>& horizontal,
                const std::vector<double>& vertical, int square, int pace)
{
    const Grid g = GridOf(dst);
    const Centre c = CentreOf(g);
    Revealer reveal(tb, g, dst, src);
    auto ring = [&](int r) {
        for (size_t k = 0; k < horizontal.size(); ++k) {
            const int x = Nearest(c.cx + r * horizontal[k]);
            const int y = Nearest(c.cy + r * vertical[k]);
            reveal(x, y, square, square);
        }
        reveal.Pace(pace);
    };
    if (v == 0) {
        for (int r = 0; r <= c.radius; r += 2) ring(r);
    } else {
        for (int r = c.radius; r >= 0; r -= 2) ring(r);
    }
}

// Wave depth of line j of L: 16 full waves across the length, between 0 and 192.
std::vector<int> WaveDepths(int length)
{
    std::vector<int> depth(size_t(std::max(length, 0)) + 1, 0);
    for (int j = 1; j <= length; ++j)
        depth[size_t(j)] = int(std::floor((std::sin((32.0 * j / length + 1) * 3.1415926) + 1) * 96));
    return depth;
}

// f of every angle, computed once per call.
std::vector<double> OfEach(const std::vector<double>& angles, double (*f)(double))
{
    std::vector<double> out;
    out.reserve(angles.size());
    for (double t : angles) out.push_back(f(t));
    return out;
}

}  // namespace

void StyleCircle(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    // The tangent (not the sine) gives the horizontal offset: two lobes above and below the centre
    // that widen with the radius and run off the sides near a quarter turn.
    const std::vector<double> angles = AngleSteps(0.0f, float(2 * 3.15), 0.004f);
    SweepRings(tb, dst, src, v, OfEach(angles, std::tan), OfEach(angles, std::cos), 12, 70);
}

void StyleArcRing(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    const std::vector<double> angles = AngleSteps(0.0f, float(2 * 3.152), 0.004f);
    SweepRings(tb, dst, src, v, OfEach(angles, std::sin), OfEach(angles, std::cos), 5, 100);
}

void StyleWaveArcs(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    if (W == 0 || H == 0) return;  // nothing to uncover, and the fronts divide by both
    Revealer reveal(tb, g, dst, src);
    if (v != 0) {
        // Fronts from above and below; they start well outside and meet on the middle line.
        const std::vector<int> depth = WaveDepths(W);
        const int last = Nearest(H / 2.0);
        for (int i = -2 * H; i <= last; i += 2) {
            for (int j = 1; j <= W; ++j) {
                const int d = depth[size_t(j)];
                const int y = Nearest(double(int64_t(i) * (H - 2 * d)) / H + d);
                reveal(j, y, 1, 2);
                reveal(j, H - y, 1, 2);
            }
            reveal.Pace(50);
        }
    } else {
        const std::vector<int> depth = WaveDepths(H);
        const int last = Nearest(W / 2.0);
        for (int i = -W; i <= last; i += 2) {
            for (int j = 1; j <= H; ++j) {
                const int d = depth[size_t(j)];
                const int x = Nearest(double(int64_t(i) * (W - 2 * d)) / W + d);
                reveal(x, j, 2, 1);
                reveal(W - x, j, 2, 1);
            }
            reveal.Pace(50);
        }
    }
}

void StyleClock(TimeBase& tb, Surface& dst, Surface& src)
{
    const Grid g = GridOf(dst);
    const Centre c = CentreOf(g);
    tb.Reseed();
    const float start = float(tb.Uniform() * 6.2832);
    Revealer reveal(tb, g, dst, src);
    // One hand position: squares along the radius at angle t (y grows downward: clockwise).
    auto hand = [&](double t) {
        const double cosine = std::cos(t), sine = std::sin(t);
        for (int r = 0; r <= c.radius; r += 2) reveal(Nearest(c.cx + r * cosine), Nearest(c.cy + r * sine), 12, 12);
        reveal.Pace(80);
    };
    for (float t = start; t <= 6.2832f; t += 0.005f) hand(double(t));
    for (float t = 0.0f; t <= start; t += 0.005f) hand(double(t));
}

void StyleLaser(TimeBase& tb, Surface& dst, Surface& src)
{
    const Grid g = GridOf(dst);
    const Centre c = CentreOf(g);
    const int e = c.radius;
    const std::vector<double> angles = AngleSteps(0.0f, 6.5f, 0.01f);
    std::vector<double> sine, cosine;
    std::vector<int> rayEndX, rayEndY;
    for (double t : angles) {
        sine.push_back(std::sin(t));
        cosine.push_back(std::cos(t));
        // Line ends are whole device pixels.
        rayEndX.push_back(Nearest(c.cx + e * sine.back()));
        rayEndY.push_back(Nearest(c.cy + e * cosine.back()));
    }
    Revealer reveal(tb, g, dst, src);
    // The rays are as wide as on the grid, at the canvas' scale (the mean of its two axes).
    dst.SetDrawWidth(g.scaled ? std::max(1, Nearest(10.0 * (double(g.pixelW) / g.W + double(g.pixelH) / g.H) / 2))
                              : 10);
    auto ring = [&](int r) {
        for (size_t k = 0; k < angles.size(); ++k) {
            const int x = Nearest(c.cx + r * sine[k]);
            const int y = Nearest(r * cosine[k] + c.cy);
            reveal(x, y, 14, 14);
            // The ray takes the colour the screen shows at the centre of the square just copied.
            // A centre off the screen has no colour, and its ray is not drawn.
            const int px = int(g.X(x + 7)), py = int(g.Y(y + 7));
            const Colour colour = dst.GetPixel(px, py);
            if (colour == kInvalidColour) continue;
            dst.Line(px, py, double(g.X(rayEndX[k])), double(g.Y(rayEndY[k])), colour);
        }
    };
    // The rings pace a tick each, all of them together less than a display frame, and the final
    // copy covers whatever they drew (unless an odd size leaves an edge outside it). So a ring is
    // left out while no presentation can come before that copy; once one can, the rings left out
    // are drawn first, in their order, and the screen is what drawing every ring shows. A ring's
    // drawing reads only the new picture, so drawing it later changes nothing.
    const bool covered = 2 * c.cx >= g.W && 2 * c.cy >= g.H;
    const int rings = c.radius >= 0 ? c.radius / 4 + 1 : 0;
    int drawn = 0;
    for (int q = 0; q < rings; ++q) {
        if (!covered || tb.StepSeen(2 * (rings - q)))
            while (drawn <= q) ring(4 * drawn++);
        reveal.Pace(1);
    }
    tb.StepSeen(0, true);  // the copy below is what every ring leads to: it may be shown
    dst.SetDrawWidth(1);
    dst.Copy(0, 0, int(g.X(2 * c.cx)), int(g.Y(2 * c.cy)), src, 0, 0);
}

}  // namespace starsail
