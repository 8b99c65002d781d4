#include "player/FrameMasks.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/Convert.h"
#include "platform/RunError.h"
#include "surfaces/Parallel.h"

namespace starsail {

namespace {

constexpr int kStyles = 7;

// Edge ramps of styles 1 to 3, sampled every 2 pixels from the side; 255 beyond the last sample.
const std::vector<double> kRamps[3] = {
    {11, 37, 77, 136, 191, 231, 250, 255},
    {7, 16, 29, 42, 60, 82, 107, 133, 159, 185, 207, 224, 236, 246, 251, 254, 255},
    {68, 86, 103, 123, 143, 162, 180, 199, 214, 226, 236, 242, 248, 250, 253, 255},
};

// Semi-axes (horizontal, vertical) of the ellipses where styles 4 to 6 pass 26, 128 and 230.
struct Axes {
    double a, b;
};
const Axes kOvals[3][3] = {
    {{101.3, 76.3}, {96.7, 71.8}, {92.6, 67.6}},
    {{94.2, 69.2}, {86.8, 61.9}, {80.2, 55.3}},
    {{102.8, 78.0}, {93.6, 68.8}, {84.4, 59.6}},
};
// Intercepts of the lines x / a + y / b = 1 where the diamond passes 40, 137 and 235.
const Axes kDiamond[3] = {{95.8, 71.9}, {103.1, 77.2}, {112.8, 84.6}};

double Ramp(const std::vector<double>& r, double t)
{
    if (t <= 0) return r.front();
    const double pos = t / 2.0;
    const size_t i = size_t(pos);
    if (i + 1 >= r.size()) return 255.0;
    return r[i] + (r[i + 1] - r[i]) * (pos - double(i));
}

// The three listed shapes are levels 0, 0.5 and 1 of one family; between and beyond them the
// axes run on linearly, so every pixel lies on exactly one level.
Axes AxesAt(const Axes (&points)[3], double level)
{
    const Axes& p = level < 0.5 ? points[0] : points[1];
    const Axes& q = level < 0.5 ? points[1] : points[2];
    const double u = (level - (level < 0.5 ? 0.0 : 0.5)) * 2.0;
    return {p.a + (q.a - p.a) * u, p.b + (q.b - p.b) * u};
}

// Bisection on a quantity that rises with the level.
template <typename F>
double SolveLevel(F rises, double lo, double hi)
{
    if (rises(lo) >= 1.0) return lo;
    if (rises(hi) <= 1.0) return hi;
    for (int it = 0; it < 26; ++it) {
        const double mid = (lo + hi) / 2;
        (rises(mid) < 1.0 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// Soft rims: a logistic profile through the listed values at levels 0, 0.5 and 1.
double Logistic(double level, double low, double high, double steepness)
{
    return low + (high - low) / (1.0 + std::exp(-steepness * (level - 0.5)));
}

// Value on the 100 x 75 tile at a real position (pixel-index coordinates).
double TileValue(int style, double x, double y)
{
    if (style <= 3) {
        const auto& r = kRamps[style - 1];
        return Ramp(r, x) * Ramp(r, y) / 255.0;
    }
    const double cx = x + 0.5, cy = y + 0.5;  // pixel centre
    if (style <= 6) {
        const auto& ov = kOvals[style - 4];
        const double dx = 100.0 - cx, dy = 75.0 - cy;
        const double level = SolveLevel(
            [&](double l) {
                const Axes e = AxesAt(ov, l);
                return (dx / e.a) * (dx / e.a) + (dy / e.b) * (dy / e.b);
            },
            -3.0, 3.0);
        // 26 at level 0, 128 at 0.5, 230 at 1; 0 and 255 far outside and inside.
        return Logistic(level, 0.0, 255.0, 2.0 * std::log(230.0 / 25.0));
    }
    // Diamond: lines further from the corner are higher levels; the corner keeps 19.
    const double level = SolveLevel(
        [&](double l) {
            const Axes e = AxesAt(kDiamond, l);
            return 1.0 / (cx / e.a + cy / e.b + 1e-12);
        },
        -3.0, 4.0);
    return Logistic(level, 19.0, 255.0, 4.7);
}

// Rows go to several cores: a 4K canvas's tile has 130,000 pixels, each found by bisection.
void DrawTile(Surface& strip, int style, const ReferenceSet& ref)
{
    uint32_t* tile = strip.Row(0) + (style - 1) * ref.tileW;
    const qsizetype stride = strip.Image().bytesPerLine() / 4;
    ParallelBands(ref.tileH, 4, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = tile + y * stride;
            for (int x = 0; x < ref.tileW; ++x) {
                const int v = FrameMaskValue(style, x, y, ref.refW, ref.refH);
                row[x] = ToPixel(Rgb(v, v, v));
            }
        }
    });
}

void DrawStrip(Surface& strip, const ReferenceSet& ref)
{
    strip.Resize(ref.tileW * kStyles, ref.tileH);
    for (int style = 1; style <= kStyles; ++style) DrawTile(strip, style, ref);
    strip.Touch();
}

// The strip of the set, with the tile of style f drawn.
const Surface& StripFor(PlayerSurfaces& surfaces, const ReferenceSet& ref, int32_t f)
{
    if (ref.strip != ReferenceSet::Strip::Canvas) {
        const Surface& strip = ref.strip == ReferenceSet::Strip::Large ? surfaces.PMask256 : surfaces.PMask;
        if (strip.Width() != ref.tileW * kStyles || strip.Height() != ref.tileH) DrawFrameMasks(surfaces);
        return strip;
    }
    Surface& strip = surfaces.PMaskCanvas;
    if (surfaces.maskCanvasW != ref.refW || surfaces.maskCanvasH != ref.refH || strip.Width() != ref.tileW * kStyles ||
        strip.Height() != ref.tileH) {
        strip.Resize(ref.tileW * kStyles, ref.tileH);
        surfaces.maskCanvasW = ref.refW;
        surfaces.maskCanvasH = ref.refH;
        surfaces.maskTilesDrawn = 0;
    }
    if (f >= 1 && f <= kStyles && !(surfaces.maskTilesDrawn & (1u << (f - 1)))) {
        DrawTile(strip, f, ref);
        strip.Touch();
        surfaces.maskTilesDrawn |= 1u << (f - 1);
    }
    return strip;
}

}  // namespace

ReferenceSet SmallReferenceSet() { return ReferenceSet{}; }
ReferenceSet LargeReferenceSet() { return ReferenceSet{ReferenceSet::Strip::Large, 128, 96, 70, 58, 1024, 768}; }

ReferenceSet CanvasSet(int W, int H)
{
    if (W == 800 && H == 600) return SmallReferenceSet();
    if (W == 1024 && H == 768) return LargeReferenceSet();
    if (W < 1 || H < 1) RaiseError(err::InvalidCall);
    ReferenceSet r;
    r.strip = ReferenceSet::Strip::Canvas;
    r.refW = W;
    r.refH = H;
    r.tileW = (W + 7) / 8;
    r.tileH = (H + 7) / 8;
    r.A = std::clamp(Nearest(55.0 * W / 800.0), 1, r.tileW + 1);
    r.B = std::clamp(Nearest(45.0 * H / 600.0), 0, r.tileH);
    return r;
}

int FrameMaskValue(int style, int x, int y, int canvasW, int canvasH)
{
    if (style < 1 || style > kStyles || canvasW < 1 || canvasH < 1) RaiseError(err::InvalidCall);
    // Map pixel centres back onto the 100 x 75 drawing.
    double sx = 800.0 / canvasW, sy = 600.0 / canvasH;
    if (style <= 3) sx = sy = std::max(sx, sy);
    const double tx = std::max(0.0, (x + 0.5) * sx - 0.5), ty = std::max(0.0, (y + 0.5) * sy - 0.5);
    return std::clamp(int(std::lround(TileValue(style, tx, ty))), 0, 255);
}

void DrawFrameMasks(PlayerSurfaces& surfaces)
{
    DrawStrip(surfaces.PMask, SmallReferenceSet());
    DrawStrip(surfaces.PMask256, LargeReferenceSet());
}

void ApplyFrame(SaverContext& ctx, PlayerSurfaces& surfaces, int32_t f, const ReferenceSet& ref)
{
    const Surface& strip = StripFor(surfaces, ref, f);
    Surface& canvas = surfaces.PicTmp;
    const Surface& background = surfaces.P4;
    const int64_t tileX = int64_t(f - 1) * ref.tileW;
    auto value = [&](int i, int j) {
        const int64_t sx = tileX + i - 1;
        const Colour c = sx < 0 || sx > 1 << 30 ? kInvalidColour : strip.GetPixel(int(sx), j - 1);
        if (c == kInvalidColour) RaiseError(err::InvalidCall, "边框样式超出范围: " + std::to_string(f));
        return RedOf(c);
    };
    // The cells are read in their order, column by column. The blends then go row by row: the
    // pixels are the same as block by block down the columns, but a column of 4-pixel blocks
    // misses the cache at every block. Neighbouring cells of one value blend as one rectangle.
    std::vector<int> cells(size_t(ref.tileW) * size_t(ref.tileH), 255);
    auto read = [&](int i, int rows) {
        for (int j = 1; j <= rows; ++j) cells[size_t(j - 1) * size_t(ref.tileW) + size_t(i - 1)] = value(i, j);
        ctx.time.LetEventsRun();
    };
    for (int i = 1; i <= ref.A - 1; ++i) read(i, ref.tileH);
    for (int i = ref.A; i <= ref.tileW; ++i) read(i, ref.B);

    // Each mirrored block stays in its own quarter: where the canvas is not a multiple of 8 the
    // last blocks overlap the middle, and a pixel blended twice would darken.
    const int midX = ref.refW - ref.refW / 2, midY = ref.refH - ref.refH / 2;
    auto blendRun = [&](int i0, int i1, int j, int v) {
        if (v >= 255) return;
        const int alpha = 255 - v, w = 4 * (i1 - i0 + 1);
        const int left = 4 * (i0 - 1), top = 4 * (j - 1);
        const int right = ref.refW - 4 * i1, bottom = ref.refH - 4 * j;
        struct Part {
            int x, y, x0, x1, y0, y1;
        };
        for (const Part& p :
             {Part{left, top, 0, midX, 0, midY}, Part{right, top, midX, ref.refW, 0, midY},
              Part{left, bottom, 0, midX, midY, ref.refH}, Part{right, bottom, midX, ref.refW, midY, ref.refH}}) {
            const int x = std::max(p.x, p.x0), y = std::max(p.y, p.y0);
            const int cw = std::min(p.x + w, p.x1) - x, ch = std::min(p.y + 4, p.y1) - y;
            if (cw <= 0 || ch <= 0) continue;
            // Alpha 255 gives the background exactly: copying it is the same and cheaper.
            if (alpha == 255) canvas.Copy(x, y, cw, ch, background, x, y);
            else canvas.Blend(x, y, cw, ch, background, x, y, alpha);
        }
    };
    for (int j = 1; j <= ref.tileH; ++j) {
        const int* row = cells.data() + size_t(j - 1) * size_t(ref.tileW);
        int runStart = 1;
        for (int i = 2; i <= ref.tileW + 1; ++i) {
            if (i <= ref.tileW && row[i - 1] == row[runStart - 1]) continue;
            blendRun(runStart, i - 1, j, row[runStart - 1]);
            runStart = i;
        }
        ctx.time.LetEventsRun();
    }
}

}  // namespace starsail
