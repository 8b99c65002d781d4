// Block and pattern reveals: the new picture is uncovered in place in patterns of cells. The cells
// are copied from the same place of the new picture, except in the interlace and the strip curtain,
// whose bands slide in from an offset.
#include "transitions/Blocks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Convert.h"
#include "platform/RunError.h"
#include "surfaces/Parallel.h"
#include "transitions/Grid.h"

namespace starsail {

namespace {

// Copies (w, h) from (xs, ys) of src to (x, y) of dst, in pixels, clipped to both. 64-bit
// coordinates, so that cells far outside the picture clip instead of overflowing.
void CopyPixels(Surface& dst, int64_t x, int64_t y, int64_t w, int64_t h, const Surface& src, int64_t xs, int64_t ys)
{
    auto clip = [](int64_t& d, int64_t& s, int64_t& extent, int64_t dstLimit, int64_t srcLimit) {
        const int64_t lo = std::max<int64_t>({0, -d, -s});
        const int64_t hi = std::min<int64_t>({extent, dstLimit - d, srcLimit - s});
        if (lo >= hi) return false;
        d += lo;
        s += lo;
        extent = hi - lo;
        return true;
    };
    if (!clip(x, xs, w, dst.Width(), src.Width()) || !clip(y, ys, h, dst.Height(), src.Height())) return;
    dst.Copy(int(x), int(y), int(w), int(h), src, int(xs), int(ys));
}

// The same on the grid: the rectangle's edges are scaled, and the source origin with them.
void CopyClipped(const Grid& g, Surface& dst, int64_t x, int64_t y, int64_t w, int64_t h, const Surface& src,
                 int64_t xs, int64_t ys)
{
    CopyPixels(dst, g.X(x), g.Y(y), g.X(x + w) - g.X(x), g.Y(y + h) - g.Y(y), src, g.X(xs), g.Y(ys));
}

void Reveal(const Grid& g, Surface& dst, const Surface& src, int64_t x, int64_t y, int64_t w, int64_t h)
{
    CopyClipped(g, dst, x, y, w, h, src, x, y);
}

// Clips the rows [y, y + h) of dst and [ys, ys + h) of src together; false when nothing is left.
bool ClipRows(const Surface& dst, const Surface& src, int64_t& y, int64_t& ys, int64_t& h)
{
    const int64_t lo = std::max<int64_t>({0, -y, -ys});
    const int64_t hi = std::min<int64_t>({h, dst.Height() - y, src.Height() - ys});
    if (lo >= hi) return false;
    y += lo;
    ys += lo;
    h = hi - lo;
    return true;
}

// Copies pixels [a, b) of one row, clipped to [0, limit).
inline void CopySpan(uint32_t* d, const uint32_t* s, int64_t a, int64_t b, int64_t limit)
{
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, limit);
    for (int64_t x = a; x < b; ++x) d[x] = s[x];
}

// The bands (x0 + pitch * t, y, width, h) of the grid for t in [0, count), copied from the same
// columns of src at row ys. The same as one Copy per band, but row by row: narrow bands a picture
// tall would otherwise walk down every row once per band. Bands of one call take the same source
// row onto the same columns, so their order never shows.
void CopyBands(const Grid& g, Surface& dst, const Surface& src, int64_t x0, int64_t pitch, int64_t count, int64_t width,
               int64_t y, int64_t h, int64_t ys)
{
    if (count <= 0 || width <= 0) return;
    h = g.Y(y + h) - g.Y(y);
    y = g.Y(y);
    ys = g.Y(ys);
    if (!ClipRows(dst, src, y, ys, h)) return;
    if (pitch == 0) count = 1;
    const int64_t limit = std::min(dst.Width(), src.Width());
    // Band t covers the pixel columns [from(t), from(t) + span(t)).
    auto from = [&](int64_t t) { return g.X(x0 + pitch * t); };
    auto to = [&](int64_t t) { return g.X(x0 + pitch * t + width); };
    uint32_t* const dBase = dst.Row(0);
    const uint32_t* const sBase = static_cast<const Surface&>(src).Row(0);
    const qsizetype dStride = dst.Image().bytesPerLine() / 4, sStride = src.Image().bytesPerLine() / 4;
    auto rows = [&](int j0, int j1) {
        for (int64_t j = j0; j < j1; ++j) {
            uint32_t* d = dBase + (y + j) * dStride;
            const uint32_t* s = sBase + (ys + j) * sStride;
            for (int64_t t = 0; t < count; ++t) {
                const int64_t x = from(t);
                if (pitch > 0 && x >= limit) break;
                CopySpan(d, s, x, to(t), limit);
            }
        }
    };
    // Rows are independent between two surfaces, so large calls are shared out by rows.
    const int64_t perRow = std::max<int64_t>(1, std::min(count * g.X(width), limit));
    if (&dst != &src) ParallelBands(int(h), int(std::max<int64_t>(1, (int64_t(1) << 18) / perRow)), rows);
    else rows(0, int(h));
    // Band by band: the screen updates only the bands, not the picture between them.
    for (int64_t t = 0; t < count; ++t) {
        const int64_t x = std::max<int64_t>(from(t), 0), end = std::min(to(t), limit);
        if (pitch > 0 && from(t) >= limit) break;
        if (x < end) dst.Touch(int(x), int(y), int(end - x), int(h));
    }
}

// Adds the rows [a, b) to the sorted, disjoint intervals of have, calling fresh(from, to) for each
// part that was not in them yet.
template <class Fresh>
void Uncover(std::vector<std::pair<int64_t, int64_t>>& have, int64_t a, int64_t b, Fresh&& fresh)
{
    if (a >= b) return;
    int64_t at = a;
    for (const auto& [lo, hi] : have) {
        if (hi <= at) continue;
        if (lo >= b) break;
        if (lo > at) fresh(at, lo);
        at = std::max(at, hi);
        if (at >= b) break;
    }
    if (at < b) fresh(at, b);
    // Merge [a, b) in: the intervals it meets or touches become one.
    auto first = std::lower_bound(have.begin(), have.end(), a,
                                  [](const std::pair<int64_t, int64_t>& r, int64_t v) { return r.second < v; });
    auto last = first;
    int64_t lo = a, hi = b;
    while (last != have.end() && last->first <= b) {
        lo = std::min(lo, last->first);
        hi = std::max(hi, last->second);
        ++last;
    }
    first = have.erase(first, last);
    have.insert(first, {lo, hi});
}

// nearest(extent / count): the size of one cell. A count of 0 is error 11, as the division would be.
int CellSize(int extent, int count)
{
    if (count == 0) RaiseError(err::DivisionByZero);
    return Nearest(double(extent) / double(count));
}

// A counted loop as the system runs it: up to `to` for a positive step, down to it for a negative one.
template <class Body>
void ForStep(int64_t from, int64_t to, int64_t step, Body&& body)
{
    if (step == 0) RaiseError(err::InvalidCall);  // would never end
    if (step > 0)
        for (int64_t i = from; i <= to; i += step) body(i);
    else
        for (int64_t i = from; i >= to; i += step) body(i);
}

// A 32-bit coordinate entry; a product beyond 32 bits is an overflow.
int32_t Coordinate(int64_t value)
{
    if (value < INT32_MIN || value > INT32_MAX) RaiseError(err::Overflow);
    return int32_t(value);
}

// A real division; by 0 it is error 11.
double Divide(double a, double b)
{
    if (b == 0) RaiseError(err::DivisionByZero);
    return a / b;
}

// Both pictures' aspect W / H, in single precision.
float Aspect(int W, int H) { return float(Divide(W, H)); }

}  // namespace

