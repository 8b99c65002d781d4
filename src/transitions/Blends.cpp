// Blends, stretches and zooms: a roll with a mirrored band, the constant-alpha fade and soft front,
// the scale and the two zooms through the smooth pixel-buffer stretch, and the page peel.
//
// Every routine draws on the visible picture and paces each step. Where a step is described as
// "build the frame on the scratch surface, then copy it onto the screen", the frame is built on the
// screen directly: the scratch surface lies hidden under the screen and is erased afterwards, so only
// the screen's content at each pace matters, and the whole-screen copies would cost more than the
// drawing itself at full size.
#include "transitions/Blends.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Convert.h"
#include "platform/RunError.h"
#include "surfaces/Parallel.h"
#include "surfaces/PixelBuffer.h"
#include "transitions/Grid.h"

namespace starsail {

namespace {

constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kBlack = 0x000000;
constexpr int kPeelAlpha = 100;  // how much of the white sheet lightens the back of the page

// Band and cell arithmetic is done in 64 bits; a result that no longer fits a 32-bit coordinate is
// an overflow, as it would be in the Long arithmetic the routines were written for.
int I32(int64_t v)
{
    if (v < INT32_MIN || v > INT32_MAX) RaiseError(err::Overflow);
    return int(v);
}

void RequireCount(int n)
{
    if (n == 0) RaiseError(err::DivisionByZero);
}

// (x, y, w, h) of the grid from src onto the same place of dst.
void Reveal(const Grid& g, Surface& dst, const Surface& src, int64_t x, int64_t y, int64_t w, int64_t h)
{
    const int64_t x0 = g.X(x), y0 = g.Y(y);
    dst.Copy(I32(x0), I32(y0), I32(g.X(x + w) - x0), I32(g.Y(y + h) - y0), src, I32(x0), I32(y0));
}

// A stretch copy whose signed rectangles are on the grid.
void StretchGrid(const Grid& g, Surface& dst, int64_t x, int64_t y, int64_t w, int64_t h, const Surface& src,
                 int64_t xs, int64_t ys, int64_t ws, int64_t hs)
{
    const auto [dx, dw] = g.SpanX(x, w);
    const auto [dy, dh] = g.SpanY(y, h);
    const auto [sx, sw] = g.SpanX(xs, ws);
    const auto [sy, sh] = g.SpanY(ys, hs);
    dst.StretchCopy(I32(dx), I32(dy), I32(dw), I32(dh), src, I32(sx), I32(sy), I32(sw), I32(sh));
}

// The centred rectangle of width o: always 4:3, whatever the shape of the picture.
struct Rect {
    int x, y, w, h;
};

// On the grid, then in the canvas' pixels.
Rect CentredRect(const Grid& g, int o)
{
    const double h = o / 4.0 * 3.0;
    const int x = Nearest((g.W - o) / 2.0), y = Nearest((g.H - h) / 2.0);
    const int64_t px = g.X(x), py = g.Y(y);
    return Rect{int(px), int(py), int(g.X(int64_t(x) + o) - px), int(g.Y(int64_t(y) + Nearest(h)) - py)};
}

void StretchBuffer(Surface& dst, const Rect& r, const PixelBuffer& buf)
{
    StretchPixels(dst, r.x, r.y, r.w, r.h, buf, 0, 0, buf.Width(), buf.Height());
}

Rect Clipped(const Rect& r, int W, int H)
{
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = int(std::min<int64_t>(int64_t(r.x) + r.w, W)), y1 = int(std::min<int64_t>(int64_t(r.y) + r.h, H));
    return x0 < x1 && y0 < y1 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{0, 0, 0, 0};
}

// One shrinking frame: what lay in the previous rectangle and not in the next becomes the backdrop
// (a copy of back, or black when back is null), then the buffer is drawn into the next rectangle,
// which it covers entirely. Outside the previous rectangle the screen already shows the backdrop.
void ShrinkStep(Surface& dst, const Surface* back, const PixelBuffer& buf, const Rect& previous, const Rect& next)
{
    const int W = dst.Width(), H = dst.Height();
    auto backdrop = [&](int x, int y, int w, int h) {
        if (back) dst.Copy(x, y, w, h, *back, x, y);
        else dst.Blacken(x, y, w, h);
    };
    const Rect p = Clipped(previous, W, H), n = Clipped(next, W, H);
    const bool inside = n.w > 0 && n.x >= p.x && n.y >= p.y && n.x + n.w <= p.x + p.w && n.y + n.h <= p.y + p.h;
    if (!inside) {
        backdrop(p.x, p.y, p.w, p.h);
    } else {
        // The ring between the two rectangles.
        backdrop(p.x, p.y, p.w, n.y - p.y);
        backdrop(p.x, n.y + n.h, p.w, p.y + p.h - (n.y + n.h));
        backdrop(p.x, n.y, n.x - p.x, n.h);
        backdrop(n.x + n.w, n.y, p.x + p.w - (n.x + n.w), n.h);
    }
    StretchBuffer(dst, next, buf);
}

// Clips each run to W x H in place and drops those left empty or that `nothing` says draw nothing;
// false when none is left, else the box [x0, x1) x [y0, y1) around the rest.
template <typename Run, typename Nothing>
bool ClipRuns(std::vector<Run>& runs, int W, int H, Nothing nothing, int& x0, int& y0, int& x1, int& y1)
{
    size_t kept = 0;
    x0 = W;
    y0 = H;
    x1 = 0;
    y1 = 0;
    for (const Run& r : runs) {
        const Rect c = Clipped(Rect{r.x, r.y, r.w, r.h}, W, H);
        if (c.w == 0 || nothing(r)) continue;
        Run& k = runs[kept++];
        k = r;
        k.x = c.x;
        k.y = c.y;
        k.w = c.w;
        k.h = c.h;
        x0 = std::min(x0, c.x);
        y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x + c.w);
        y1 = std::max(y1, c.y + c.h);
    }
    runs.resize(kept);
    return kept > 0;
}

// A rectangle blended once with each alpha of a run: first, first + step, ..., last.
struct BlendRun {
    int x, y, w, h;
    int first, last, step;
};

// The runs applied to every pixel they cover, in their order, row by row: each pixel receives its
// blends in the same order as from one whole blend after another, so the result is theirs, but a
// row is fetched once for all of them. Runs are clipped to both surfaces.
void ApplyBlendRuns(Surface& dst, const Surface& src, std::vector<BlendRun>& runs)
{
    const int W = std::min(dst.Width(), src.Width()), H = std::min(dst.Height(), src.Height());
    int x0, y0, x1, y1;
    if (!ClipRuns(
            runs, W, H, [](const BlendRun& r) { return r.first > r.last; }, x0, y0, x1, y1))
        return;
    uint32_t* const dBase = dst.Row(0);
    const uint32_t* const sBase = src.Row(0);
    const qsizetype dStride = dst.Image().bytesPerLine() / 4, sStride = src.Image().bytesPerLine() / 4;
    auto rows = [&](int r0, int r1) {
        for (int y = y0 + r0; y < y0 + r1; ++y) {
            uint32_t* d = dBase + y * dStride;
            const uint32_t* s = sBase + y * sStride;
            for (const BlendRun& r : runs)
                if (y >= r.y && y < r.y + r.h) BlendSpanAlphas(d + r.x, s + r.x, r.w, r.first, r.last, r.step);
        }
    };
    // Rows are independent between two surfaces, so they are shared out.
    if (&dst != &src) ParallelBands(y1 - y0, std::max(1, (1 << 16) / std::max(1, x1 - x0)), rows);
    else rows(0, y1 - y0);
    dst.Touch(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

void StyleRoll(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    RequireCount(n);
    if (v < 0 || v > 3) return;
    const Grid g = GridOf(dst);
    const int64_t W = g.W, H = g.H;
    // The mirrored band of a step is drawn over by the next step's band and reveal whenever that band
    // is whole: a step no presentation can see then leaves its band out. The reveals stay for good.
    if (v == 0 || v == 2) {
        const int64_t cs = Nearest(double(W) / n), band = 30 * cs;
        if (v == 0) {
            for (int64_t i = 0; i <= int64_t(n) + 29; ++i) {
                const int64_t x = cs * i;
                const bool nextWhole = W - (x + cs) - band >= 0;
                if (tb.StepSeen(20, !nextWhole)) {
                    // Near the far edge the band is only as wide as the rest of the picture.
                    if (W - x - band < 0) StretchGrid(g, dst, x, 0, x - W, H, src, x, 0, W - x, H);
                    else StretchGrid(g, dst, x, 0, -band, H, src, x, 0, band, H);
                }
                Reveal(g, dst, src, x - band, 0, cs, H);
                tb.PaceTicks(20);
            }
        } else {
            for (int64_t j = n; j >= -30; --j) {
                const int64_t x = cs * j;
                const bool nextWhole = x - cs >= band;
                if (tb.StepSeen(20, !nextWhole)) {
                    if (x >= band) StretchGrid(g, dst, x, 0, band, H, src, x, 0, -band, H);
                    else if (x >= 0) StretchGrid(g, dst, x, 0, x, H, src, x, 0, -x, H);
                }
                Reveal(g, dst, src, x + band, 0, cs, H);
                tb.PaceTicks(20);
            }
        }
    } else {
        const int64_t cs = Nearest(double(H) / n), band = 30 * cs;
        if (v == 1) {
            for (int64_t i = 0; i <= int64_t(n) + 29; ++i) {
                const int64_t y = cs * i;
                const bool nextWhole = H - (y + cs) - band >= 0;
                if (tb.StepSeen(20, !nextWhole)) {
                    if (H - y - band < 0) StretchGrid(g, dst, 0, y, W, y - H, src, 0, y, W, H - y);
                    else StretchGrid(g, dst, 0, y, W, -band, src, 0, y, W, band);
                }
                Reveal(g, dst, src, 0, y - band, W, cs);
                tb.PaceTicks(20);
            }
        } else {
            for (int64_t j = n; j >= -30; --j) {
                const int64_t y = cs * j;
                const bool nextWhole = y - cs >= band;
                if (tb.StepSeen(20, !nextWhole)) {
                    // Below zero both rectangles lie above the picture and draw nothing.
                    if (y >= band) StretchGrid(g, dst, 0, y, W, band, src, 0, y, W, -band);
                    else StretchGrid(g, dst, 0, y, W, y, src, 0, y, W, -y);
                }
                Reveal(g, dst, src, 0, y + band, W, cs);
                tb.PaceTicks(20);
            }
        }
    }
}

void StyleFade(TimeBase& tb, Surface& dst, Surface& src)
{
    const int W = dst.Width(), H = dst.Height();
    // Each blend mixes into what the screen already shows, so small alphas still move it along.
    for (int i = 0; i <= 59; ++i) {
        dst.Blend(0, 0, W, H, src, 0, 0, i);
        tb.PaceTicks(6000 - 100 * i);
    }
    for (int alpha = 60; alpha <= 255; alpha += 15) {
        dst.Blend(0, 0, W, H, src, 0, 0, alpha);
        tb.PaceTicks(20);
    }
}

namespace {

// The soft scroll's bands receive the alphas 1, 2, ..., j one after another, each blend rounding
// down: a channel's value after them depends only on its value before the first and the new
// picture's, so chains[j][old << 8 | new] holds it (j = 0 .. 60, 4 MB), made once with the blend
// itself.
constexpr int kSoftDeepest = 60;  // the alpha of the band furthest behind the front

const uint8_t* BlendChains()
{
    static const std::vector<uint8_t> tables = [] {
        std::vector<uint8_t> t(size_t(kSoftDeepest + 1) << 16);
        std::vector<uint32_t> d(1u << 16), s(1u << 16);
        for (uint32_t i = 0; i < (1u << 16); ++i) {
            d[i] = 0xFF000000u | (i >> 8);
            s[i] = 0xFF000000u | (i & 255u);
        }
        for (int j = 0; j <= kSoftDeepest; ++j) {
            if (j > 0) BlendSpan(d.data(), s.data(), int(d.size()), j);
            for (size_t i = 0; i < d.size(); ++i) t[(size_t(j) << 16) | i] = uint8_t(d[i]);
        }
        return t;
    }();
    return tables.data();
}

// A rectangle whose pixels go from the chain of alphas 1..from to the chain 1..to.
struct ChainRun {
    int x, y, w, h;
    int from, to;
};

// Brings every pixel of the runs to its chain's value, from the old picture's pixel: the screen's
// own while its band has had no alpha yet (kept in old for later), else the one kept. Runs are
// disjoint and clipped to both surfaces.
void ApplyChainRuns(Surface& dst, const Surface& src, uint32_t* old, std::vector<ChainRun>& runs)
{
    const int W = std::min(dst.Width(), src.Width()), H = std::min(dst.Height(), src.Height());
    int x0, y0, x1, y1;
    if (!ClipRuns(
            runs, W, H, [](const ChainRun& r) { return r.from >= r.to; }, x0, y0, x1, y1))
        return;
    const uint8_t* const chains = BlendChains();
    uint32_t* const dBase = dst.Row(0);
    const uint32_t* const sBase = src.Row(0);
    const qsizetype dStride = dst.Image().bytesPerLine() / 4, sStride = src.Image().bytesPerLine() / 4;
    const qsizetype oStride = dst.Width();
    auto rows = [&](int r0, int r1) {
        for (int y = y0 + r0; y < y0 + r1; ++y) {
            uint32_t* d = dBase + y * dStride;
            const uint32_t* s = sBase + y * sStride;
            uint32_t* o = old + y * oStride;
            for (const ChainRun& r : runs) {
                if (y < r.y || y >= r.y + r.h) continue;
                const uint8_t* t = chains + (size_t(r.to) << 16);
                for (int x = r.x; x < r.x + r.w; ++x) {
                    uint32_t before = d[x];
                    if (r.from == 0) o[x] = before;
                    else before = o[x];
                    const uint32_t sp = s[x];
                    d[x] = 0xFF000000u | uint32_t(t[((before & 255u) << 8) | (sp & 255u)]) |
                           uint32_t(t[(before & 0xFF00u) | ((sp >> 8) & 255u)]) << 8 |
                           uint32_t(t[((before >> 8) & 0xFF00u) | ((sp >> 16) & 255u)]) << 16;
                }
            }
        }
    };
    ParallelBands(y1 - y0, std::max(1, (1 << 16) / std::max(1, x1 - x0)), rows);
    dst.Touch(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

void StyleSoftScroll(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    RequireCount(n);
    const Grid g = GridOf(dst);
    const int64_t W = g.W, H = g.H;
    const int64_t steps = Nearest(1.4 * n);
    const bool across = v == 0 || v == 2;
    const int64_t size = across ? Nearest(double(W) / n) : Nearest(double(H) / n);
    constexpr int kDeepest = kSoftDeepest;
    constexpr int kWholeFirst = 60, kWholeStep = 15;  // then the whole picture: 60, 75, ..., 255
    constexpr int kWholeBlends = (255 - kWholeFirst) / kWholeStep + 1;
    struct Box {
        int x, y, w, h;
    };
    // Band p as a rectangle of the canvas.
    auto rect = [&](int64_t x, int64_t y, int64_t w, int64_t h) {
        const int64_t px = g.X(x), py = g.Y(y);
        return Box{I32(px), I32(py), I32(g.X(x + w) - px), I32(g.Y(y + h) - py)};
    };
    auto band = [&](int64_t p) {
        switch (v) {
        case 0: return rect(size * p, 0, size, H);
        case 1: return rect(0, size * p, W, size);
        case 2: return rect(W - size * p, 0, size, H);
        case 3: return rect(0, H - size * p, W, size);
        default: return Box{0, 0, 0, 0};
        }
    };
    // Steps t = 0 .. steps move the front: in step i every band p = i - 2j (j = 0 .. 60, so the bands
    // at even distances behind the front) is blended with alpha j, so each band receives the alphas
    // 0, 1, ..., 60 in turn, one more every second step. The steps after them blend the whole picture.
    // A step is drawn only where a presentation may show it; until then the steps wait and are then
    // drawn together, which is what drawing them one by one gives, pixel for pixel: a band's pixels
    // are taken from the old picture through the chain of every alpha it has had, and the whole
    // picture's alphas follow one by one, the last (255) giving the new picture whatever lay below.
    // Bands of the same picture are disjoint (the chains need each pixel's old value, kept aside).
    const int64_t bandSteps = std::max<int64_t>(steps + 1, 0);
    const bool chained = &dst != &src && size > 0;
    std::unique_ptr<uint32_t[]> old;
    if (chained) old.reset(new uint32_t[size_t(dst.Width()) * size_t(std::max(dst.Height(), 1))]);
    std::vector<BlendRun> runs;
    std::vector<ChainRun> chainRuns;
    auto draw = [&](int64_t t0, int64_t t1) {
        runs.clear();
        chainRuns.clear();
        const int64_t k0 = std::max<int64_t>(t0 - bandSteps, 0), k1 = t1 - bandSteps;
        const bool toNew = k1 >= kWholeBlends - 1;  // alpha 255 leaves nothing of what lay below
        if (t0 < bandSteps && !toNew) {
            const int64_t i1 = std::min(t1, bandSteps - 1);
            for (int64_t p = t0 - 2 * kDeepest; p <= i1; ++p) {
                // Band p gets alpha j at step p + 2j; alpha 0 leaves it as it is.
                const int64_t from = t0 - p > 0 ? (t0 - p + 1) / 2 : 0;
                const int first = int(std::max<int64_t>(from, 1));
                const int last = int(std::min<int64_t>((i1 - p) / 2, kDeepest));
                if (first > last) continue;
                const Box b = band(p);
                if (chained) chainRuns.push_back(ChainRun{b.x, b.y, b.w, b.h, first - 1, last});
                else runs.push_back(BlendRun{b.x, b.y, b.w, b.h, first, last, 1});
            }
        }
        if (!chainRuns.empty()) ApplyChainRuns(dst, src, old.get(), chainRuns);
        if (toNew) runs.push_back(BlendRun{0, 0, dst.Width(), dst.Height(), 255, 255, 1});
        else if (k1 >= k0)
            runs.push_back(BlendRun{0, 0, dst.Width(), dst.Height(), int(kWholeFirst + kWholeStep * k0),
                                    int(kWholeFirst + kWholeStep * k1), kWholeStep});
        ApplyBlendRuns(dst, src, runs);
    };
    const int64_t lastStep = bandSteps + kWholeBlends - 1;
    int64_t undrawn = 0;
    for (int64_t t = 0; t <= lastStep; ++t) {
        if (tb.StepSeen(10, t == lastStep)) {
            draw(undrawn, t);
            undrawn = t + 1;
        }
        tb.PaceTicks(10);
    }
}

void StyleScale(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W;
    tmp.Resize(dst.Width(), dst.Height());
    PixelBuffer buf;
    // Each growing rectangle holds the one before, and a shrinking step redraws the ring between the
    // last rectangle drawn and its own: a step shows the same whatever steps came before, so a step
    // that no presentation can see is left out. The last step is always drawn.
    if (v != 0) {
        // The new picture grows from the centre.
        ReadSurfacePixels(src, buf);
        for (int o = 0; o <= W; o += 4) {
            if (tb.StepSeen(W - o, o + 4 > W)) StretchBuffer(dst, CentredRect(g, o), buf);
            tb.PaceTicks(W - o);
        }
        return;
    }
    // The old picture, as the screen shows it, shrinks into the centre over the new one. Its
    // pixels are read once: no surface needs to hold a copy of it.
    tb.LetEventsRun();
    ReadSurfacePixels(dst, buf);
    Rect previous{0, 0, dst.Width(), dst.Height()};
    for (int o = W; o >= 0; o -= 4) {
        const Rect next = CentredRect(g, o);
        if (tb.StepSeen(W - o, o < 4)) {
            ShrinkStep(dst, &src, buf, previous, next);
            previous = next;
        }
        tb.PaceTicks(W - o);
    }
}

void StyleZoomThroughBlack(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp)
{
    const Grid g = GridOf(dst);
    const int W = g.W;
    tmp.Resize(dst.Width(), dst.Height());
    PixelBuffer buf;
    ReadSurfacePixels(dst, buf);
    // The old picture shrinks to nothing on black; the pace grows as it shrinks.
    // A step shows black outside its rectangle and the picture inside, whatever steps came before,
    // so a step that no presentation can see is left out (the ring then reaches back to the last
    // rectangle drawn); the last step of each half is always drawn.
    Rect previous{0, 0, dst.Width(), dst.Height()};
    for (int o = W; o >= 0; o -= 4) {
        const Rect next = CentredRect(g, o);
        if (tb.StepSeen(W - o, o < 4)) {
            ShrinkStep(dst, nullptr, buf, previous, next);
            previous = next;
        }
        tb.PaceTicks(W - o);
    }
    // Then the new one grows from the centre.
    ReadSurfacePixels(src, buf);
    for (int o = 0; o <= W; o += 4) {
        if (tb.StepSeen(W - o, o + 4 > W)) StretchBuffer(dst, CentredRect(g, o), buf);
        tb.PaceTicks(W - o);
    }
}

void StyleZoomInOut(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int n)
{
    RequireCount(n);
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const double ex = double(W) / n, ey = double(H) / n;
    // The offsets are rounded at every step, so an increment of at most one half never moves them:
    // such a count (or a negative one) would zoom for ever.
    if (W > 0 && H > 0 && !(ex > 0.5 || ey > 0.5)) RaiseError(err::InvalidCall);
    tmp.Resize(dst.Width(), dst.Height());
    // The rectangle (sx, sy, W - 2 sx, H - 2 sy) of the grid, stretched over the whole canvas.
    auto zoomed = [&](const PixelBuffer& pixels, int sx, int sy) {
        const int64_t x = g.X(sx), y = g.Y(sy);
        StretchPixels(dst, 0, 0, dst.Width(), dst.Height(), pixels, int(x), int(y), int(g.X(W - sx) - x),
                      int(g.Y(H - sy) - y));
    };
    // One picture's pixels at a time: the old one's for the zoom in, then the new one's in the
    // same buffer for the zoom back.
    PixelBuffer pixels;
    ReadSurfacePixels(dst, pixels);
    // Every step stretches over the whole screen, so a step that no presentation can see is left
    // out; the last one of the zoom back is always drawn.
    int sx = 0, sy = 0;
    for (;;) {
        const int nx = Nearest(ex + sx), ny = Nearest(ey + sy);
        const bool turning = nx >= W / 2.0 || ny >= H / 2.0;  // no pace follows this step
        if (tb.StepSeen(turning ? 0 : 300)) zoomed(pixels, sx, sy);
        sx = nx;
        sy = ny;
        if (turning) break;
        tb.PaceTicks(300);
    }
    ReadSurfacePixels(src, pixels);
    for (;;) {
        sx = Nearest(sx - ex);
        sy = Nearest(sy - ey);
        if (sx <= 0 || sy <= 0) break;
        const bool last = Nearest(sx - ex) <= 0 || Nearest(sy - ey) <= 0;
        if (tb.StepSeen(300, last)) zoomed(pixels, sx, sy);
        tb.PaceTicks(300);
    }
}

void StylePagePeel(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, Surface& p4, int v)
{
    const int pw = dst.Width(), ph = dst.Height();
    const Grid g = GridOf(dst);
    tmp.Resize(pw, ph);
    p4.Resize(pw, ph);
    p4.SetBackColor(kWhite);
    // After step i the lines before i show the new picture, the i lines after them the back of
    // the peeled part, and the rest the old picture, whatever steps came before: a step that no
    // presentation can see is left out, and the next one drawn uncovers the lines it left.
    int64_t uncovered = -1;  // the lines before it show the new picture
    if (v != 0) {
        // From the top down: the back of the page is the old picture upside down, lightened.
        tmp.StretchCopy(0, 0, pw, ph, dst, 0, ph - 1, pw, -ph);
        tmp.Blend(0, 0, pw, ph, p4, 0, 0, kPeelAlpha);
        tb.LetEventsRun();
        const int H = g.H;
        for (int i = 0; i <= H + 1; ++i) {
            if (tb.StepSeen(H - i + 100, i == H + 1)) {
                // The back of the peeled part, as deep as the part already peeled, below the fold.
                const int64_t y = g.Y(i);
                dst.Copy(0, I32(y), pw, I32(g.Y(2 * int64_t(i)) - y), tmp, 0, I32(g.Y(int64_t(H) - i)));
                Reveal(g, dst, src, 0, uncovered, g.W, i - uncovered);
                uncovered = i;
            }
            tb.PaceTicks(H - i + 100);
        }
    } else {
        // From the left to the right: the back is the old picture mirrored left to right.
        tmp.StretchCopy(0, 0, pw, ph, dst, pw - 1, 0, -pw, ph);
        tmp.Blend(0, 0, pw, ph, p4, 0, 0, kPeelAlpha);
        const int W = g.W;
        for (int i = 0; i <= W + 1; ++i) {
            if (tb.StepSeen(W - i + 100, i == W + 1)) {
                const int64_t x = g.X(i);
                dst.Copy(I32(x), 0, I32(g.X(2 * int64_t(i)) - x), ph, tmp, I32(g.X(int64_t(W) - i)), 0);
                Reveal(g, dst, src, uncovered, 0, i - uncovered, g.H);
                uncovered = i;
            }
            tb.PaceTicks(W - i + 100);
        }
    }
    p4.SetBackColor(kBlack);
}

}  // namespace starsail
