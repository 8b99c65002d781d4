// A character rendered once at a large size and drawn at any size and width from that coverage.
#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "captions/FrameTechnique.h"
#include "surfaces/Parallel.h"

namespace starsail::captionfx {

namespace {

// Per pixel of one axis of the frame: the pixels of a level it covers and the share of each.
struct Taps {
    std::vector<int> first, count;
    std::vector<int> last;    // first + count - 1, rising like first
    std::vector<int> offset;  // into weights
    std::vector<float> weights;
};

// Pixel i of the frame (from `from`, n of them) covers [origin + i / scale, origin + (i + 1) / scale)
// of level 0, which is [.. / step) of the level; each level pixel it meets weighs by the overlap.
Taps AxisTaps(int from, int n, double origin, double scale, double step, int size)
{
    Taps t;
    t.first.resize(size_t(n));
    t.count.resize(size_t(n));
    t.offset.resize(size_t(n));
    t.last.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double u0 = (origin + (from + i) / scale) / step, u1 = (origin + (from + i + 1) / scale) / step;
        const double span = u1 - u0;
        const int c0 = std::max(0, int(std::floor(u0))), c1 = std::min(size, int(std::ceil(u1)));
        t.first[size_t(i)] = c0;
        t.offset[size_t(i)] = int(t.weights.size());
        for (int c = c0; c < c1; ++c)
            t.weights.push_back(float((std::min(double(c + 1), u1) - std::max(double(c), u0)) / span));
        t.count[size_t(i)] = std::max(0, c1 - c0);
        t.last[size_t(i)] = std::max(c0, c1) - 1;
    }
    return t;
}

}  // namespace

ScaledGlyph::ScaledGlyph(const QString& family, QChar character, int referenceCell)
    : family_(family), character_(character)
{
    QFont probe(family);
    probe.setPixelSize(100);
    const QFontMetricsF pm(probe);
    if (pm.ascent() + pm.descent() > 0) cell100_ = pm.ascent() + pm.descent();
    const QFont font = Surface::FontFromCell(family, std::max(1, referenceCell), 0, false);
    referencePixels_ = std::max(1, font.pixelSize());
    const QFontMetricsF fm(font);
    const QString text(character);
    naturalWidth_ = fm.averageCharWidth();
    advance_ = fm.horizontalAdvance(text);
    ascent_ = fm.ascent();

    // White on black with a wide margin around the glyph's box, then cut to the ink.
    const QRectF box = fm.boundingRect(character);
    const int margin = 4 + referencePixels_ / 8;
    const int left = int(std::floor(std::min(box.left(), 0.0))) - margin;
    const int top = int(std::floor(std::min(box.top(), -ascent_))) - margin;
    const int right = int(std::ceil(std::max(box.right(), advance_))) + margin;
    const int bottom = int(std::ceil(std::max(box.bottom(), fm.descent()))) + margin;
    QImage img(right - left, bottom - top, QImage::Format_RGB32);
    if (img.isNull()) return;
    img.fill(0xFF000000u);
    {
        QPainter painter(&img);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(QPointF(-left, -top), text);
    }
    QRect ink;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        int x0 = 0, x1 = img.width();
        while (x0 < x1 && (row[x0] & 0xFFFFFFu) == 0) ++x0;
        while (x1 > x0 && (row[x1 - 1] & 0xFFFFFFu) == 0) --x1;
        if (x0 < x1) ink = ink.united(QRect(x0, y, x1 - x0, 1));
    }
    if (ink.isEmpty()) return;
    penX_ = -left - ink.left();
    penY_ = -top - ink.top();
    ink_ = QRectF(-penX_, -penY_, ink.width(), ink.height());
    Level base{ink.width(), ink.height(), {}, {}};
    base.data.resize(size_t(base.w) * size_t(base.h));
    for (int y = 0; y < base.h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(ink.top() + y)) + ink.left();
        for (int x = 0; x < base.w; ++x) {
            // Grey coverage; should the platform render subpixel colour, the strongest channel.
            const uint32_t p = row[x];
            base.data[size_t(y) * size_t(base.w) + size_t(x)] =
                uint8_t(std::max({(p >> 16) & 255u, (p >> 8) & 255u, p & 255u}));
        }
    }
    levels_.push_back(std::move(base));
    while (levels_.back().w > 1 || levels_.back().h > 1) {
        const Level& a = levels_.back();
        Level b{(a.w + 1) / 2, (a.h + 1) / 2, {}, {}};
        b.data.resize(size_t(b.w) * size_t(b.h));
        auto at = [&a](int x, int y) {
            return x < a.w && y < a.h ? int(a.data[size_t(y) * size_t(a.w) + size_t(x)]) : 0;
        };
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x)
                b.data[size_t(y) * size_t(b.w) + size_t(x)] = uint8_t(
                    (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) /
                    4);
        levels_.push_back(std::move(b));
    }
    for (Level& l : levels_) l.spans = InkSpans(l.data, l.w, l.h);
}