void StyleRandomBlocks(TimeBase& tb, Surface& dst, Surface& src, int paceMode, int columns, int rows)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const int bw = CellSize(W, columns), bh = CellSize(H, rows);
    const int64_t N = int64_t(columns) * rows;
    if (N < 1) RaiseError(err::SubscriptOutOfRange);
    if (N - 1 > INT32_MAX) RaiseError(err::Overflow);
    const std::vector<int32_t> order = tb.RandomOrder(0, int32_t(N - 1));
    // A block's place follows from its index (as the rule is written: the column from the index mod
    // rows; every caller passes as many columns as rows, so this is the square grid). It is worked
    // out as the block comes: two tables of places would cost 30 MB at 3840 x 2160. The largest
    // places are checked before the first block, as the whole layout would be.
    const int64_t lastColumn = std::min<int64_t>(std::llabs(int64_t(rows)), N) - 1;
    (void)Coordinate(int64_t(bw) * lastColumn);
    (void)Coordinate(int64_t(bh) * ((N - 1) / columns));
    auto X = [&](size_t k) { return int32_t(int64_t(bw) * (order[k] % rows)); };
    auto Y = [&](size_t k) { return int32_t(int64_t(bh) * (order[k] / columns)); };
    const int pace = paceMode == 1 ? 1 : 20;
    // The blocks land anywhere, so the rows of a block a few steps ahead are fetched early.
    constexpr size_t kAhead = 8;
    const Surface& shown = dst;
    const int64_t prefetchRows = std::min<int64_t>(g.Y(bh), 4);
    const int64_t width = std::min(dst.Width(), src.Width()), height = std::min(dst.Height(), src.Height());
    for (size_t k = 0; k < size_t(N); ++k) {
        if (k + kAhead < size_t(N)) {
            const int64_t x = g.X(X(k + kAhead)), y = g.Y(Y(k + kAhead));
            if (x >= 0 && x < width)
                for (int64_t r = std::max<int64_t>(y, 0); r < std::min(y + prefetchRows, height); ++r) {
                    __builtin_prefetch(src.Image().constScanLine(int(r)) + 4 * x, 0);
                    __builtin_prefetch(shown.Row(int(r)) + x, 1);
                }
        }
        Reveal(g, dst, src, X(k), Y(k), bw, bh);
        tb.PaceTicks(pace);
    }
}

