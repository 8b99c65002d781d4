// Where the transitions' pixels land on the canvas. The formulas count pixels of a 1024 x 768
// screen; on a canvas of another size the player runs them on that grid, and every coordinate
// they give is scaled per axis to the canvas, rounded at the edges of each rectangle so that
// neighbouring rectangles meet and the whole grid covers the whole canvas. Steps, paces and random
// draws stay those of the grid: a canvas of any size plays the grid's show, in its time, at its
// own scale. Without a scope (the preview, and routines called on their own) a surface's pixels
// are the grid.
#pragma once
#include <cstdint>
#include <utility>

#include "surfaces/CanvasScale.h"
#include "surfaces/Surface.h"

namespace starsail {

struct Grid {
    int W = 0, H = 0;            // the size the formulas count in
    int pixelW = 0, pixelH = 0;  // the surface's own
    bool scaled = false;

    // Grid column or row to pixel: nearest, halves up, so that X(0) = 0 and X(W) = pixelW.
    int64_t X(int64_t x) const { return scaled ? Map(x, pixelW, W) : x; }
    int64_t Y(int64_t y) const { return scaled ? Map(y, pixelH, H) : y; }

    // A signed span as a stretch copy takes it (origin and extent; a negative extent covers
    // origin + extent + 1 up to the origin), mapped so that it covers the pixels of those columns.
    std::pair<int64_t, int64_t> SpanX(int64_t origin, int64_t extent) const { return Span(origin, extent, true); }
    std::pair<int64_t, int64_t> SpanY(int64_t origin, int64_t extent) const { return Span(origin, extent, false); }

private:
    static int64_t Map(int64_t v, int64_t pixels, int64_t grid)
    {
        const int64_t num = 2 * v * pixels + grid, den = 2 * grid;
        return num >= 0 ? num / den : -((-num + den - 1) / den);
    }
    std::pair<int64_t, int64_t> Span(int64_t origin, int64_t extent, bool x) const
    {
        auto map = [&](int64_t v) { return x ? X(v) : Y(v); };
        if (extent >= 0) return {map(origin), map(origin + extent) - map(origin)};
        const int64_t a = map(origin + extent + 1), b = map(origin + 1);
        return {b - 1, a - b};
    }
};

// The grid the routines of this thread draw dst on: the open scope's, or dst's own pixels.
Grid GridOf(const Surface& dst);

// While it lives, routines draw on a grid of the given size scaled to their surfaces (a surface of
// the grid's own size draws as it is). The player opens one on a canvas that is not a reference one.
class GridScope {
public:
    GridScope(int gridW, int gridH);
    ~GridScope();
    GridScope(const GridScope&) = delete;
    GridScope& operator=(const GridScope&) = delete;

private:
    int savedW_, savedH_;
};

// The grid every canvas other than the reference ones plays on.
constexpr int kGridWidth = CanvasScale{}.width;
constexpr int kGridHeight = CanvasScale{}.height;

}  // namespace starsail
