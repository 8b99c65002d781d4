// Curve sweeps. Each routine uncovers PicSource on PicDst with small squares placed along curves;
// FinishTransition fills whatever the squares missed. The angle loops keep a single-precision
// counter that accumulates its step, so the rounding of the sum decides the last angle; the sines
// and cosines of those angles are computed once per call in double precision.
#include "transitions/Curves.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Convert.h"

namespace starsail {

namespace {

struct Centre {
    int cx, cy;
    int radius;   // nearest(R), R = 1.3 x cx reaches the corners
};

Centre CentreOf(const Surface& dst)
{
    // The halving is single precision, as the forms compute it.
    const int cx = Nearest(float(dst.Width()) / 2.0f);
    const int cy = Nearest(float(dst.Height()) / 2.0f);
    return {cx, cy, Nearest(1.3 * cx)};
}

// The angles of a loop "for t = start to limit step step" with a single-precision counter.
std::vector<double> AngleSteps(float start, float limit, float step)
{
    std::vector<double> angles;
    for (float t = start; t <= limit; t += step) angles.push_back(double(t));
    return angles;
}

inline void Reveal(Surface& dst, const Surface& src, int x, int y, int w, int h) { dst.Copy(x, y, w, h, src, x, y); }

// Shared by StyleCircle and StyleArcRing: rings of squares at offsets (r * a[k], r * b[k]).
void SweepRings(TimeBase& tb, Surface& dst, const Surface& src, int v, const std::vector<double>& horizontal,
                const std::vector<double>& vertical, int square, int pace)
{
    const Centre c = CentreOf(dst);
    auto ring = [&](int r) {
        for (size_t k = 0; k < horizontal.size(); ++k) {
            const int x = Nearest(c.cx + r * horizontal[k]);
            const int y = Nearest(c.cy + r * vertical[k]);
            Reveal(dst, src, x, y, square, square);
        }
        tb.PaceTicks(pace);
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

}  // namespace

void StyleCircle(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    // The tangent (not the sine) gives the horizontal offset: two lobes above and below the centre
    // that widen with the radius and run off the sides near a quarter turn.
    const std::vector<double> angles = AngleSteps(0.0f, float(2 * 3.15), 0.004f);
    std::vector<double> tangent, cosine;
    tangent.reserve(angles.size());
    cosine.reserve(angles.size());
    for (double t : angles) {
        tangent.push_back(std::tan(t));
        cosine.push_back(std::cos(t));
    }
    SweepRings(tb, dst, src, v, tangent, cosine, 12, 70);
}

void StyleArcRing(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    const std::vector<double> angles = AngleSteps(0.0f, float(2 * 3.152), 0.004f);
    std::vector<double> sine, cosine;
    sine.reserve(angles.size());
    cosine.reserve(angles.size());
    for (double t : angles) {
        sine.push_back(std::sin(t));
        cosine.push_back(std::cos(t));
    }
    SweepRings(tb, dst, src, v, sine, cosine, 5, 100);
}

void StyleWaveArcs(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    const int W = dst.Width(), H = dst.Height();
    if (v != 0) {
        // Fronts from above and below; they start well outside and meet on the middle line.
        const std::vector<int> depth = WaveDepths(W);
        const int last = Nearest(H / 2.0);
        for (int i = -2 * H; i <= last; i += 2) {
            for (int j = 1; j <= W; ++j) {
                const int d = depth[size_t(j)];
                const int y = Nearest(double(int64_t(i) * (H - 2 * d)) / H + d);
                Reveal(dst, src, j, y, 1, 2);
                Reveal(dst, src, j, H - y, 1, 2);
            }
            tb.PaceTicks(50);
        }
    } else {
        const std::vector<int> depth = WaveDepths(H);
        const int last = Nearest(W / 2.0);
        for (int i = -W; i <= last; i += 2) {
            for (int j = 1; j <= H; ++j) {
                const int d = depth[size_t(j)];
                const int x = Nearest(double(int64_t(i) * (W - 2 * d)) / W + d);
                Reveal(dst, src, x, j, 2, 1);
                Reveal(dst, src, W - x, j, 2, 1);
            }
            tb.PaceTicks(50);
        }
    }
}

void StyleClock(TimeBase& tb, Surface& dst, Surface& src)
{
    const Centre c = CentreOf(dst);
    tb.Reseed();
    const float start = float(tb.Uniform() * 6.2832);
    // One hand position: squares along the radius at angle t (y grows downward: clockwise).
    auto hand = [&](double t) {
        const double cosine = std::cos(t), sine = std::sin(t);
        for (int r = 0; r <= c.radius; r += 2)
            Reveal(dst, src, Nearest(c.cx + r * cosine), Nearest(c.cy + r * sine), 12, 12);
        tb.PaceTicks(80);
    };
    for (float t = start; t <= 6.2832f; t += 0.005f) hand(double(t));
    for (float t = 0.0f; t <= start; t += 0.005f) hand(double(t));
}

void StyleLaser(TimeBase& tb, Surface& dst, Surface& src)
{
    const Centre c = CentreOf(dst);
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
    dst.SetDrawWidth(10);
    for (int r = 0; r <= c.radius; r += 4) {
        for (size_t k = 0; k < angles.size(); ++k) {
            const int x = Nearest(c.cx + r * sine[k]);
            const int y = Nearest(r * cosine[k] + c.cy);
            Reveal(dst, src, x, y, 14, 14);
            // The ray takes the colour the screen shows at the centre of the square just copied.
            // A centre off the screen has no colour, and its ray is not drawn.
            const Colour colour = dst.GetPixel(x + 7, y + 7);
            if (colour == kInvalidColour) continue;
            dst.Line(x + 7, y + 7, rayEndX[k], rayEndY[k], colour);
        }
        tb.PaceTicks(1);
    }
    dst.SetDrawWidth(1);
    Reveal(dst, src, 0, 0, 2 * c.cx, 2 * c.cy);
}

}  // namespace starsail
