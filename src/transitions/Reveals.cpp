// Line, strip and blind reveals. Every routine copies rectangles of the new picture onto the same
// place of the shown one and paces each step; nothing moves. What the rounding of strip sizes leaves
// over at the right or bottom edge is filled by the final copy of FinishTransition.
#include "transitions/Reveals.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Convert.h"
#include "platform/RunError.h"
#include "transitions/Grid.h"

namespace starsail {

namespace {

// Copies (x, y, w, h) of the grid from src onto the same place of dst. The coordinates are 64-bit
// so that strip indexes far outside the picture are clipped instead of overflowing.
void Reveal(const Grid& g, Surface& dst, const Surface& src, int64_t x, int64_t y, int64_t w, int64_t h)
{
    const int64_t x0 = std::max<int64_t>(g.X(x), 0), y0 = std::max<int64_t>(g.Y(y), 0);
    const int64_t x1 = std::min<int64_t>(g.X(x + w), dst.Width()), y1 = std::min<int64_t>(g.Y(y + h), dst.Height());
    if (x0 >= x1 || y0 >= y1) return;
    dst.Copy(int(x0), int(y0), int(x1 - x0), int(y1 - y0), src, int(x0), int(y0));
}

// nearest(extent / count): the size of one strip. A count of 0 is error 11, as the division would be.
int StripSize(int extent, int count)
{
    if (count == 0) RaiseError(err::DivisionByZero);
    return Nearest(double(extent) / double(count));
}

// RandomOrder(0, count - 1), without computing count - 1 in 32 bits.
std::vector<int32_t> OrderOf(TimeBase& tb, int count)
{
    if (count < 1) RaiseError(err::SubscriptOutOfRange);
    return tb.RandomOrder(0, count - 1);
}

// Copies row s of src onto rows first..last of dst (clipped to both). A whole-width smear over most of
// the picture is far larger than the caches and is rewritten on the next step anyway, so large ones
// are written with streaming stores, which skip reading the old lines first.
void SmearRow(Surface& dst, const Surface& src, int s, int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, dst.Height() - 1);
    const int W = std::min(dst.Width(), src.Width());
    if (s < 0 || s >= src.Height() || first > last || W <= 0) return;
    const uint32_t* from = src.Row(s);
    const int64_t bytes = int64_t(last - first + 1) * W * 4;
#if defined(__SSE2__)
    constexpr int64_t kStreamBytes = 1 << 20;
    if (bytes >= kStreamBytes) {
        for (int d = first; d <= last; ++d) {
            uint32_t* to = dst.Row(d);
            int x = 0;
            for (; x < W && (reinterpret_cast<uintptr_t>(to + x) & 15) != 0; ++x) to[x] = from[x];
            for (; x + 4 <= W; x += 4)
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + x),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
            for (; x < W; ++x) to[x] = from[x];
        }
        _mm_sfence();
        dst.Touch(0, first, W, last - first + 1);
        return;
    }
#endif
    (void)bytes;
    for (int d = first; d <= last; ++d) std::memcpy(dst.Row(d), from, size_t(W) * 4);
    dst.Touch(0, first, W, last - first + 1);
}

// The 15 lines of a roller step s: p = 15s + 16k - 15 for k = 1..15.
int64_t RollerLine(int s, int k) { return 15 * int64_t(s) + 16 * int64_t(k) - 15; }

}  // namespace

void StyleRandomStrips(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const std::vector<int32_t> order = OrderOf(tb, n);
    if (v == 0) {
        const int sh = StripSize(H, n);
        for (int i = 0; i < n; ++i) {
            Reveal(g, dst, src, 0, int64_t(sh) * order[size_t(i)], W, sh);
            tb.PaceTicks(300);
        }
    } else if (v == 1) {
        const int sw = StripSize(W, n);
        for (int i = 0; i < n; ++i) {
            Reveal(g, dst, src, int64_t(sw) * order[size_t(i)], 0, sw, H);
            tb.PaceTicks(300);
        }
    } else if (v == 2) {
        const std::vector<int32_t> order2 = OrderOf(tb, n);
        const int sh = StripSize(H, n);
        // The column width stays real, so the columns tile the width without a drift.
        const double wr = double(W) / double(n);
        const int columnWidth = Nearest(wr);
        for (int i = 0; i < n; ++i) {
            Reveal(g, dst, src, 0, int64_t(sh) * order[size_t(i)], W, sh);
            Reveal(g, dst, src, Nearest64(wr * order2[size_t(i)]), 0, columnWidth, H);
            tb.PaceTicks(300);
        }
    }
}

void StyleScrollStrips(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    if (v < 0 || v > 3) return;
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const int sw = StripSize(W, n), sh = StripSize(H, n);
    const bool columns = v == 0 || v == 2;
    const bool backwards = v >= 2;
    for (int t = 0; t < n; ++t) {
        const int64_t i = backwards ? n - 1 - t : t;
        if (columns) Reveal(g, dst, src, sw * i, 0, sw, H);
        else Reveal(g, dst, src, 0, sh * i, W, sh);
        tb.PaceTicks(300);
    }
}

void StyleScrollFromCentre(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const bool rows = v == 1;
    const int size = StripSize(rows ? H : W, n);
    auto strip = [&](int64_t j) {
        if (rows) Reveal(g, dst, src, 0, size * j, W, size);
        else Reveal(g, dst, src, size * j, 0, size, H);
    };
    const int m = Nearest(n / 2.0 + 1);
    int64_t k = 0;
    for (int64_t j = m; j >= 0; --j) {
        strip(j);
        tb.PaceTicks(300);
        strip(j + k);
        tb.PaceTicks(300);
        k += 2;
    }
}

