// A Surface is a picture box of a form: an in-memory 32-bit image with its placement in twips, its
// place in the stacking order, colours, a draw width and a font. Every raster operation works on the
// pixel array directly, clipped to both surfaces, with exact results. A surface of one colour only
// (new, erased or without a picture) holds no pixel memory: the first drawing on it, or the first
// look at its pixels, gives it its memory, filled with that colour.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>

#include "surfaces/Parallel.h"

namespace starsail {

// Colours as the system stores them: 0x00BBGGRR (red in the low byte).
using Colour = uint32_t;
constexpr Colour kInvalidColour = 0xFFFFFFFFu;  // what a pixel read outside a surface gives
constexpr int kTwipsPerPixel = 15;              // at 96 dpi

inline constexpr Colour Rgb(int r, int g, int b)
{
    return Colour(r & 255) | (Colour(g & 255) << 8) | (Colour(b & 255) << 16);
}
inline constexpr int RedOf(Colour c) { return int(c & 255); }
inline constexpr int GreenOf(Colour c) { return int((c >> 8) & 255); }
inline constexpr int BlueOf(Colour c) { return int((c >> 16) & 255); }
// Storage format of the pixels (QImage::Format_RGB32): 0xFFRRGGBB.
inline constexpr uint32_t ToPixel(Colour c)
{
    return 0xFF000000u | (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | uint32_t(BlueOf(c));
}
inline constexpr Colour FromPixel(uint32_t p) { return Rgb(int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)); }

class Stage;

enum class TextAlign { Left, Centre, Right };

struct TextRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class Surface {
public:
    explicit Surface(std::string name = {}, int width = 0, int height = 0);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    const std::string& Name() const { return name_; }

    // Size in pixels. Resizing keeps what fits; new parts take the background colour.
    int Width() const { return blank_ ? width_ : image_.width(); }
    int Height() const { return blank_ ? height_ : image_.height(); }
    void Resize(int width, int height);
    void SetSizeTwips(double widthTwips, double heightTwips);
    double WidthTwips() const { return double(Width()) * kTwipsPerPixel; }
    double HeightTwips() const { return double(Height()) * kTwipsPerPixel; }

    // Placement in twips (single precision, as the forms keep it).
    float Left() const { return left_; }
    float Top() const { return top_; }
    void SetLeft(float twips);
    void SetTop(float twips);
    void Move(float leftTwips, float topTwips);
    int LeftPixels() const;
    int TopPixels() const;

    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    // Persistence of the backing image. Every surface here is in memory, so this is only recorded.
    bool Persistent() const { return persistent_; }
    void SetPersistent(bool p) { persistent_ = p; }

    // Raise to the top of the stacking order of its stage without moving or redrawing.
    void Raise();
    Stage* OwnerStage() const { return stage_; }

    Colour BackColor() const { return backColor_; }
    void SetBackColor(Colour c);  // erases the whole surface to c
    void Cls();                   // erases to the background colour
    void RemovePicture();         // assigning the empty picture: the surface shows its background
    // Takes over the pixels (or the one colour) and the size of a surface drawn elsewhere, leaving
    // that one empty; returns what this surface held, so that its memory can be freed elsewhere.
    // Nothing is erased: backColor, when given, becomes the background colour the drawing set.
    QImage TakePixels(Surface& from, std::optional<Colour> backColor = std::nullopt);
    // Becomes a copy of all of src, its size included, sharing src's pixel memory until one of the
    // two is drawn on (which then copies): a full-screen copy that is never drawn on costs nothing.
    void ShareCopy(const Surface& src);
    // Copy(0, 0, src.Width(), src.Height(), src, 0, 0), as a ShareCopy where the two have one size.
    void CopyAll(const Surface& src);
    // As CopyAll, but marks only the spans of rows whose pixels differ from src's: the copy that ends
    // a transition lands on a screen that mostly shows the new picture already, and a presentation
    // then hands over only what changed.
    void CopyAllMarkingChanges(const Surface& src);
    // Gives the surface pixel memory of its own (a blank or shared one copies or fills it here), so
    // that parallel bands can then write its rows: Row and Image refuse to do that inside a band.
    void Detach();
    Colour ForeColor() const { return foreColor_; }
    void SetForeColor(Colour c) { foreColor_ = c & 0xFFFFFF; }
    int DrawWidth() const { return drawWidth_; }
    void SetDrawWidth(int w) { drawWidth_ = w < 1 ? 1 : w; }

