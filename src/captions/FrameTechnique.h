// The frame technique the caption effects share: the set-up of the three surfaces, layered text
// drawing from cached glyph layouts, band copies from S to V with the restore from C, and the pace.
// Private to src/captions.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QRawFont>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

#include "captions/Captions.h"
#include "platform/Convert.h"
#include "surfaces/CanvasScale.h"

namespace starsail::captionfx {

// Extents, glyph layouts and coverage of the texts an effect draws again and again, per font. A
// caption frame draws the same characters hundreds of times in several layers. Qt draws grey
// antialiased text by blending each glyph's coverage over the picture; the cache keeps that
// coverage (rendered once by Qt, white on black) and blends it with Qt's own arithmetic, which gives
// the same pixels as Surface::DrawText at a fraction of the cost. Texts whose glyphs share pixels
// (the order of blending would matter) or that Qt renders with subpixel colour are drawn by Qt.
class TextCache {
public:
    struct Entry {
        QFont font;
        QString text;
        double width = 0;         // Surface::TextWidth
        double height = 0;        // Surface::TextHeight
        double advance = 0;       // advance of the line as drawn (single line), for the centring
        double ascent = 0;        // ceil(ascent): the baseline below the top of a rectangle
        double layoutAscent = 0;  // ascent of the laid-out line, where its glyph runs start
        QList<QGlyphRun> runs;
        bool embolden = false;  // bold asked for, and Qt would draw these glyphs regular
        // Coverage of the whole line relative to the top-left (x, top) of where the line is drawn.
        bool qtDraws = false;
        int maskX = 0, maskY = 0, maskW = 0, maskH = 0;
        std::vector<uint8_t> mask;
        std::vector<std::pair<int, int>> rowSpans;  // per mask row: the columns [first, end) with ink
        size_t Bytes() const { return mask.size() + rowSpans.size() * sizeof(rowSpans[0]); }
    };
    const Entry& Get(const Surface& s, const QString& text);

    // One glyph rendered alone, white on black, at a pen of whole pixels plus (fx, fy). Lines of
    // the same glyphs in other places or with another spacing take it again from here.
    struct Glyph {
        QRawFont font;
        quint32 index = 0;
        double fx = 0, fy = 0;
        bool embolden = false;
        QRect box;  // relative to the pen's whole pixels
        QImage image;
    };
    std::shared_ptr<const Glyph> Rendered(const QRawFont& font, quint32 index, QPointF pen, bool embolden);

private:
    std::vector<std::unique_ptr<Entry>> entries_;  // most recently used last
    size_t bytes_ = 0;
    std::vector<std::shared_ptr<const Glyph>> glyphs_;  // most recently made last
    size_t glyphBytes_ = 0;
    QString boldFamily_;  // the family last asked whether it has a bold style, and the answer
    bool familyHasBold_ = false;
};

// Draws the L layers of text into the box at (x, y) of width w and height h: rectangle 0 at
// (nearest(x), nearest(y + L)), each further one a pixel higher, layer i in colour i of the ramp,
// centred, top-aligned, on one line, clipped, transparent. Then lets the event loop run once.
// With `within`, only the pixels inside it are drawn (each exactly as a whole drawing gives it).
void DrawLayers(const CaptionContext& cx, TextCache& cache, Surface& s, double x, double y, int layers,
                const QString& text, int32_t w, int32_t h, const QRect* within = nullptr);

// Layer i stands Rise(i) pixels above layer 0, whose top is Top0 for a box at y: a pixel a layer,
// or a text scale's worth of them on a scaled canvas (the shadow grows with the text).
inline int Rise(int i, double textScale) { return textScale == 1.0 ? i : Nearest(i * textScale); }
inline int Top0(double y, int layers, double textScale)
{
    return textScale == 1.0 ? Nearest(double(float(y) + float(layers)))
                            : Nearest(double(float(y)) + layers * textScale);
}

// The rectangles DrawLayers clips its layers to for a box at (x, y), w wide and h high, together.
inline QRect LayersBox(double x, double y, int layers, int32_t w, int32_t h, double textScale = 1.0)
{
    if (layers <= 0 || w <= 0 || h <= 0) return {};
    const int rise = Rise(layers - 1, textScale);
    return QRect(Nearest(float(x)), Top0(y, layers, textScale) - rise, w, h + rise);
}

// The grid an effect's lengths and frame counts are given on, laid over the canvas. On a scaled
// canvas the grid is 1024 x 768: the loops run over its pixels, so an effect takes as many frames
// (and as long) as there, and a grid length becomes sx or sy canvas pixels. Text sizes, the
// layers' rise and the margins kept for them follow the text scale, the canvas height's. Where the
// canvas keeps the formulas, the grid is the canvas itself and every factor is 1.
struct Grid {
    static bool Scales(const CanvasScale& scale) { return !scale.Reference() && scale.width > 0 && scale.height > 0; }
    Grid(const CanvasScale& scale, int canvasW, int canvasH)
        : scaled(Scales(scale) && canvasW > 0 && canvasH > 0),
          W(scaled ? 1024 : canvasW),
          H(scaled ? 768 : canvasH),
          sx(scaled ? scale.X() : 1.0),
          sy(scaled ? scale.Y() : 1.0),
          ts(scaled ? scale.Text() : 1.0)
    {}
    const bool scaled;
    const int W, H;
    const double sx, sy, ts;
    // A grid length across or down, in whole canvas pixels.
    int X(double length) const { return scaled ? Nearest(length * sx) : Nearest(length); }
    int Y(double length) const { return scaled ? Nearest(length * sy) : Nearest(length); }
    // A point size of the grid's screen on the canvas.
    double Points(double points) const { return scaled ? points * ts : points; }
};

// The text scale of a canvas: 1 where it keeps the formulas.
inline double TextScale(const CanvasScale& scale) { return Grid::Scales(scale) ? scale.Text() : 1.0; }

// One travel of a moving text along an axis: the grid's loop runs from g0 to g1 and the canvas goes
// from c0 to c1 (the same formula on each), so that every grid step moves the canvas text by the
// same share of its way. On an unscaled grid it is the grid's own coordinate.
struct Travel {
    Travel(const Grid& grid, double g0, double g1, double c0, double c1)
        : identity(!grid.scaled), g0_(g0), c0_(g1 == g0 ? c1 : c0), slope_(g1 == g0 ? 0.0 : (c1 - c0) / (g1 - g0))
    {}
    double operator()(double g) const { return identity ? g : c0_ + (g - g0_) * slope_; }
    const bool identity;

private:
    double g0_, c0_, slope_;
};

// The coverage of an entry blended in colour c with the line's left and top at (x, y), clipped to
// clip and to the surface, as Qt blends antialiased glyphs.
void BlendCoverage(Surface& s, const TextCache::Entry& e, int x, int y, const QRect& clip, Colour c);
// Surface::DrawText of single-line text in colour c (top-aligned, clipped to the rectangle,
// transparent), from the cache: the same pixels, the glyphs rendered once per font and spacing.
void DrawLine(Surface& s, TextCache& cache, const QString& text, const TextRect& rect, TextAlign align, Colour c);
// Per row of a w x h coverage mask: the columns [first, end) with ink.
std::vector<std::pair<int, int>> InkSpans(const std::vector<uint8_t>& mask, int w, int h);

// One character rendered once, large, whose coverage is then drawn at every size and width a font
// made by Surface::FontFromCell(family, cell, averageWidth, false) would give it: each pixel takes
// the mean coverage of the part of the large rendering it covers (from the nearest of a series of
// halved copies). Building a font and rendering the glyph anew for every frame costs far more.
class ScaledGlyph {
public:
    ScaledGlyph(const QString& family, QChar character, int referenceCell);

