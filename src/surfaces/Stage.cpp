#include "surfaces/Stage.h"

#include <algorithm>
#include <cstring>

#include "surfaces/Parallel.h"

namespace starsail {

Stage::~Stage()
{
    for (Surface* s : order_) s->stage_ = nullptr;
}

void Stage::Add(Surface& s)
{
    // A surface belongs to one stage at a time, so it leaves its former one first. Erasing before
    // the push means that adding it twice moves it to the top instead of listing it twice.
    if (s.stage_ && s.stage_ != this) s.stage_->Remove(s);
    order_.erase(std::remove(order_.begin(), order_.end(), &s), order_.end());
    order_.push_back(&s);
    s.stage_ = this;
    ++generation_;
    wholeDirty_ = true;
}

void Stage::Remove(Surface& s)
{
    order_.erase(std::remove(order_.begin(), order_.end(), &s), order_.end());
    if (s.stage_ == this) s.stage_ = nullptr;
    ++generation_;
    wholeDirty_ = true;
}

void Stage::Raise(Surface& s)
{
    auto it = std::find(order_.begin(), order_.end(), &s);
    // Already on top: nothing on the screen changes (a whole screen to present again at 4K).
    if (it == order_.end() || it + 1 == order_.end()) return;
    order_.erase(it);
    order_.push_back(&s);
    s.moved_ = true;  // what changes on the screen is its own place
    ++generation_;
}

void Stage::Resize(int width, int height)
{
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    ++generation_;
    wholeDirty_ = true;
}

uint64_t Stage::Generation() const
{
    // Mixes positions and visibility into the value as well as the counters, so a moved surface
    // changes the result.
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
    if (width_ == 0 || height_ == 0) {
        out.fill(ToPixel(backColor_));
        return;
    }
    ComposeRect(out, QRect(0, 0, width_, height_));
}

void Stage::ComposeRect(QImage& out, const QRect& rect) const
{
    if (out.isNull()) return;
    ComposeRegion(reinterpret_cast<uint32_t*>(out.bits()), out.bytesPerLine() / 4, out.width(), out.height(),
                  QRegion(rect));
}

void Stage::ComposeRegion(uint32_t* out, qsizetype stride, int width, int height, const QRegion& region,
                          QPoint offset) const
{
    // The rows of all rectangles, one after another, shared out together: a region of hundreds of
    // small tiles costs little more than one rectangle of their area.
    const QRect bounds(-offset.x(), -offset.y(), width, height);
    std::vector<QRect> areas;
    std::vector<int> firstRow;
    int rows = 0;
    int64_t pixels = 0;
    for (const QRect& r : region) {
        const QRect a = r & bounds;
        if (a.isEmpty()) continue;
        areas.push_back(a);
        firstRow.push_back(rows);
        rows += a.height();
        pixels += int64_t(a.width()) * a.height();
    }
    if (areas.empty()) return;
    const uint32_t background = ToPixel(backColor_);
    auto compose = [&](const QRect& part) {
        ForEachPiece(part, [&](const Surface* s, const QRect& r) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                uint32_t* d = out + (y + offset.y()) * stride + r.left() + offset.x();
                if (s && !s->Blank())
                    std::memcpy(d, s->Row(y - s->TopPixels()) + (r.left() - s->LeftPixels()), size_t(r.width()) * 4);
                else std::fill_n(d, r.width(), s ? s->BlankPixel() : background);
            }
        });
    };
    auto band = [&](int b, int e) {
        size_t k = size_t(std::upper_bound(firstRow.begin(), firstRow.end(), b) - firstRow.begin()) - 1;
        for (; k < areas.size() && firstRow[k] < e; ++k) {
            const QRect& a = areas[k];
            const int r0 = std::max(b, firstRow[k]) - firstRow[k];
            const int r1 = std::min(e, firstRow[k] + a.height()) - firstRow[k];
            if (r1 > r0) compose(QRect(a.left(), a.top() + r0, a.width(), r1 - r0));
        }
    };
    // Bands of about a quarter megapixel each: a full 4K screen is copied by several cores. A row
    // costs as much as a good many pixels (a page of its own far from the last), so thin columns
    // the whole screen tall are shared out too.
    constexpr int64_t kRowCost = 64;
    const int64_t work = pixels + kRowCost * rows;
    const int minRows = int(std::clamp<int64_t>(int64_t(rows) * (1 << 18) / work, 1, rows));
    ParallelBands(rows, minRows, band);
}

QRegion Stage::TakeDirty()
{
    const QRect all(0, 0, width_, height_);
    const bool full = wholeDirty_;
    wholeDirty_ = false;
    QRegion dirty, above;
    for (size_t k = order_.size(); k-- > 0;) {
        Surface* s = order_[k];
        // Both records are taken even when the whole stage is dirty; otherwise they would be
        // reported again next time.
        const QRegion d = s->TakeDirty();
        const bool moved = s->TakeMoved();
        const QRect now =
            s->Visible() ? QRect(s->LeftPixels(), s->TopPixels(), s->Width(), s->Height()) & all : QRect();
        if (!full) {
            QRegion mine;
            if (moved) mine = QRegion(s->shown_) | QRegion(now);
            else if (!now.isNull() && !d.isEmpty()) mine = d.translated(s->LeftPixels(), s->TopPixels()) & now;
            // The walk goes from top to bottom, so above holds the visible rectangles already
            // passed, which hide this surface's changes.
            if (!mine.isEmpty()) dirty |= mine - above;
        }
        s->shown_ = now;
        if (!now.isEmpty()) above |= now;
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