void StyleInterlace(TimeBase& tb, Surface& dst, Surface& src, Surface&, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    if (v == 0 || v == 2) {
        // Vertical bands: the bottom o rows enter from the top, the top o rows from the bottom.
        const int band = v == 0 ? 4 : 2;
        const int64_t bands = W / (2 * band) + 1;  // x = 0, 2 band, … <= W
        // Each step copies a superset of the one before from the same places, so a step that no
        // presentation can see is left out.
        for (int o = 0; o <= H; o += 4) {
            if (tb.StepSeen(20, o + 4 > H)) {
                CopyBands(g, dst, src, 0, 2 * band, bands, band, 0, o, H - o);
                CopyBands(g, dst, src, band, 2 * band, bands, band, H - o, o, 0);
            }
            tb.PaceTicks(20);
        }
    } else if (v == 1 || v == 3) {
        // Horizontal bands: the right i columns enter from the left, the left i columns from the right.
        const int band = v == 1 ? 4 : 2;
        for (int i = 0; i <= W; i += 2) {
            if (tb.StepSeen(200, i + 2 > W)) {
                for (int y = 0; y <= H; y += 2 * band) {
                    CopyClipped(g, dst, 0, y, i, band, src, W - i, y);
                    CopyClipped(g, dst, W - i, y + band, i, band, src, 0, y + band);
                }
            }
            tb.PaceTicks(200);
        }
    }
}

void StyleDiagonalScroll(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const int cs = CellSize(W, n);
    const float q = Aspect(W, H);
    const double R = Divide(n, q);  // rows of cells, real
    for (int64_t i = 0; i <= n; ++i) {
        for (int64_t j = 0; j <= i; ++j) {
            const int64_t e = n - j, f = i - j;
            const int64_t lowerY = Nearest64(cs * (R - double(f)));
            if (v == 0) {
                Reveal(g, dst, src, cs * e, lowerY, cs, cs);  // from the bottom-right corner
                Reveal(g, dst, src, cs * j, cs * f, cs, cs);  // from the top-left corner
            } else {
                Reveal(g, dst, src, cs * (n - e), lowerY, cs, cs);  // from the bottom-left corner
                Reveal(g, dst, src, cs * (n - j), cs * f, cs, cs);  // from the top-right corner
            }
        }
        tb.PaceTicks(100);
        if (v == 0) tb.LetEventsRun();
    }
}