ScaledGlyph::Placement ScaledGlyph::Place(int cell, int averageWidth, double x, double y, int layers, int32_t w,
                                          int32_t h, const QRect& surface, bool exact, double textScale) const
{
    Placement p;
    // As DrawLayers places a line: the position in single precision, layer 0 L rises down.
    p.left = Nearest(float(x));
    p.top0 = Top0(y, layers, textScale);
    p.textScale = textScale;
    p.w = w;
    p.h = h;
    // The size and stretch Surface::FontFromCell gives such a font.
    const int pixels = std::max(1, int(std::nearbyint(cell * 100.0 / cell100_)));
    double stretch = 100;
    if (averageWidth > 0) {
        const double natural = naturalWidth_ * pixels / referencePixels_;
        if (natural > 0) stretch = std::clamp(int(std::nearbyint(100.0 * averageWidth / natural)), 1, 4000);
    }
    p.sy = double(pixels) / referencePixels_;
    p.sx = p.sy * stretch / 100.0;
    double advance = advance_ * p.sx;
    p.ascent = int(std::ceil(ascent_ * p.sy));
    if (exact) {
        // The font's own metrics: at each size the platform rounds them its own way.
        const QFontMetricsF fm(Surface::FontFromCell(family_, cell, averageWidth, false));
        advance = fm.horizontalAdvance(QString(character_));
        p.ascent = int(std::ceil(fm.ascent()));
    }
    p.lineX = int(std::floor(double(p.left) + (double(w) - advance) / 2.0 + 0.5));
    if (levels_.empty() || w <= 0 || h <= 0 || layers <= 0) return p;
    const int x0 = int(std::floor(ink_.left() * p.sx)), x1 = int(std::ceil(ink_.right() * p.sx));
    const int y0 = p.ascent + int(std::floor(ink_.top() * p.sy)), y1 = p.ascent + int(std::ceil(ink_.bottom() * p.sy));
    QRect part(x0, y0, x1 - x0, y1 - y0);
    part &= QRect(p.left - p.lineX, 0, w, h);  // the clip of every layer
    // Rows that some layer puts on the surface.
    const int rise = Rise(layers - 1, textScale);
    part &= QRect(surface.left() - p.lineX, surface.top() - p.top0, surface.width(), surface.height() + rise);
    p.part = part;
    if (!part.isEmpty())
        p.extent = QRect(part.x() + p.lineX, part.y() + p.top0 - rise, part.width(), part.height() + rise) & surface;
    return p;
}

