// The caption catalogue, the colour ramp, layered text and the frame technique the effects share.
#include "captions/Captions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include "captions/FrameTechnique.h"
#include "platform/Convert.h"
#include "platform/RunError.h"

namespace starsail {

namespace {
using V = VariantRule;
// DrawCaption indexes this table by code, so each row must stand at the position its first column
// gives. The two lambdas fit effects with other parameter lists to the common signature.
const std::array<EffectRow, kEffectCount> kEffects = {{
    {0, "滑入显示(4)", V::R4, EffectSlideIn},
    {1, "逐个飞入(4)", V::R4, EffectFlyIn},
    {2, "伸缩显示(3)", V::R3,
     [](const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant) {
         EffectStretch(cx, s.V, s.C, layers, text, variant);
     }},
    {3, "缩小落下(4)", V::R4, EffectShrinkDrop},
    {4, "文字聚集", V::None,
     [](const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int) {
         EffectGather(cx, s, layers, text);
     }},
    {5, "逐个显示(4)", V::R4, EffectOneByOne},
    {6, "螺旋显示(2)", V::R2, EffectSpiral},
}};
}  // namespace

const std::array<EffectRow, kEffectCount>& EffectTable() { return kEffects; }

double CaptionPoints(double points, const CanvasScale& canvas)
{
    const double scaled = points * captionfx::TextScale(canvas);
    return points > 0 && points <= 2160 ? std::min(scaled, 2160.0) : scaled;
}

// Fills one value per layer and channel, from one step past the shadow colour up to the text
// colour itself. Red going from 0 to 200 in 4 layers gives 50, 100, 150, 200. The count is checked
// before the division and before the lists are sized.
void BuildCaptionColours(CaptionColours& out, int32_t shadowColour, int32_t textColour, int32_t layers)
{
    if (layers == 0) RaiseError(err::DivisionByZero);
    if (layers < 0) RaiseError(err::SubscriptOutOfRange);
    if (layers > kMaxCaptionLayers) RaiseError(err::Overflow);
    // Channels as the system splits them: c mod 256 keeps the sign of c, the upper ones use floor.
    auto channels = [](int32_t c) {
        // Red is the lowest byte: 660510 splits into 30, 20, 10. The division is done in double so
        // that floor rounds negative colours down, where integer division would round towards
        // zero.
        const double v = c;
        return std::array<int32_t, 3>{c % 256, int32_t(std::fmod(std::floor(v / 256), 256)),
                                      int32_t(std::fmod(std::floor(v / 65536), 256))};
    };
    const auto shadow = channels(shadowColour), text = channels(textColour);
    std::vector<float>* lists[3] = {&out.red, &out.green, &out.blue};
    for (int ch = 0; ch < 3; ++ch) {
        const float step = float(text[ch] - shadow[ch]) / float(layers);
        auto& list = *lists[ch];
        list.assign(size_t(layers), 0.0f);
        for (int32_t i = 0; i < layers; ++i) {
            const float value = float(shadow[ch]) + step * float(i + 1);
            // A negative colour can give negative channels; they end at 0 here, after rounding.
            list[size_t(i)] = float(std::max(0.0, NearestReal(double(value))));
        }
    }
}

// Draws into a box of the text's own measured size. The cache lives for this call only, so a
// caller drawing many frames gains by keeping its own and calling DrawLayers.
void DrawLayeredText(const CaptionContext& cx, Surface& surface, float x, float y, int layers, const QString& text)
{
    captionfx::TextCache cache;
    const auto& e = cache.Get(surface, text);
    captionfx::DrawLayers(cx, cache, surface, x, y, layers, text, Nearest(e.width), Nearest(e.height));
}

// The same with the caller's box: the text is centred in w and cut off at w x h.
void DrawLayeredTextSized(const CaptionContext& cx, Surface& surface, float x, float y, int layers, const QString& text,
                          int32_t w, int32_t h)
{
    captionfx::TextCache cache;
    captionfx::DrawLayers(cx, cache, surface, x, y, layers, text, w, h);
}

void DrawCaption(const CaptionContext& cx, CaptionSurfaces& s, int code, const QString& text, Variants r, int layers)
{
    if (code < 0 || code >= kEffectCount) return;  // not an effect: nothing is drawn
    const EffectRow& row = kEffects[size_t(code)];
    // The frames keep to the times their paces give them, however long their drawing takes: a
    // large screen draws more pixels a frame and still shows each frame when it is due.
    PaceTimeline timeline(cx.tb);
    row.draw(cx, s, layers, text, VariantOf(row.variant, r));
}

namespace captionfx {

std::vector<std::pair<int, int>> InkSpans(const std::vector<uint8_t>& mask, int w, int h)
{
    std::vector<std::pair<int, int>> spans(size_t(std::max(h, 0)), {0, 0});
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = mask.data() + size_t(y) * size_t(w);
        int first = 0, end = w;
        while (first < end && row[first] == 0) ++first;
        while (end > first && row[end - 1] == 0) --end;
        spans[size_t(y)] = {first, end};
    }
    return spans;
}

namespace {

// Qt's multiplication of the two 8-bit lane pairs of a pixel by a (0..255), rounded.
inline uint32_t ByteMul(uint32_t x, uint32_t a)
{
    // Adding t >> 8 and a half before the shift stands in for a rounded division by 255: 200 * 128
    // = 25600, plus 100, plus 128, shifted by 8 gives 100. A lane reaches at most 65025 + 254 +
    // 128 = 65407, so nothing carries into its neighbour.
    uint32_t t = (x & 0x00FF00FFu) * a;
    t = ((t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    x = ((x >> 8) & 0x00FF00FFu) * a;
    x = (x + ((x >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return x | t;
}

// Qt draws glyphs of 64 pixels and more as outlines and leaves out the emboldening it gives a face
// without a bold style at smaller sizes: a bold caption on a large screen came out regular. Such
// glyphs are drawn here as their outline widened by a pen of a 24th of the pixel size, as the
// emboldening of smaller sizes widens them (the same ink to a hundredth).
constexpr int kLargestEmboldenedPixels = 63;

// Whether the face of a font has a bold style of its own; asked once per family of a cache.
bool HasBoldStyle(const QString& family)
{
    for (const QString& style : QFontDatabase::styles(family))
        if (QFontDatabase::weight(family, style) >= QFont::DemiBold) return true;
    return false;
}

void DrawGlyphs(QPainter& painter, const QPointF& origin, const QGlyphRun& run, bool embolden)
{
    if (!embolden) {
        painter.drawGlyphRun(origin, run);
        return;
    }
    const QRawFont raw = run.rawFont();
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QPainterPath path;
    for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g)
        path.addPath(raw.pathForGlyph(indexes[g]).translated(origin + positions[g]));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = painter.pen().color();
    painter.setPen(QPen(colour, raw.pixelSize() / 24.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(colour);
    painter.drawPath(path);
    painter.restore();
}

// Adds the coverage of every glyph of the line, each rendered alone, into one mask. Returns false
// when the mask cannot stand for Qt's drawing.
bool BuildCoverage(TextCache::Entry& e, TextCache& cache)
{
    struct Placed {
        std::shared_ptr<const TextCache::Glyph> glyph;
        QRect box;  // in line coordinates (0, 0 = left and top of the line's rectangle)
    };
    const QPointF origin(0, e.ascent - e.layoutAscent);
    std::vector<Placed> glyphs;
    QRect all;
    for (const QGlyphRun& run : e.runs) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QRawFont raw = run.rawFont();
        for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
            const QPointF pen = origin + positions[g];
            auto glyph = cache.Rendered(raw, indexes[g], pen, e.embolden);
            if (!glyph) continue;
            const QRect box = glyph->box.translated(int(std::floor(pen.x())), int(std::floor(pen.y())));
            glyphs.push_back({std::move(glyph), box});
            all = all.united(box);
        }
    }
    if (glyphs.empty()) return true;
    if (int64_t(all.width()) * all.height() > (int64_t(1) << 24)) return false;
    e.maskX = all.left();
    e.maskY = all.top();
    e.maskW = all.width();
    e.maskH = all.height();
    e.mask.assign(size_t(e.maskW) * size_t(e.maskH), 0);
    for (const Placed& g : glyphs) {
        const QImage& img = g.glyph->image;
        const int iw = img.width(), ih = img.height();
        for (int y = 0; y < ih; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
            uint8_t* out =
                e.mask.data() + size_t(g.box.top() - e.maskY + y) * size_t(e.maskW) + (g.box.left() - e.maskX);
            const bool edgeRow = y == 0 || y == ih - 1;
            for (int x = 0; x < iw; ++x) {
                const uint32_t p = row[x] & 0xFFFFFFu;
                if (p == 0) continue;
                const uint32_t a = p & 0xFF;
                if (p != (a | (a << 8) | (a << 16))) return false;   // subpixel colour
                if (edgeRow || x == 0 || x == iw - 1) return false;  // ink beyond the box
                if (out[x] != 0) {
                    // Glyphs share the pixel: Qt's blend order would show. Widened outlines of
                    // neighbours may meet where Qt would fill them as one path: the denser wins.
                    if (!e.embolden) return false;
                    out[x] = std::max(out[x], uint8_t(a));
                    continue;
                }
                out[x] = uint8_t(a);
            }
        }
    }
    e.rowSpans = InkSpans(e.mask, e.maskW, e.maskH);
    return true;
}

}  // namespace

// The glyph coverage blended in colour c at (x, y) (the line's left and top), clipped, as Qt
// blends antialiased glyphs: source-over of the colour scaled by the coverage. With coverage 0 the
// formula keeps the pixel and with 255 it gives the colour, so no pixel needs a branch.
void BlendCoverage(Surface& s, const TextCache::Entry& e, int x, int y, const QRect& clip, Colour c)
{
    const uint32_t src = ToPixel(c);
    const int x0 = x + e.maskX, y0 = y + e.maskY;
    const int top = std::max({y0, clip.top(), 0});
    const int bottom = std::min({y0 + e.maskH, clip.top() + clip.height(), s.Height()});
    const int clipLeft = std::max(clip.left(), 0);
    const int clipEnd = std::min(clip.left() + clip.width(), s.Width());
    for (int yy = top; yy < bottom; ++yy) {
        const int j = yy - y0;
        const auto [first, end] = e.rowSpans[size_t(j)];
        const int a0 = std::max(x0 + first, clipLeft), a1 = std::min(x0 + end, clipEnd);
        if (a0 >= a1) continue;
        const uint8_t* m = e.mask.data() + size_t(j) * size_t(e.maskW) + (a0 - x0);
        uint32_t* d = s.Row(yy) + a0;
        const int n = a1 - a0;
        int i = 0;
#if defined(__SSE2__)
        // Four pixels at a time in 16-bit lanes; the same rounding as ByteMul, lane by lane.
        const __m128i zero = _mm_setzero_si128();
        const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(src)), zero);
        const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80);
        auto mul = [&](__m128i v, __m128i a) {
            __m128i t = _mm_mullo_epi16(v, a);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
        };
        for (; i + 4 <= n; i += 4) {
            uint32_t m4;
            std::memcpy(&m4, m + i, 4);
            if (m4 == 0) continue;
            __m128i av = _mm_cvtsi32_si128(int(m4));
            av = _mm_unpacklo_epi8(av, av);
            av = _mm_unpacklo_epi16(av, av);  // each coverage byte four times, one per channel
            const __m128i aLo = _mm_unpacklo_epi8(av, zero), aHi = _mm_unpackhi_epi8(av, zero);
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const __m128i dLo = _mm_unpacklo_epi8(px, zero), dHi = _mm_unpackhi_epi8(px, zero);
            const __m128i rLo = _mm_add_epi16(mul(s16, aLo), mul(dLo, _mm_sub_epi16(full, aLo)));
            const __m128i rHi = _mm_add_epi16(mul(s16, aHi), mul(dHi, _mm_sub_epi16(full, aHi)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(rLo, rHi));
        }
#endif
        for (; i < n; ++i) {
            const uint32_t a = m[i];
            d[i] = ByteMul(src, a) + ByteMul(d[i], 255 - a);
        }
    }
}

std::shared_ptr<const TextCache::Glyph> TextCache::Rendered(const QRawFont& font, quint32 index, QPointF pen,
                                                            bool embolden)
{
    const double fx = pen.x() - std::floor(pen.x()), fy = pen.y() - std::floor(pen.y());
    for (size_t i = glyphs_.size(); i-- > 0;) {
        const Glyph& g = *glyphs_[i];
        if (g.index == index && g.fx == fx && g.fy == fy && g.embolden == embolden && g.font == font) return glyphs_[i];
    }
    const QRectF ink = font.boundingRect(index).translated(fx, fy);
    if (ink.isEmpty()) return nullptr;
    const int margin = 2 + int(std::ceil(font.pixelSize() / 16.0));  // the widened outline too
    auto g = std::make_shared<Glyph>(
        Glyph{font, index, fx, fy, embolden, ink.toAlignedRect().adjusted(-margin, -margin, margin, margin), {}});
    g->image = QImage(g->box.size(), QImage::Format_RGB32);
    g->image.fill(0xFF000000u);
    {
        QGlyphRun single;
        single.setRawFont(font);
        single.setGlyphIndexes({index});
        single.setPositions({QPointF(0, 0)});
        QPainter painter(&g->image);
        painter.setPen(QColor(255, 255, 255));
        DrawGlyphs(painter, QPointF(fx, fy) - QPointF(g->box.topLeft()), single, embolden);
    }
    // A few thousand glyphs: the sizes a spiral passes through, many times over.
    constexpr size_t kMaxGlyphs = 4096, kMaxGlyphBytes = size_t(32) << 20;
    glyphBytes_ += size_t(g->image.sizeInBytes());
    glyphs_.push_back(g);
    while (glyphs_.size() > 1 && (glyphs_.size() > kMaxGlyphs || glyphBytes_ > kMaxGlyphBytes)) {
        glyphBytes_ -= size_t(glyphs_.front()->image.sizeInBytes());
        glyphs_.erase(glyphs_.begin());
    }
    return g;
}

const TextCache::Entry& TextCache::Get(const Surface& s, const QString& text)
{
    const QFont& font = s.CurrentFont();
    for (size_t i = entries_.size(); i-- > 0;) {
        Entry& e = *entries_[i];
        if (e.text == text && e.font == font && e.font.letterSpacing() == font.letterSpacing()) {
            if (i + 1 != entries_.size()) {
                auto keep = std::move(entries_[i]);
                entries_.erase(entries_.begin() + std::ptrdiff_t(i));
                entries_.push_back(std::move(keep));
            }
            return *entries_.back();
        }
    }
    auto e = std::make_unique<Entry>();
    e->font = font;
    e->text = text;
    e->width = s.TextWidth(text);
    e->height = s.TextHeight(text);
    // Drawn on one line, as Surface::DrawText does with single-line text.
    QString flat = text;
    flat.replace('\r', ' ').replace('\n', ' ');
    QFontMetricsF fm(font);
    e->advance = fm.horizontalAdvance(flat);
    e->ascent = std::ceil(fm.ascent());
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    e->layoutAscent = line.isValid() ? line.ascent() : 0;
    e->runs = layout.glyphRuns();
    if (font.bold() && font.pixelSize() > kLargestEmboldenedPixels) {
        if (boldFamily_.isNull() || boldFamily_ != font.family()) {
            boldFamily_ = font.family();
            familyHasBold_ = HasBoldStyle(QFontInfo(font).family());
        }
        e->embolden = !familyHasBold_;
    }
    if (!BuildCoverage(*e, *this)) {
        e->qtDraws = true;
        e->mask.clear();
        e->rowSpans.clear();
    }
    // Effects that make a font per frame never hit again; the list stays short and small.
    constexpr size_t kMaxEntries = 64, kMaxBytes = size_t(48) << 20;
    bytes_ += e->Bytes();
    entries_.push_back(std::move(e));
    while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
        bytes_ -= entries_.front()->Bytes();
        entries_.erase(entries_.begin());
    }
    return *entries_.back();
}

// Clamps the layer to the ramp: with 5 colours, layer 7 takes index 4 and a negative layer index
// 0. Without a ramp the fallback is used, and the shortest list sets the length.
Colour LayerColour(const CaptionColours& colours, int i, Colour fallback)
{
    const size_t n = std::min({colours.red.size(), colours.green.size(), colours.blue.size()});
    if (n == 0) return fallback;
    const size_t k = std::min(size_t(std::max(i, 0)), n - 1);
    return Rgb(int(colours.red[k]), int(colours.green[k]), int(colours.blue[k]));
}

void DrawLayers(const CaptionContext& cx, TextCache& cache, Surface& s, double x, double y, int layers,
                const QString& text, int32_t w, int32_t h, const QRect* within)
{
    // The position arrives in single precision, as the routine's parameters are.
    const float fx = float(x);
    if (layers > 0 && w > 0 && h > 0 && !s.Image().isNull()) {
        const auto& e = cache.Get(s, text);
        const double ts = TextScale(cx.canvas);
        const int left = Nearest(fx);
        const int top0 = Top0(y, layers, ts);
        // Where Surface::DrawText puts a centred line in a rectangle of width w.
        const double lineX = std::floor(double(left) + (double(w) - e.advance) / 2.0 + 0.5);
        const Colour keep = s.ForeColor();
        if (e.qtDraws) {
            QPainter painter(&s.Image());
            for (int i = 0; i < layers; ++i) {
                const int top = top0 - Rise(i, ts);
                const Colour c = LayerColour(cx.colours, i, keep);
                painter.setPen(QColor(RedOf(c), GreenOf(c), BlueOf(c)));
                painter.setClipRect(within ? QRect(left, top, w, h) & *within : QRect(left, top, w, h));
                const QPointF origin(lineX, double(top) + e.ascent - e.layoutAscent);
                for (const QGlyphRun& run : e.runs) DrawGlyphs(painter, origin, run, e.embolden);
                s.SetForeColor(c);
            }
        } else if (!e.mask.empty() && lineX > -1e9 && lineX < 1e9) {
            for (int i = 0; i < layers; ++i) {
                const int top = top0 - Rise(i, ts);
                const Colour c = LayerColour(cx.colours, i, keep);
                const QRect clip = within ? QRect(left, top, w, h) & *within : QRect(left, top, w, h);
                if (!clip.isEmpty()) BlendCoverage(s, e, int(lineX), top, clip, c);
                s.SetForeColor(c);
            }
        } else {
            s.SetForeColor(LayerColour(cx.colours, layers - 1, keep));
        }
        s.Touch();
    }
    cx.tb.LetEventsRun();
}

void DrawLine(Surface& s, TextCache& cache, const QString& text, const TextRect& rect, TextAlign align, Colour c)
{
    if (s.Width() == 0 || s.Height() == 0 || rect.right <= rect.left || rect.bottom <= rect.top) return;
    const auto& e = cache.Get(s, text);
    // Where Surface::DrawText starts the line in the rectangle.
    double x = rect.left;
    if (align == TextAlign::Centre) x = rect.left + ((rect.right - rect.left) - e.advance) / 2.0;
    else if (align == TextAlign::Right) x = rect.right - e.advance;
    const double lineX = std::floor(x + 0.5);
    const QRect clip(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (e.qtDraws) {
        QPainter painter(&s.Image());
        painter.setPen(QColor(RedOf(c), GreenOf(c), BlueOf(c)));
        painter.setClipRect(clip);
        const QPointF origin(lineX, double(rect.top) + e.ascent - e.layoutAscent);
        for (const QGlyphRun& run : e.runs) DrawGlyphs(painter, origin, run, e.embolden);
    } else if (!e.mask.empty() && lineX > -1e9 && lineX < 1e9) {
        BlendCoverage(s, e, int(lineX), rect.top, clip, c);
    }
    s.Touch(clip.x(), clip.y(), clip.width(), clip.height());
}

// Gives S and C the same W x H picture from V. S is resized before it is copied into, so the whole
// picture fits.
void Frames::SetUp()
{
    S.Cls();
    S.Resize(W, H);
    S.Copy(0, 0, W, H, V, 0, 0);
    C.Copy(0, 0, W, H, V, 0, 0);
    cx.tb.LetEventsRun();
}

void Frames::Move(double x, double y, const QString& text, const QRect& band, int32_t pace, bool last)
{
    const auto& e = cache.Get(S, text);
    const QRect surface(0, 0, S.Width(), S.Height());
    MoveFrame m{x, y, text, band & surface, LayersBox(x, y, L, Nearest(e.width), Nearest(e.height), g.ts) & surface,
                {}};
    if (!leftOut_.empty()) {
        // What the left-out frame put in its band goes under this band: V owes only the clean
        // picture there. Otherwise the frame is drawn after all.
        MoveFrame& before = leftOut_.front();
        if ((before.unclean - m.band).isEmpty()) {
            owed_ += before.band;
            // S gets the clean band the frame would have left.
            for (const QRect& r : staleS_.intersected(before.band)) Restore(S, r.x(), r.y(), r.width(), r.height());
            staleS_ -= before.band;
        } else {
            DrawMove(before, true);
        }
        leftOut_.clear();
    }
    m.unclean = (QRegion(m.ink) + staleS_) & m.band;
    if (cx.tb.StepSeen(pace, last)) {
        DrawMove(m, false);
    } else {
        // S gets what the frame leaves beyond its band now, as drawing it would; its band on S
        // stays as it was until the next frame decides whether this one is drawn after all.
        const QRegion beyond = QRegion(m.ink) - m.band;
        for (const QRect& r : beyond) DrawText(m, r);
        staleS_ += beyond;
        leftOut_.push_back(std::move(m));
    }
    Pace(pace);
}

void Frames::DrawText(const MoveFrame& m, const QRect& within)
{
    const auto& e = cache.Get(S, m.text);
    DrawLayers(cx, cache, S, m.x, m.y, L, m.text, Nearest(e.width), Nearest(e.height), &within);
}

// Draws a frame: V first gets what left-out frames owe outside this band, then the band. A
// left-out frame drawn late already left its ink beyond the band on S.
void Frames::DrawMove(const MoveFrame& m, bool outsideDrawn)
{
    // V is behind its steps until the band is shown; no presentation may see it in between.
    const bool held = cx.tb.presentHeld;
    cx.tb.presentHeld = held || !owed_.isEmpty() || outsideDrawn;
    for (const QRect& r : owed_ - m.band) Restore(V, r.x(), r.y(), r.width(), r.height());
    owed_ = QRegion();
    if (outsideDrawn) {
        DrawText(m, m.band);
    } else {
        Draw(S, m.x, m.y, m.text);
        staleS_ += QRegion(m.ink) - m.band;
    }
    ShowBand(m.band.x(), m.band.y(), m.band.width(), m.band.height());
    staleS_ -= m.band;
    cx.tb.presentHeld = held;
}

void Frames::Settle()
{
    for (const MoveFrame& m : leftOut_) DrawMove(m, true);
    leftOut_.clear();
    for (const QRect& r : owed_) Restore(V, r.x(), r.y(), r.width(), r.height());
    owed_ = QRegion();
    cx.tb.presentHeld = false;
}

// One width per UTF-16 unit, so index i matches Character(text, i); empty text gives an empty
// list.
std::vector<int> Frames::CharacterWidths(const Surface& s, const QString& text)
{
    std::vector<int> widths(size_t(text.size()));
    for (int i = 0; i < int(text.size()); ++i) widths[size_t(i)] = Width(s, Character(text, i));
    return widths;
}

double Frames::GridWidth(const QString& text) { return g.scaled ? GridText().TextWidth(text) : RawWidth(S, text); }
double Frames::GridHeight(const QString& text) { return g.scaled ? GridText().TextHeight(text) : RawHeight(S, text); }

std::vector<int> Frames::GridCharacterWidths(const QString& text)
{
    if (!g.scaled) return CharacterWidths(S, text);
    std::vector<int> widths(size_t(text.size()));
    for (int i = 0; i < int(text.size()); ++i) widths[size_t(i)] = Nearest(GridText().TextWidth(Character(text, i)));
    return widths;
}

Surface& Frames::GridText()
{
    if (!gridText_) {
        gridText_ = std::make_unique<Surface>("grid");
        gridText_->SetFontName(S.FontName());
        // The caption's size where the surfaces take it, else S's own brought back to the grid.
        const double points = cx.font.size > 0 && cx.font.size <= 2160 ? cx.font.size : S.FontSize() / g.ts;
        gridText_->SetFontSize(std::clamp(points, 1.0, 2160.0));
        gridText_->SetFontBold(S.FontBold());
        gridText_->SetCharacterExtra(S.CharacterExtra());
    }
    return *gridText_;
}

void SetEffectFontSize(Surface& s, int size, const Grid& grid)
{
    s.SetFontSize(std::min(grid.Points(std::max(1, size)), 2160.0));
}

}  // namespace captionfx

}  // namespace starsail