void StyleStripCurtain(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int strips, int cells, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    // The old picture, from which the odd strips slide out.
    tmp.SetSizeTwips(double(dst.Width()) * kTwipsPerPixel, double(dst.Height()) * kTwipsPerPixel);
    tmp.Copy(0, 0, dst.Width(), dst.Height(), dst, 0, 0);
    if (v == 0 || v == 2) {
        const int sh = CellSize(H, strips), cw = CellSize(W, cells);
        for (int64_t i = 0; i <= int64_t(strips) - 1; i += 2) Reveal(g, dst, src, 0, sh * i, W, sh);
        tb.PaceTicks(70000);
        // The old part of a strip that a step moves is moved again by the next step (the cell
        // covers the rest), so the move of a step that no presentation can see is left out.
        if (v == 2) {
            for (int64_t i = 0; i <= cells; ++i) {
                const bool seen = tb.StepSeen(200, i == cells);
                for (int64_t j = 1; j <= strips; j += 2) {
                    const int64_t x = cw * i, y = sh * j;
                    if (seen) CopyClipped(g, dst, x, y, W - x, sh, tmp, 0, y);  // the old strip moves right
                    Reveal(g, dst, src, x, y, cw, sh);
                }
                tb.PaceTicks(200);
            }
        } else {
            // A move whose source overhangs tmp's edge (the grid's rounding) is cut short and
            // leaves its strips' last column to the step before it: that step must be drawn.
            auto moveWhole = [&](int64_t x) {
                return g.X(W - x) >= 0 && g.X(W - x) + g.X(x) <= std::min(tmp.Width(), dst.Width());
            };
            for (int64_t i = cells; i >= 0; --i) {
                const bool seen = tb.StepSeen(200, i == 0 || !moveWhole(cw * (i - 1)));
                for (int64_t j = 1; j <= strips; j += 2) {
                    const int64_t x = cw * i, y = sh * j;
                    Reveal(g, dst, src, x, y, cw, sh);
                    if (seen) CopyClipped(g, dst, 0, y, x, sh, tmp, W - x, y);  // the old strip moves left
                }
                tb.PaceTicks(200);
            }
        }
    } else if (v == 1 || v == 3) {
        // The strips are a picture tall: each batch covers all even or all odd strips, row by row.
        // Within one odd strip the cell and the moved old part are disjoint or the cell comes last,
        // as it does strip by strip.
        const int sw = CellSize(W, strips), ch = CellSize(H, cells);
        // As many even strips i = 0, 2, … <= strips - 1 as odd strips j = 1, 3, … <= strips.
        const int64_t odds = strips >= 1 ? (int64_t(strips) + 1) / 2 : 0;
        CopyBands(g, dst, src, 0, 2 * int64_t(sw), odds, sw, 0, H, 0);
        tb.PaceTicks(70000);
        if (v == 1) {
            // As above, row-wise: a move cut short at tmp's bottom keeps the step before it.
            auto moveWhole = [&](int64_t y) {
                return g.Y(H - y) >= 0 && g.Y(H - y) + g.Y(y) <= std::min(tmp.Height(), dst.Height());
            };
            for (int64_t i = cells; i >= 0; --i) {
                const int64_t y = ch * i;
                const bool seen = tb.StepSeen(200, i == 0 || !moveWhole(ch * (i - 1)));
                CopyBands(g, dst, src, sw, 2 * int64_t(sw), odds, sw, y, ch, y);
                if (seen) CopyBands(g, dst, tmp, sw, 2 * int64_t(sw), odds, sw, 0, y, H - y);  // the old strips move up
                tb.PaceTicks(200);
            }
        } else {
            for (int64_t i = 0; i <= cells; ++i) {
                const int64_t y = ch * i;
                if (tb.StepSeen(200, i == cells))
                    CopyBands(g, dst, tmp, sw, 2 * int64_t(sw), odds, sw, y, H - y, 0);  // the old strips move down
                CopyBands(g, dst, src, sw, 2 * int64_t(sw), odds, sw, y, ch, y);
                tb.PaceTicks(200);
            }
        }
    }
}