    // Raster operations; this surface is the destination.
    void Copy(int x, int y, int w, int h, const Surface& src, int xs, int ys);
    void Blacken(int x, int y, int w, int h);  // raster code 1: the rectangle turns black
    // Nearest-pixel stretch with signed extents. A negative extent covers the pixels from
    // origin + extent + 1 up to the origin, so mirroring keeps the origin pixel.
    void StretchCopy(int x, int y, int w, int h, const Surface& src, int xs, int ys, int ws, int hs);
    // (s * alpha + d * (255 - alpha)) / 255 per channel, source and destination rectangles of one size.
    void Blend(int x, int y, int w, int h, const Surface& src, int xs, int ys, int alpha);
    Colour GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Colour c);
    // A line of the draw width (round ends above width 1), both end points included.
    void Line(double x1, double y1, double x2, double y2, Colour c);
    // A filled box with corners (x1, y1) and (x2, y2), both included after rounding.
    void FillBox(double x1, double y1, double x2, double y2, Colour c);

    // Fonts. Sizes in points at 96 dpi; faces of Windows are mapped to installed ones.
    void SetFontName(const std::string& face);  // error 380 for an empty face
    std::string FontName() const { return fontName_; }
    void SetFontSize(double points);  // error 380 outside 1..2160
    double FontSize() const { return fontSize_; }
    void SetFontBold(bool bold);
    bool FontBold() const { return font_.bold(); }
    // A font with the given cell height (ascent + descent) and average character width in pixels;
    // width 0 keeps the natural width for that height. Selecting it replaces the current font
    // until a size, face or boldness is set again.
    static QFont FontFromCell(const QString& family, int cellHeight, int averageWidth, bool bold);
    void SelectFont(const QFont& font);
    const QFont& CurrentFont() const { return font_; }
    void SetCharacterExtra(int pixels);  // extra spacing after every character
    int CharacterExtra() const { return charExtra_; }

    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;
    // Draws text in the fore colour into the rectangle, top-aligned, clipped to it, without filling
    // the background. Single-line ignores line breaks; otherwise lines break only at their own
    // breaks. With measureOnly nothing is drawn and the rectangle's right and bottom become the
    // text's extent.
    void DrawText(const QString& text, TextRect& rect, TextAlign align, bool singleLine, bool measureOnly = false);

