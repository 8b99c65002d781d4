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
#include <vector>

#include "platform/Convert.h"
#include "platform/RunError.h"
#include "surfaces/Parallel.h"
#include "surfaces/PixelBuffer.h"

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

void Reveal(Surface& dst, const Surface& src, int x, int y, int w, int h) { dst.Copy(x, y, w, h, src, x, y); }

// The centred rectangle of width o: always 4:3, whatever the shape of the picture.
struct Rect {
    int x, y, w, h;
};

Rect CentredRect(int W, int H, int o)
{
    const double h = o / 4.0 * 3.0;
    return Rect{Nearest((W - o) / 2.0), Nearest((H - h) / 2.0), o, Nearest(h)};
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
    size_t kept = 0;
    int x0 = W, y0 = H, x1 = 0, y1 = 0;
    for (const BlendRun& r : runs) {
        const int left = std::max(r.x, 0), right = int(std::min<int64_t>(int64_t(r.x) + r.w, W));
        const int top = std::max(r.y, 0), bottom = int(std::min<int64_t>(int64_t(r.y) + r.h, H));
        if (left >= right || top >= bottom || r.first > r.last) continue;
        runs[kept++] = {left, top, right - left, bottom - top, r.first, r.last, r.step};
        x0 = std::min(x0, left);
        y0 = std::min(y0, top);
        x1 = std::max(x1, right);
        y1 = std::max(y1, bottom);
    }
    runs.resize(kept);
    if (runs.empty()) return;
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
    const int64_t W = dst.Width(), H = dst.Height();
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
                    if (W - x - band < 0)
                        dst.StretchCopy(I32(x), 0, I32(x - W), I32(H), src, I32(x), 0, I32(W - x), I32(H));
                    else dst.StretchCopy(I32(x), 0, I32(-band), I32(H), src, I32(x), 0, I32(band), I32(H));
                }
                Reveal(dst, src, I32(x - band), 0, I32(cs), I32(H));
                tb.PaceTicks(20);
            }
        } else {
            for (int64_t j = n; j >= -30; --j) {
                const int64_t x = cs * j;
                const bool nextWhole = x - cs >= band;
                if (tb.StepSeen(20, !nextWhole)) {
                    if (x >= band) dst.StretchCopy(I32(x), 0, I32(band), I32(H), src, I32(x), 0, I32(-band), I32(H));
                    else if (x >= 0) dst.StretchCopy(I32(x), 0, I32(x), I32(H), src, I32(x), 0, I32(-x), I32(H));
                }
                Reveal(dst, src, I32(x + band), 0, I32(cs), I32(H));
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
                    if (H - y - band < 0)
                        dst.StretchCopy(0, I32(y), I32(W), I32(y - H), src, 0, I32(y), I32(W), I32(H - y));
                    else dst.StretchCopy(0, I32(y), I32(W), I32(-band), src, 0, I32(y), I32(W), I32(band));
                }
                Reveal(dst, src, 0, I32(y - band), I32(W), I32(cs));
                tb.PaceTicks(20);
            }
        } else {
            for (int64_t j = n; j >= -30; --j) {
                const int64_t y = cs * j;
                const bool nextWhole = y - cs >= band;
                if (tb.StepSeen(20, !nextWhole)) {
                    // Below zero both rectangles lie above the picture and draw nothing.
                    if (y >= band) dst.StretchCopy(0, I32(y), I32(W), I32(band), src, 0, I32(y), I32(W), I32(-band));
                    else dst.StretchCopy(0, I32(y), I32(W), I32(y), src, 0, I32(y), I32(W), I32(-y));
                }
                Reveal(dst, src, 0, I32(y + band), I32(W), I32(cs));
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

void StyleSoftScroll(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    RequireCount(n);
    const int64_t W = dst.Width(), H = dst.Height();
    const int64_t steps = Nearest(1.4 * n);
    const bool across = v == 0 || v == 2;
    const int64_t size = across ? Nearest(double(W) / n) : Nearest(double(H) / n);
    constexpr int kDeepest = 60;                      // the alpha of the band furthest behind the front
    constexpr int kWholeFirst = 60, kWholeStep = 15;  // then the whole picture: 60, 75, ..., 255
    constexpr int kWholeBlends = (255 - kWholeFirst) / kWholeStep + 1;
    // Band p as a rectangle.
    auto band = [&](int64_t p, int first, int last) {
        switch (v) {
        case 0: return BlendRun{I32(size * p), 0, I32(size), int(H), first, last, 1};
        case 1: return BlendRun{0, I32(size * p), int(W), I32(size), first, last, 1};
        case 2: return BlendRun{I32(W - size * p), 0, I32(size), int(H), first, last, 1};
        case 3: return BlendRun{0, I32(H - size * p), int(W), I32(size), first, last, 1};
        default: return BlendRun{0, 0, 0, 0, first, last, 1};
        }
    };
    // Steps t = 0 .. steps move the front: in step i every band p = i - 2j (j = 0 .. 60, so the bands
    // at even distances behind the front) is blended with alpha j, so each band receives the alphas
    // 0, 1, ..., 60 in turn, one more every second step. The steps after them blend the whole picture.
    // A step is drawn only where a presentation may show it; until then the steps wait and are then
    // drawn together: each band with its run of alphas from those steps, then the whole picture with
    // its own, which is what drawing them one by one gives, pixel for pixel.
    const int64_t bandSteps = std::max<int64_t>(steps + 1, 0);
    std::vector<BlendRun> runs;
    auto draw = [&](int64_t t0, int64_t t1) {
        runs.clear();
        if (t0 < bandSteps) {
            const int64_t i1 = std::min(t1, bandSteps - 1);
            for (int64_t p = t0 - 2 * kDeepest; p <= i1; ++p) {
                // Band p gets alpha j at step p + 2j; alpha 0 leaves it as it is.
                const int64_t from = t0 - p > 0 ? (t0 - p + 1) / 2 : 0;
                const int first = int(std::max<int64_t>(from, 1));
                const int last = int(std::min<int64_t>((i1 - p) / 2, kDeepest));
                if (first <= last) runs.push_back(band(p, first, last));
            }
        }
        const int64_t k0 = std::max<int64_t>(t0 - bandSteps, 0), k1 = t1 - bandSteps;
        if (k1 >= k0)
            runs.push_back(BlendRun{0, 0, int(W), int(H), int(kWholeFirst + kWholeStep * k0),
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
    const int W = dst.Width(), H = dst.Height();
    tmp.Resize(W, H);
    PixelBuffer buf;
    // Each growing rectangle holds the one before, and a shrinking step redraws the ring between the
    // last rectangle drawn and its own: a step shows the same whatever steps came before, so a step
    // that no presentation can see is left out. The last step is always drawn.
    if (v != 0) {
        // The new picture grows from the centre.
        ReadSurfacePixels(src, buf);
        for (int o = 0; o <= W; o += 4) {
            if (tb.StepSeen(W - o, o + 4 > W)) StretchBuffer(dst, CentredRect(W, H, o), buf);
            tb.PaceTicks(W - o);
        }
        return;
    }
    // The old picture, as the screen shows it, shrinks into the centre over the new one. Its
    // pixels are read once: no surface needs to hold a copy of it.
    tb.LetEventsRun();
    ReadSurfacePixels(dst, buf);
    Rect previous{0, 0, W, H};
    for (int o = W; o >= 0; o -= 4) {
        const Rect next = CentredRect(W, H, o);
        if (tb.StepSeen(W - o, o < 4)) {
            ShrinkStep(dst, &src, buf, previous, next);
            previous = next;
        }
        tb.PaceTicks(W - o);
    }
}

void StyleZoomThroughBlack(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp)
{
    const int W = dst.Width(), H = dst.Height();
    tmp.Resize(W, H);
    PixelBuffer buf;
    ReadSurfacePixels(dst, buf);
    // The old picture shrinks to nothing on black; the pace grows as it shrinks.
    // A step shows black outside its rectangle and the picture inside, whatever steps came before,
    // so a step that no presentation can see is left out (the ring then reaches back to the last
    // rectangle drawn); the last step of each half is always drawn.
    Rect previous{0, 0, W, H};
    for (int o = W; o >= 0; o -= 4) {
        const Rect next = CentredRect(W, H, o);
        if (tb.StepSeen(W - o, o < 4)) {
            ShrinkStep(dst, nullptr, buf, previous, next);
            previous = next;
        }
        tb.PaceTicks(W - o);
    }
    // Then the new one grows from the centre.
    ReadSurfacePixels(src, buf);
    for (int o = 0; o <= W; o += 4) {
        if (tb.StepSeen(W - o, o + 4 > W)) StretchBuffer(dst, CentredRect(W, H, o), buf);
        tb.PaceTicks(W - o);
    }
}

void StyleZoomInOut(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int n)
{
    RequireCount(n);
    const int W = dst.Width(), H = dst.Height();
    const double ex = double(W) / n, ey = double(H) / n;
    // The offsets are rounded at every step, so an increment of at most one half never moves them:
    // such a count (or a negative one) would zoom for ever.
    if (W > 0 && H > 0 && !(ex > 0.5 || ey > 0.5)) RaiseError(err::InvalidCall);
    tmp.Resize(W, H);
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
        if (tb.StepSeen(turning ? 0 : 300)) StretchPixels(dst, 0, 0, W, H, pixels, sx, sy, W - 2 * sx, H - 2 * sy);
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
        if (tb.StepSeen(300, last)) StretchPixels(dst, 0, 0, W, H, pixels, sx, sy, W - 2 * sx, H - 2 * sy);
        tb.PaceTicks(300);
    }
}

void StylePagePeel(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, Surface& p4, int v)
{
    const int W = dst.Width(), H = dst.Height();
    tmp.Resize(W, H);
    p4.Resize(W, H);
    p4.SetBackColor(kWhite);
    if (v != 0) {
        // From the top down: the back of the page is the old picture upside down, lightened.
        tmp.StretchCopy(0, 0, W, H, dst, 0, H - 1, W, -H);
        tmp.Blend(0, 0, W, H, p4, 0, 0, kPeelAlpha);
        tb.LetEventsRun();
        for (int i = 0; i <= H + 1; ++i) {
            // The back of the peeled part, as deep as the part already peeled, below the fold.
            dst.Copy(0, i, W, i, tmp, 0, H - i);
            Reveal(dst, src, 0, i - 1, W, 1);
            tb.PaceTicks(H - i + 100);
        }
    } else {
        // From the left to the right: the back is the old picture mirrored left to right.
        tmp.StretchCopy(0, 0, W, H, dst, W - 1, 0, -W, H);
        tmp.Blend(0, 0, W, H, p4, 0, 0, kPeelAlpha);
        for (int i = 0; i <= W + 1; ++i) {
            dst.Copy(i, 0, i, H, tmp, W - i, 0);
            Reveal(dst, src, i - 1, 0, 1, H);
            tb.PaceTicks(W - i + 100);
        }
    }
    p4.SetBackColor(kBlack);
}

}  // namespace starsail
