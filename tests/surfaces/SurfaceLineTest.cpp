// Thick lines against their definition: exactly the pixel centres within half the draw width of
// the segment (round ends), clipped to the surface.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "surfaces/Surface.h"

namespace starsail {
namespace {

double DistanceToSegment(double px, double py, double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

struct Segment {
    double x1, y1, x2, y2;
    int width;
};

// Pixels on the boundary (within a hair of r) may go either way; every other pixel must match.
void ExpectMatchesDefinition(const Segment& s, int W, int H)
{
    Surface surface("s", W, H);
    surface.SetDrawWidth(s.width);
    surface.Line(s.x1, s.y1, s.x2, s.y2, 0xFFFFFF);
    const double r = s.width / 2.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double d = DistanceToSegment(x, y, s.x1, s.y1, s.x2, s.y2);
            if (std::fabs(d - r) < 1e-6) continue;
            const bool drawn = surface.GetPixel(x, y) == 0xFFFFFF;
            if (drawn != (d < r))
                FAIL() << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ") width " << s.width << " at "
                       << x << "," << y << " distance " << d;
        }
}

TEST(SurfaceLine, ThickLinesCoverExactlyThePixelsWithinHalfTheWidth)
{
    const Segment cases[] = {
        {5, 5, 50, 5, 10},                                   // horizontal
        {20, -10, 20, 60, 7},                                // vertical, through both edges
        {0, 0, 63, 47, 10},                                  // diagonal
        {30, 20, 30, 20, 9},                                 // a single round dot
        {39, 31, 40, 1300, 10},                              // steep ray far past the bottom
        {-500, 10, 700, 30, 4},                              // shallow, beyond both sides
        {10.3, 7.8, 44.6, 39.1, 6}, {-30, -30, -5, -5, 10},  // outside, its end reaching in
        {100, 10, 200, 40, 10},                              // wholly outside
    };
    for (const Segment& s : cases) ExpectMatchesDefinition(s, 64, 48);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> coord(-60, 120);
    std::uniform_int_distribution<int> width(2, 15);
    for (int k = 0; k < 300; ++k) {
        Segment s{coord(random), coord(random), coord(random), coord(random), width(random)};
        if (k % 2 == 0) s = {std::round(s.x1), std::round(s.y1), std::round(s.x2), std::round(s.y2), s.width};
        ExpectMatchesDefinition(s, 64, 48);
    }
}

}  // namespace
}  // namespace starsail