    // The pixels, for presentation, pixel buffers and tests. A blank surface gets its memory from
    // the writable forms (error 480 when it cannot be had). Inside a parallel band they throw
    // std::logic_error rather than allocate or copy shared pixels: Detach first, on the calling
    // thread. The const forms never allocate, so several threads may read one surface: on a blank
    // surface Row gives one row of its colour for every y, and Image is null (its bytesPerLine 0,
    // so base + y * stride stays on that row); CopyPixels gives a picture of any surface.
    QImage& Image()
    {
        Own();
        return image_;
    }
    const QImage& Image() const { return image_; }
    uint32_t* Row(int y)
    {
        Own();
        return reinterpret_cast<uint32_t*>(image_.scanLine(y));
    }
    const uint32_t* Row(int y) const
    {
        if (blank_) return blankRow_.data();
        return reinterpret_cast<const uint32_t*>(image_.constScanLine(y));
    }
    // A copy of the pixels, blank or not, that owns its memory: for tests and for whoever keeps a
    // picture of the surface.
    QImage CopyPixels() const;
    // One colour everywhere and no pixel memory; BlankPixel is that colour in the storage format.
    bool Blank() const { return blank_; }
    uint32_t BlankPixel() const { return blankPixel_; }
    // Where its pixels are (shared copies give the same address); null while blank. For benchmarks.
    const void* PixelMemory() const { return blank_ ? nullptr : image_.constBits(); }
    uint64_t Generation() const { return generation_; }
    // Marks pixels as changed, for the presentation: the whole surface, or one rectangle. Separate
    // rectangles are kept apart (strips at both ends of the screen stay two small updates); beyond
    // the slots the changes are kept as a grid of small tiles, so thousands of scattered blocks
    // between two presentations still update only their own parts of the screen.
    void Touch()
    {
        ++generation_;
        dirtyCount_ = 1;
        dirty_[0] = QRect(0, 0, Width(), Height());
        tileMode_ = false;
        lastTiles_ = QRect();
    }
    void Touch(int x, int y, int w, int h);
    // The changed rectangles since the last call (surface pixels), and whether the surface moved,
    // was shown, hidden or resized since then.
    QRegion TakeDirty();
    bool TakeMoved()
    {
        bool m = moved_;
        moved_ = false;
        return m;
    }

private:
    friend class Stage;
    void ApplyFont();
    void FillAll(Colour c);
    void TakeMemory();
    // Where the writable forms of Row and Image may allocate or copy: not inside a parallel band.
    void Own()
    {
        if (InsideParallelBand() && (blank_ || !image_.isDetached())) RefuseInBand();
        if (blank_) TakeMemory();
    }
    [[noreturn]] void RefuseInBand() const;
    void KeepBlankRow();                                        // after every change that may leave the surface blank
    void FillRect(int x, int y, int w, int h, uint32_t pixel);  // clipped already
    void ThinLine(double x1, double y1, double x2, double y2, uint32_t pixel);   // Bresenham, one pixel wide
    void ThickLine(double x1, double y1, double x2, double y2, uint32_t pixel);  // round ends

    std::string name_;
    // Either pixels in image_, or blank_: width_ x height_ of blankPixel_ and image_ empty.
    QImage image_;
    bool blank_ = true;
    uint32_t blankPixel_ = 0xFF000000u;
    std::vector<uint32_t> blankRow_;  // while blank: one row of blankPixel_, what const reads see
    int width_ = 0, height_ = 0;
    float left_ = 0, top_ = 0;
    bool visible_ = true;
    bool persistent_ = true;
    Colour backColor_ = 0;
    Colour foreColor_ = 0;
    int drawWidth_ = 1;
    std::string fontName_ = "宋体";
    double fontSize_ = 9;
    QFont font_;
    int charExtra_ = 0;
    uint64_t generation_ = 0;
    static constexpr int kDirtySlots = 32;
    QRect dirty_[kDirtySlots];
    int dirtyCount_ = 0;
    static constexpr int kTile = 32;  // pixels on a side of a tile of the dirty grid
    bool tileMode_ = false;
    std::vector<uint64_t> tiles_;  // one bit per tile, rows of tilesAcross_ bits
    int tilesAcross_ = 0;
    QRect lastTiles_;  // the tiles marked last (surface pixels), which a touch within needs not mark again
    void MarkTiles(const QRect& r);
    bool moved_ = true;
    QRect shown_;  // where the stage last showed it (stage pixels; empty: nowhere)
    Stage* stage_ = nullptr;
};

// Maps a face name of Windows (宋体, 黑体, SimSun, …) to an installed family.
QString MapFontFace(const std::string& face);

// The blend of Surface::Blend on n pixels of one row (no clipping, no Touch): for callers that
// blend many short spans of the same rows.
void BlendSpan(uint32_t* d, const uint32_t* s, int n, int alpha);
// The blends with alpha first, first + step, ..., last (each 0..255), one after another, as many
// BlendSpan calls would make them, but with each pixel read and written once.
void BlendSpanAlphas(uint32_t* d, const uint32_t* s, int n, int first, int last, int step);

}  // namespace starsail