    // Where DrawLayers would draw the character for the box at (x, y), w wide and h high, in the font
    // of that cell height and average width. Exact takes the baseline and the advance from that
    // font; otherwise they are scaled from the rendering's and may be a pixel or two off.
    struct Placement {
        int left = 0, top0 = 0;  // the box's left and the top of layer 0
        int lineX = 0;           // where the centred line starts
        int w = 0, h = 0;
        double sx = 0, sy = 0;  // frame pixels per reference pixel
        int ascent = 0;         // baseline below the top of a layer
        double textScale = 1;   // the layers' rise (Rise)
        QRect part;             // mask pixels that may have ink, relative to (lineX, top of the layer)
        QRect extent;           // what the layers may change on the surface
    };
    Placement Place(int cell, int averageWidth, double x, double y, int layers, int32_t w, int32_t h,
                    const QRect& surface, bool exact, double textScale = 1.0) const;
    // Draws the layers as DrawLayers does (colours of the ramp, each layer a pixel higher), without
    // letting events run.
    void Draw(const CaptionContext& cx, Surface& s, const Placement& p, int layers) const;

private:
    struct Level {
        int w = 0, h = 0;
        std::vector<uint8_t> data;
        std::vector<std::pair<int, int>> spans;  // per row: the columns [first, end) with ink
    };
    void Cover(const Placement& p, TextCache::Entry& out) const;
    QString family_;
    QChar character_;
    std::vector<Level> levels_;   // the rendering, then each half the size of the one before
    double penX_ = 0, penY_ = 0;  // the pen of the rendering in level 0
    int referencePixels_ = 1;
    double cell100_ = 100;             // cell height of the face at 100 pixels
    double naturalWidth_ = 0;          // average character width of the rendering's font
    double advance_ = 0, ascent_ = 0;  // of the rendering's font
    QRectF ink_;                       // ink of the rendering relative to its pen, reference pixels
    mutable TextCache::Entry frame_;
};

// Colour of layer i of the ramp; the surface's text colour when no ramp was built.
Colour LayerColour(const CaptionColours& colours, int i, Colour fallback);

// One call of an effect: its surfaces, W, H, L and the text cache.
struct Frames {
    Frames(const CaptionContext& context, CaptionSurfaces& surfaces, int layerCount)
        : cx(context),
          V(surfaces.V),
          C(surfaces.C),
          S(surfaces.S),
          L(layerCount),
          W(V.Width()),
          H(V.Height()),
          g(context.canvas, W, H)
    {}

