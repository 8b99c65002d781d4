// The transitions' and captions' formulas count pixels of a 1024 x 768 screen. On any other canvas
// (800 x 600 aside, which keeps its own numbers) a length they give is taken on a 1024 x 768 grid
// and scaled per axis, so a larger screen shows the same show at its own scale and in the same time.
#pragma once

namespace starsail {

struct CanvasScale {
    int width = 1024;
    int height = 768;

    // 800 x 600 and 1024 x 768 draw exactly as the formulas stand.
    bool Reference() const { return (width == 800 && height == 600) || (width == 1024 && height == 768); }
    double X() const { return Reference() ? 1.0 : width / 1024.0; }
    double Y() const { return Reference() ? 1.0 : height / 768.0; }
    // Text sizes follow the canvas height: a point size as a 1024 x 768 screen shows it, times this.
    double Text() const { return Y(); }
};

}  // namespace starsail
