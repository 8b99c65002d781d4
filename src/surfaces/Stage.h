// The client area of a form: its surfaces in stacking order (first = bottom). What the screen shows
// is the visible surfaces composed bottom to top at their positions (twips / 15), over the form's
// background colour.
#pragma once
#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>
#include <QRegion>

#include "surfaces/Surface.h"

namespace starsail {

class Stage {
public:
    Stage(int width = 0, int height = 0) : width_(width), height_(height) {}
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void Add(Surface& s);       // on top of the stacking order
    void Remove(Surface& s);
    void Raise(Surface& s);
    const std::vector<Surface*>& Order() const { return order_; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    void Resize(int width, int height);
    Colour BackColor() const { return backColor_; }
    void SetBackColor(Colour c) { backColor_ = c; ++generation_; }

    void ComposeInto(QImage& out) const;   // out is resized to the stage
    // Composes only rect (stage pixels) into out, which already has the stage's size.
    void ComposeRect(QImage& out, const QRect& rect) const;
    // The part of the screen that may have changed since the last call (empty: nothing).
    QRegion TakeDirty();
    QImage Compose() const;
    // Changes whenever anything that the screen shows may have changed.
    uint64_t Generation() const;
    void Touch() { ++generation_; }

private:
    std::vector<Surface*> order_;
    int width_, height_;
    Colour backColor_ = 0;
    uint64_t generation_ = 0;
    uint64_t takenGeneration_ = ~0ull;
};

}  // namespace starsail
