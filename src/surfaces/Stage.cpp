#include "surfaces/Stage.h"

#include <algorithm>
#include <cstring>

namespace starsail {

Stage::~Stage()
{
    for (Surface* s : order_) s->stage_ = nullptr;
}

void Stage::Add(Surface& s)
{
    if (s.stage_ && s.stage_ != this) s.stage_->Remove(s);
    order_.erase(std::remove(order_.begin(), order_.end(), &s), order_.end());
    order_.push_back(&s);
    s.stage_ = this;
    ++generation_;
}

void Stage::Remove(Surface& s)
{
    order_.erase(std::remove(order_.begin(), order_.end(), &s), order_.end());
    if (s.stage_ == this) s.stage_ = nullptr;
    ++generation_;
}

void Stage::Raise(Surface& s)
{
    auto it = std::find(order_.begin(), order_.end(), &s);
    if (it == order_.end()) return;
    order_.erase(it);
    order_.push_back(&s);
    ++generation_;
}

void Stage::Resize(int width, int height)
{
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    ++generation_;
}

uint64_t Stage::Generation() const
{
    uint64_t g = generation_ * 1000003u;
    for (const Surface* s : order_) {
        g = g * 31 + s->Generation();
        g = g * 31 + uint64_t(s->LeftPixels()) * 7 + uint64_t(s->TopPixels()) * 13 + (s->Visible() ? 1 : 0);
    }
    return g;
}

void Stage::ComposeInto(QImage& out) const
{
    if (out.width() != width_ || out.height() != height_ || out.format() != QImage::Format_RGB32)
        out = QImage(std::max(width_, 1), std::max(height_, 1), QImage::Format_RGB32);
    // Surfaces are opaque: composing can start at the topmost one that covers the whole stage.
    size_t first = 0;
    bool covered = false;
    for (size_t k = order_.size(); k-- > 0 && !covered;) {
        const Surface* s = order_[k];
        covered = s->Visible() && s->LeftPixels() <= 0 && s->TopPixels() <= 0 &&
                  int64_t(s->LeftPixels()) + s->Width() >= out.width() && int64_t(s->TopPixels()) + s->Height() >= out.height();
        if (covered) first = k;
    }
    if (!covered) out.fill(ToPixel(backColor_));
    for (size_t k = first; k < order_.size(); ++k) {
        const Surface* s = order_[k];
        if (!s->Visible() || s->Width() == 0 || s->Height() == 0) continue;
        int x0 = s->LeftPixels(), y0 = s->TopPixels();
        int xa = std::max(0, x0), xb = std::min(out.width(), x0 + s->Width());
        int ya = std::max(0, y0), yb = std::min(out.height(), y0 + s->Height());
        if (xa >= xb || ya >= yb) continue;
        for (int y = ya; y < yb; ++y) {
            const uint32_t* src = s->Row(y - y0) + (xa - x0);
            auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y)) + xa;
            std::memcpy(dst, src, size_t(xb - xa) * 4);
        }
    }
}

void Stage::ComposeRect(QImage& out, const QRect& rect) const
{
    const QRect area = rect & QRect(0, 0, std::min(width_, out.width()), std::min(height_, out.height()));
    if (area.isEmpty()) return;
    // Start from the topmost visible surface that covers the whole area: nothing below it shows.
    size_t first = 0;
    for (size_t k = order_.size(); k-- > 0;) {
        const Surface* s = order_[k];
        if (!s->Visible() || s->Width() == 0 || s->Height() == 0) continue;
        if (QRect(s->LeftPixels(), s->TopPixels(), s->Width(), s->Height()).contains(area)) {
            first = k;
            break;
        }
    }
    if (first == 0) {
        const uint32_t p = ToPixel(backColor_);
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(out.scanLine(y)) + area.left(), area.width(), p);
    }
    for (size_t k = first; k < order_.size(); ++k) {
        const Surface* s = order_[k];
        if (!s->Visible() || s->Width() == 0 || s->Height() == 0) continue;
        const QRect r = area & QRect(s->LeftPixels(), s->TopPixels(), s->Width(), s->Height());
        if (r.isEmpty()) continue;
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(reinterpret_cast<uint32_t*>(out.scanLine(y)) + r.left(),
                        s->Row(y - s->TopPixels()) + (r.left() - s->LeftPixels()), size_t(r.width()) * 4);
    }
}

QRegion Stage::TakeDirty()
{
    const QRect all(0, 0, width_, height_);
    bool full = generation_ != takenGeneration_;
    takenGeneration_ = generation_;
    QRegion dirty;
    for (Surface* s : order_) {
        const QRegion d = s->TakeDirty();
        if (s->TakeMoved()) full = true;
        if (!full && s->Visible() && !d.isEmpty()) dirty |= d.translated(s->LeftPixels(), s->TopPixels());
    }
    return full ? QRegion(all) : dirty & all;
}

QImage Stage::Compose() const
{
    QImage out;
    ComposeInto(out);
    return out;
}

}  // namespace starsail