void StyleRectRings(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    int64_t x = v == 1 ? Nearest(W / 2.0) : 0;
    // The count follows the width: on a wide picture the outer steps draw nothing but still wait.
    const int steps = Nearest(W / 2.0) + 1;
    for (int step = 0; step < steps; ++step) {
        if (H / 2.0 - double(x) >= 0) {
            Reveal(g, dst, src, x, x, W - 2 * x + 1, 1);
            Reveal(g, dst, src, x, H - x, W - 2 * x + 1, 1);
        }
        if (H - 2 * x + 1 > 0) {
            Reveal(g, dst, src, x, x, 1, H - 2 * x + 1);
            Reveal(g, dst, src, W - x, x, 1, H - 2 * x + 1);
        }
        x += v == 0 ? 1 : -1;
        tb.PaceTicks(200);
    }
}

void StyleBlinds(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    for (int64_t i = 0; i < n; ++i) {
        if (v == 0) {
            for (int64_t y = i; y <= H; y += n) Reveal(g, dst, src, 0, y, W, 1);
        } else {
            for (int64_t x = i; x <= W; x += n) Reveal(g, dst, src, x, 0, 1, H);
        }
        tb.PaceTicks(5000);
    }
}

void StyleInterlacedBlinds(TimeBase& tb, Surface& dst, Surface& src, int a, int b, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    if (v != 0) {
        // Vertical strips of cells: even strips fill downward, odd strips upward.
        const int cw = StripSize(W, a), ch = StripSize(H, b);
        for (int64_t i = 0; i <= b; ++i) {
            for (int64_t j = 0; j <= int64_t(a) - 1; j += 2) Reveal(g, dst, src, cw * j, ch * i, cw, ch);
            for (int64_t j = 1; j <= a; j += 2) Reveal(g, dst, src, cw * j, ch * (b - i), cw, ch);
            tb.PaceTicks(300);
        }
    } else {
        // Horizontal strips: even strips fill rightward, odd strips leftward.
        const int cw = StripSize(W, b), ch = StripSize(H, a);
        for (int64_t i = 0; i <= b; ++i) {
            for (int64_t j = 0; j <= int64_t(a) - 1; j += 2) Reveal(g, dst, src, cw * i, ch * j, cw, ch);
            for (int64_t j = 1; j <= a; j += 2) Reveal(g, dst, src, cw * (b - i), ch * j, cw, ch);
            tb.PaceTicks(300);
        }
    }
}

void StyleScan(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    const Grid g = GridOf(dst);
    const int H = g.H;
    // Rows outside either picture draw nothing. The smear takes one source row onto every row it
    // covers, so the order of its rows never shows. The next step smears over all of it again, so
    // the smear of a step that no presentation can see is left out; the scan row itself stays.
    // On a scaled grid a row is a band of pixel rows: the band is copied in place and the smear
    // repeats its row nearest to the smeared part.
    auto scanRow = [&](int i) {
        for (int64_t r = g.Y(i); r < g.Y(int64_t(i) + 1); ++r) SmearRow(dst, src, int(r), int(r), int(r));
    };
    if (v == 0) {
        for (int i = H; i >= 0; --i) {
            scanRow(i);
            if (tb.StepSeen(300, i == 0)) SmearRow(dst, src, int(g.Y(i)), 0, int(g.Y(i)) - 1);
            tb.PaceTicks(300);
        }
    } else if (v == 1) {
        for (int i = 0; i <= H; ++i) {
            scanRow(i);
            // Row i is smeared once more, onto itself: the band as it stands.
            if (tb.StepSeen(300, i == H))
                SmearRow(dst, src, int(g.Y(int64_t(i) + 1)) - 1, int(g.Y(int64_t(i) + 1)), int(g.Y(int64_t(H) + 1)));
            tb.PaceTicks(300);
        }
    }
}

void StyleRollerBlind(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    if (v < 0 || v > 3) return;
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const bool vertical = v == 0 || v == 2;
    const bool backwards = v >= 2;
    for (int t = 0; t <= 120; ++t) {
        const int s = backwards ? 100 - t : t - 20;
        for (int k = 1; k <= 15; ++k) {
            const int64_t p = RollerLine(s, k);
            if (vertical) Reveal(g, dst, src, p, 0, 1, H);
            else Reveal(g, dst, src, 0, p, W, 1);
        }
        tb.PaceTicks(1000);
    }
}

void StyleRollerFrame(TimeBase& tb, Surface& dst, Surface& src, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const double halfH = H / 2.0;
    for (int t = 0; t <= 60; ++t) {
        const int s = v != 0 ? 40 - t : t - 20;
        for (int k = 1; k <= 15; ++k) {
            const int64_t p = RollerLine(s, k);
            if (halfH >= double(p)) Reveal(g, dst, src, p, p, W - 2 * p, 1);
            const int64_t right = W - p - 2;
            if (double(right) >= W - halfH) Reveal(g, dst, src, right, p, 1, H - 2 * p);
            const int64_t y = H - p - 2;
            if (double(y) >= halfH) Reveal(g, dst, src, p, y, W - 2 * p, 1);
            if (double(p) <= halfH) Reveal(g, dst, src, p, p, 1, H - 2 * p);
        }
        tb.PaceTicks(1400);
    }
}

}  // namespace starsail
