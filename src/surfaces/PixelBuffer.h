// 24-bit bottom-up pixel images with rows padded to 4 bytes and their 40-byte header, as the
// bitmap services and the smooth stretched drawing use them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "surfaces/Surface.h"

namespace starsail {

struct PixelHeader {
    int32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // positive: rows stored bottom-up
    int16_t planes = 1;
    int16_t bitCount = 24;
    int32_t compression = 0;
    int32_t imageSize = 0;
};

inline int32_t RowStride(int32_t width, int bytesPerPixel = 3) { return ((bytesPerPixel * width + 3) / 4) * 4; }

struct PixelBuffer {
    PixelHeader header;
    std::vector<uint8_t> bytes;

    int Width() const { return header.width; }
    int Height() const { return header.height; }
    int Stride() const { return RowStride(header.width, header.bitCount / 8); }
    // Sizes the buffer for w x h (error 7 when it cannot be had); contents are zero.
    void Size(int w, int h, int bitCount = 24);
    void Free();
    // Row y counted from the top of the picture (the buffer stores the bottom row first).
    uint8_t* RowFromTop(int y) { return bytes.data() + size_t(Height() - 1 - y) * size_t(Stride()); }
    const uint8_t* RowFromTop(int y) const { return bytes.data() + size_t(Height() - 1 - y) * size_t(Stride()); }
};

// Reads a whole surface into buf as a bottom-up 24-bit image.
void ReadSurfacePixels(const Surface& surface, PixelBuffer& buf);
// Reads a QImage (any format) into buf.
void ReadImagePixels(const QImage& image, PixelBuffer& buf);
// Stretches the source rectangle (xs, ys, ws, hs) of buf (top-down coordinates) into the rectangle
// (x, y, w, h) of dst with a smooth filter: area averaging when shrinking, linear when enlarging.
// Clipped to dst; negative extents mirror as in Surface::StretchCopy.
void StretchPixels(Surface& dst, int x, int y, int w, int h, const PixelBuffer& buf, int xs, int ys, int ws, int hs);

// StretchPixels of a whole srcW x srcH picture into (x, y, w, h) of dst, for a picture that arrives
// row by row from the top (a decoder's output): each row is filtered across as it comes and only
// the filtered rows that the vertical filter still needs are kept, so the picture is never held
// whole. The pixels written are those of StretchPixels. Extents below 1 draw nothing.
class RowStretch {
public:
    RowStretch(Surface& dst, int x, int y, int w, int h, int srcW, int srcH);
    RowStretch(const RowStretch&) = delete;
    RowStretch& operator=(const RowStretch&) = delete;
    ~RowStretch();
    // The next row: srcW pixels of blue, green, red, readable one byte past the last pixel.
    void Push(const uint8_t* row);
    // Rows pushed so far, and whether any further row still changes what is drawn.
    int Pushed() const;
    bool WantsMore() const;
    // Draws what the stretch of an all-black picture draws (a decode that failed on the way).
    void Blacken();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace starsail