void StyleDiamond(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const int cs = CellSize(W, n);
    const float q = Aspect(W, H);
    const int64_t e = Nearest(Divide(n, 2.0 * double(q)));  // centre row
    const int64_t c0 = Nearest(n / 2.0);                    // centre column
    auto ring = [&](int64_t t) {
        for (int64_t i = 0; i <= t; ++i) {
            const int64_t l = c0 - i, m = t - i;
            Reveal(g, dst, src, cs * l, cs * (e - m), cs, cs);
            Reveal(g, dst, src, cs * (n - l), cs * (e - m), cs, cs);
            Reveal(g, dst, src, cs * l, cs * (e + m), cs, cs);
            Reveal(g, dst, src, cs * (n - l), cs * (e + m), cs, cs);
        }
        // Rings with more cells wait less.
        tb.PaceTicks(int32_t(n - t + 1));
    };
    if (v != 0)
        for (int64_t t = 0; t <= n; ++t) ring(t);
    else
        for (int64_t t = n; t >= 0; --t) ring(t);
}

void StyleScrollBlocks(TimeBase& tb, Surface& dst, Surface& src, int n, int v)
{
    if (v < 0 || v > 3) return;
    const Grid g = GridOf(dst);
    const int W = g.W, H = g.H;
    const int cw = CellSize(W, n), ch = CellSize(H, n);
    const bool rows = v == 1 || v == 3;
    const int64_t behind = v <= 1 ? -1 : 1;  // which side of the front the trailing lines lie on
    const int quarterWidth = Nearest(W / 4.0), quarterHeight = Nearest(H / 4.0);

    // Cell `pos` along line `line` (a row or a column of cells).
    auto cell = [&](int64_t line, int64_t pos) {
        if (rows) Reveal(g, dst, src, cw * pos, ch * line, cw, ch);
        else Reveal(g, dst, src, cw * line, ch * pos, cw, ch);
    };
    auto quarter = [&](int64_t line, int32_t z) {
        if (rows) Reveal(g, dst, src, Nearest64(double(W) * z / 4.0), ch * line, quarterWidth, ch);
        else Reveal(g, dst, src, cw * line, Nearest64(double(H) * z / 4.0), cw, quarterHeight);
    };
    auto wholeLine = [&](int64_t line) {
        if (rows) Reveal(g, dst, src, 0, ch * line, W, ch);
        else Reveal(g, dst, src, cw * line, 0, cw, H);
    };

    auto frontStep = [&](int64_t i) {
        const std::vector<int32_t> P = tb.RandomOrder(0, 219);
        const std::vector<int32_t> Q = tb.RandomOrder(0, 171);
        for (int k = 0; k <= 27; ++k) {
            cell(i, P[size_t(k)]);
            cell(i, P[size_t(k) + 100]);
            for (int d = 1; d <= 58; d += 3) {
                const int32_t q = Q[size_t(Nearest(2.5 * d))];
                cell(i + behind * d, P[size_t(q) + size_t(k)]);
            }
            tb.PaceTicks(20);
        }
        tb.LetEventsRun();
        const std::vector<int32_t> Z = tb.RandomOrder(0, 3);
        quarter(i + behind * 65, Z[1]);
        quarter(i + behind * 67, Z[2]);
        quarter(i + behind * 69, Z[3]);
        quarter(i + behind * 63, Z[0]);
        wholeLine(i + behind * 80);
    };
    if (v <= 1)
        for (int64_t i = 0; i <= 300; ++i) frontStep(i);
    else
        for (int64_t i = 220; i >= -80; --i) frontStep(i);
}