    const CaptionContext& cx;
    Surface& V;
    Surface& C;
    Surface& S;
    const int L;
    const int W, H;
    const Grid g;
    TextCache cache;

    // Set-up: erase S (or remove its picture, which here is the same), give it the size of V, copy
    // the whole of V onto S and C, let the event loop run once.
    void SetUp();

    // DrawLayeredText and DrawLayeredTextSized on a surface, from the cache.
    void Draw(Surface& target, double x, double y, const QString& text)
    {
        const auto& e = cache.Get(target, text);
        DrawLayers(cx, cache, target, x, y, L, text, Nearest(e.width), Nearest(e.height));
    }
    void DrawSized(Surface& target, double x, double y, const QString& text, int32_t w, int32_t h)
    {
        DrawLayers(cx, cache, target, x, y, L, text, w, h);
    }

    // The band (x, y, w, h) of S goes to V, then S is cleaned there from C.
    void ShowBand(int x, int y, int w, int h)
    {
        V.Copy(x, y, w, h, S, x, y);
        S.Copy(x, y, w, h, C, x, y);
    }
    // One frame of a moving effect: text on S at (x, y) with its own extent, the band from S to V, S
    // cleaned there, the pace. A frame that no presentation sees is left out where the next band
    // covers all it put in its own: V then owes the clean picture where later bands do not reach.
    // Otherwise, and as the last frame (it stays), it is drawn. Settle pays what V still owes
    // before the effect draws anything else.
    void Move(double x, double y, const QString& text, const QRect& band, int32_t pace, bool last);
    void Settle();

    // The band of target is restored from the clean copy C.
    void Restore(Surface& target, int x, int y, int w, int h) { target.Copy(x, y, w, h, C, x, y); }
    void Pace(int32_t n) { cx.tb.PaceTicks(n); }

    // nearest(TextWidth) and nearest(TextHeight) in the current font of the surface.
    int Width(const Surface& s, const QString& text) { return Nearest(cache.Get(s, text).width); }
    double RawWidth(const Surface& s, const QString& text) { return cache.Get(s, text).width; }
    double RawHeight(const Surface& s, const QString& text) { return cache.Get(s, text).height; }
    // cw(1..n), at index 0..n-1.
    std::vector<int> CharacterWidths(const Surface& s, const QString& text);
    // The extents of text as the grid's screen measures it: in S's font at the caption's own point
    // size. On an unscaled grid, S's own.
    double GridWidth(const QString& text);
    double GridHeight(const QString& text);
    std::vector<int> GridCharacterWidths(const QString& text);
    // Where the layers of text at (x, y) may draw on S, in its current font.
    QRect Ink(double x, double y, const QString& text)
    {
        const auto& e = cache.Get(S, text);
        return LayersBox(x, y, L, Nearest(e.width), Nearest(e.height), g.ts);
    }
    // A moving frame's band on a scaled canvas also takes in where the frame before left its text:
    // a grid step may be more than the margin the band keeps for it.
    QRect Cover(const QRect& band, const QRect& before) const
    {
        return g.scaled && !before.isEmpty() ? band.united(before) : band;
    }
    // nearest(TextHeight + 2L) on the canvas: the text's height and a margin of a layer's rise per
    // layer above and below.
    int BandHeight(double textHeight) const { return Nearest(textHeight + 2.0 * L * g.ts); }

private:
    struct MoveFrame {
        double x = 0, y = 0;
        QString text;
        QRect band, ink;  // ink: where the layers may draw
        QRegion unclean;  // of the band: where S differed from C once the frame had drawn
    };
    void DrawMove(const MoveFrame& m, bool outsideDrawn);
    void DrawText(const MoveFrame& m, const QRect& within);
    std::vector<MoveFrame> leftOut_;     // at most one: the frame whose band the next band must cover
    QRegion owed_;                       // bands of left-out frames that V still shows older pixels in
    QRegion staleS_;                     // where S may differ from C (ink left beyond bands)
    std::unique_ptr<Surface> gridText_;  // measures in the grid's font
    Surface& GridText();
};

// Character i (zero-based) of the caption: one UTF-16 code unit.
inline QString Character(const QString& text, int i) { return QString(text.at(i)); }

// The effects change font sizes in steps that reach 0 for small captions; a surface takes at least
// 1 (on the grid's screen), scaled by the grid's text scale.
void SetEffectFontSize(Surface& s, int size, const Grid& grid);

}  // namespace starsail::captionfx
