// Pictures converted a row at a time: a picture of any size is read, shrunk and encoded as a JPEG
// while only a few of its rows are held, so a conversion's memory follows the width of the
// picture, not its area. PNG rows come from libpng, JPEG rows from libjpeg (already reduced in
// the DCT), anything else from a decoded QImage.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QImage>

namespace starsail {

// What converting one picture may hold (decoded pixels, coefficients), and what every picture
// converted at once may hold together.
constexpr int64_t kPictureBudget = int64_t(1) << 30;
constexpr int64_t kImportBudget = int64_t(2) << 30;

// Throws the PackError that says a picture is too large for budget.
[[noreturn]] void RefuseTooLarge(const std::string& path, int64_t width, int64_t height, int64_t needed,
                                 int64_t budget);

class RowSource {
public:
    virtual ~RowSource() = default;
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The next row, top to bottom: Width() RGB pixels, transparent parts already flattened.
    // Throws PackError naming the picture.
    virtual void Next(uint8_t* rgb) = 0;

protected:
    int width_ = 0, height_ = 0;
};

// The width and height an IHDR claims; false when bytes do not start as a PNG.
bool PngSize(std::string_view bytes, int64_t& width, int64_t& height);
// Rows of a PNG of any bit depth (16-bit ones with a transparent colour included), flattened
// onto background (0x00BBGGRR). An interlaced PNG is decoded whole first, which must fit
// budget bytes. orientation, when given, receives the eXIf orientation (1 when none).
std::unique_ptr<RowSource> PngRows(const std::string& bytes, uint32_t background, int64_t budget,
                                   const std::string& path, int* orientation = nullptr);
// Rows of a JPEG decoded at eighths/8 of its size (1 to 8). A progressive or multi-scan JPEG
// holds all its coefficients while it decodes: refused when they exceed budget bytes.
std::unique_ptr<RowSource> JpegRows(const std::string& bytes, int eighths, int64_t budget, const std::string& path);
std::unique_ptr<RowSource> ImageRows(QImage image, uint32_t background, const std::string& path);
// Every row into one RGB888 image (for turning it), which must fit budget bytes.
QImage DrainRows(RowSource& source, int64_t budget, const std::string& path);

// The largest size of the same shape with at most maxPixels pixels (the size itself when it has
// no more).
void FitPixels(int64_t width, int64_t height, int64_t maxPixels, int& outWidth, int& outHeight);

// Reads every row of source, shrinks the picture to width × height (at most its own) by averaging
// the area each output pixel covers, and hands on each output row.
void ShrinkRows(RowSource& source, int width, int height, const std::function<void(uint8_t* rgb)>& sink);
QImage ShrunkImage(RowSource& source, int width, int height);  // Format_RGB888
// The rows shrunk so, encoded as a baseline JPEG. subsampling: TJSAMP_*.
std::string EncodeRows(RowSource& source, int width, int height, int quality, int subsampling, const std::string& path);

}  // namespace starsail