void ScaledGlyph::Cover(const Placement& p, TextCache::Entry& out) const
{
    out.maskX = p.part.x();
    out.maskY = p.part.y();
    out.maskW = p.part.width();
    out.maskH = p.part.height();
    out.mask.assign(size_t(out.maskW) * size_t(out.maskH), 0);
    // The smallest level whose pixels are still no larger than the frame's.
    size_t k = 0;
    const double finest = std::max(p.sx, p.sy);
    while (k + 1 < levels_.size() && double(size_t(1) << (k + 1)) * finest <= 1.0) ++k;
    const Level& level = levels_[k];
    const double step = double(size_t(1) << k);
    const Taps cols = AxisTaps(out.maskX, out.maskW, penX_, p.sx, step, level.w);
    const Taps rows = AxisTaps(out.maskY - p.ascent, out.maskH, penY_, p.sy, step, level.h);
    // Across, then down: each row of the level that a band needs is filtered across once, and only
    // the frame columns that reach its ink.
    ParallelBands(out.maskH, 32, [&](int begin, int end) {
        const int r0 = rows.first[size_t(begin)];
        int r1 = r0;
        for (int j = begin; j < end; ++j) r1 = std::max(r1, rows.first[size_t(j)] + rows.count[size_t(j)]);
        if (r1 <= r0) return;
        const size_t mw = size_t(out.maskW);
        // Kept per thread: frames of millions of pixels would otherwise fault in fresh pages each time.
        thread_local std::vector<float> across, acc;
        across.assign(size_t(r1 - r0) * mw, 0.0f);
        acc.resize(mw);
        for (int r = r0; r < r1; ++r) {
            const auto [inkFirst, inkEnd] = level.spans[size_t(r)];
            if (inkFirst >= inkEnd) continue;
            // Frame columns whose taps meet [inkFirst, inkEnd).
            int i0 = int(std::lower_bound(cols.last.begin(), cols.last.end(), inkFirst) - cols.last.begin());
            int i1 = int(std::lower_bound(cols.first.begin(), cols.first.end(), inkEnd) - cols.first.begin());
            const uint8_t* src = level.data.data() + size_t(r) * size_t(level.w);
            float* outRow = across.data() + size_t(r - r0) * mw;
            for (int i = i0; i < i1; ++i) {
                const float* wx = cols.weights.data() + cols.offset[size_t(i)];
                const uint8_t* s = src + cols.first[size_t(i)];
                float sum = 0;
                for (int c = 0; c < cols.count[size_t(i)]; ++c) sum += wx[c] * float(s[c]);
                outRow[i] = sum;
            }
        }
        for (int j = begin; j < end; ++j) {
            if (rows.count[size_t(j)] == 0) continue;
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int r = 0; r < rows.count[size_t(j)]; ++r) {
                const float wy = rows.weights[size_t(rows.offset[size_t(j)] + r)];
                const float* h = across.data() + size_t(rows.first[size_t(j)] + r - r0) * mw;
                for (size_t i = 0; i < mw; ++i) acc[i] += wy * h[i];
            }
            uint8_t* m = out.mask.data() + size_t(j) * mw;
            for (size_t i = 0; i < mw; ++i) m[i] = uint8_t(std::min(255.0f, acc[i] + 0.5f));
        }
    });
    out.rowSpans = InkSpans(out.mask, out.maskW, out.maskH);
}

void ScaledGlyph::Draw(const CaptionContext& cx, Surface& s, const Placement& p, int layers) const
{
    if (layers <= 0 || p.w <= 0 || p.h <= 0 || s.Width() <= 0 || s.Height() <= 0) return;
    const Colour keep = s.ForeColor();
    if (!p.part.isEmpty()) {
        Cover(p, frame_);
        s.Detach();  // the bands write its rows
        // Every pixel takes its layers in order within the band of rows that holds it.
        const QRect& e = p.extent;
        // A few rows at a time, so that the layers find the rows in the cache.
        ParallelBands(e.height(), 32, [&](int begin, int end) {
            constexpr int kRows = 4;
            for (int r = begin; r < end; r += kRows) {
                const QRect rows(e.x(), e.y() + r, e.width(), std::min(kRows, end - r));
                for (int i = 0; i < layers; ++i) {
                    const int top = p.top0 - Rise(i, p.textScale);
                    const QRect clip = QRect(p.left, top, p.w, p.h) & rows;
                    if (!clip.isEmpty()) BlendCoverage(s, frame_, p.lineX, top, clip, LayerColour(cx.colours, i, keep));
                }
            }
        });
        s.Touch(p.extent.x(), p.extent.y(), p.extent.width(), p.extent.height());
    }
    s.SetForeColor(LayerColour(cx.colours, layers - 1, keep));
}

}  // namespace starsail::captionfx
