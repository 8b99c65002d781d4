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

    void Add(Surface& s);  // on top of the stacking order
    void Remove(Surface& s);
    void Raise(Surface& s);
    const std::vector<Surface*>& Order() const { return order_; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    void Resize(int width, int height);
    Colour BackColor() const { return backColor_; }
    void SetBackColor(Colour c)
    {
        backColor_ = c;
        ++generation_;
        wholeDirty_ = true;
    }

    void ComposeInto(QImage& out) const;  // out is resized to the stage
    // Composes only rect (stage pixels) into out, which already has the stage's size.
    void ComposeRect(QImage& out, const QRect& rect) const;
    // The same for region into 32-bit pixels of width x height with stride pixels per row, shown at
    // offset (stage point p goes to out point p + offset). Large areas are split into row bands.
    void ComposeRegion(uint32_t* out, qsizetype stride, int width, int height, const QRegion& region,
                       QPoint offset = {}) const;
    // The pieces that make up rect (stage pixels), bottom to top: a null surface is the form's
    // background. Only the pieces that can show are given.
    template <typename Visit>
    void ForEachPiece(const QRect& rect, const Visit& visit) const;
    // The part of the screen that may have changed since the last call (empty: nothing): the changed
    // rectangles of every visible surface, the old and the new place of a surface that moved, was
    // shown, hidden, raised or resized, less what opaque surfaces above hide.
    QRegion TakeDirty();
    QImage Compose() const;
    // Changes whenever anything that the screen shows may have changed.
    uint64_t Generation() const;
    void Touch()
    {
        ++generation_;
        wholeDirty_ = true;
    }

private:
    std::vector<Surface*> order_;
    int width_, height_;
    Colour backColor_ = 0;
    uint64_t generation_ = 0;
    bool wholeDirty_ = true;  // set by changes of the order, size or background
};

template <typename Visit>
void Stage::ForEachPiece(const QRect& rect, const Visit& visit) const
{
    const QRect area = rect & QRect(0, 0, width_, height_);
    if (area.isEmpty()) return;
    // Start from the topmost visible surface that covers the whole area: nothing below it shows.
    size_t first = 0;
    bool covered = false;
    for (size_t k = order_.size(); k-- > 0;) {
        const Surface* s = order_[k];
        if (!s->Visible() || s->Width() == 0 || s->Height() == 0) continue;
        if (QRect(s->LeftPixels(), s->TopPixels(), s->Width(), s->Height()).contains(area)) {
            first = k;
            covered = true;
            break;
        }
    }
    if (!covered) visit(static_cast<const Surface*>(nullptr), area);
    for (size_t k = first; k < order_.size(); ++k) {
        const Surface* s = order_[k];
        if (!s->Visible() || s->Width() == 0 || s->Height() == 0) continue;
        const QRect r = area & QRect(s->LeftPixels(), s->TopPixels(), s->Width(), s->Height());
        if (!r.isEmpty()) visit(s, r);
    }
}

}  // namespace starsail