void StyleSlidingStrips(TimeBase& tb, Surface& dst, Surface& src, int s, int v)
{
    const Grid grid = GridOf(dst);
    const int W = grid.W, H = grid.H;
    tb.Reseed();
    // base ± nearest(u × range), the sign drawn after the distance.
    auto jitter = [&](int64_t range, int64_t base) {
        const int64_t j = Nearest64(tb.Uniform() * double(range));
        const int c = int(tb.Uniform() * 2);
        return c == 1 ? base + j : base - j;
    };
    auto pace = [&](int64_t g) { tb.PaceTicks(g < 0 ? 600 : 500); };
    if (v == 0 || v == 2) {
        const int sh = CellSize(H, s);
        // The strips of a column overlap those before them, and a row already uncovered shows the
        // new picture already: each strip copies (and the screen updates) only the rows it adds,
        // which shows what copying it whole shows.
        std::vector<std::vector<std::pair<int64_t, int64_t>>> uncovered;  // per column, sorted, disjoint
        auto step = [&](int64_t g) {
            size_t column = 0;
            ForStep(0, W, s, [&](int64_t x) {
                const int64_t y = jitter(sh - s, g);
                if (uncovered.size() <= column) uncovered.emplace_back();
                Uncover(uncovered[column++], std::max<int64_t>(y, 0), std::min<int64_t>(y + sh, H),
                        [&](int64_t a, int64_t b) { Reveal(grid, dst, src, x, a, s, b - a); });
            });
            pace(g);
        };
        if (v == 0) ForStep(-sh, H, s, step);     // downward
        else ForStep(H, -sh, -int64_t(s), step);  // upward
    } else if (v == 1 || v == 3) {
        const int sw = CellSize(W, s);
        auto step = [&](int64_t g) {
            ForStep(0, H, s, [&](int64_t y) { Reveal(grid, dst, src, jitter(sw - s, g), y, sw, s); });
            pace(g);
        };
        if (v == 1) ForStep(W, -sw, -int64_t(s), step);  // leftward
        else ForStep(-sw, W, s, step);                   // rightward
    }
}

void StyleGridZoom(TimeBase& tb, Surface& dst, Surface& src, int g, int v)
{
    // A pitch of 0 (a picture narrower than 10 pixels) has no cells: the final copy shows the picture.
    if (g == 0) return;
    const Grid grid = GridOf(dst);
    const int W = grid.W, H = grid.H;
    if (v != 0) {
        // Squares growing from the cell centres. Each step's squares hold those of the step before
        // (the left edge moves back by 0 or 2 as the width grows by 2), so a step that no
        // presentation can see is left out: the next one drawn covers it.
        ForStep(0, int64_t(g) + 2, 2, [&](int64_t i) {
            if (!tb.StepSeen(int32_t(4000 - 80 * i), i + 2 > int64_t(g) + 2)) {
                tb.PaceTicks(int32_t(4000 - 80 * i));
                return;
            }
            ForStep(0, W, g, [&](int64_t x0) {
                ForStep(0, H, g, [&](int64_t y0) {
                    Reveal(grid, dst, src, Nearest64(g / 2.0 + double(x0) - double(i) / 2.0),
                           Nearest64(g / 2.0 + double(y0) - double(i) / 2.0), i, i);
                });
            });
            tb.PaceTicks(int32_t(4000 - 80 * i));
        });
    } else {
        // Lines from the cell edges inward; each value serves as a column and as a row.
        auto line = [&](int64_t x) {
            Reveal(grid, dst, src, x, 0, 1, H);
            Reveal(grid, dst, src, 0, x, W, 1);
            tb.PaceTicks(50);
        };
        const int64_t last = Nearest((g - 1) / 2.0);
        for (int64_t i = 0; i <= last; ++i) {
            ForStep(i, W, g, line);
            ForStep(int64_t(g) - i - 1, W, g, line);
            tb.PaceTicks(100);
        }
    }
}

}  // namespace starsail
