/*
 * Turns PNG, JPEG or QImage input into a stream of RGB rows and feeds that stream through an
 * area-averaging shrinker into a QImage or a JPEG encoder. A source is set up in its constructor,
 * which checks the header against the budget where decoding may hold much memory, and is then
 * pulled one row at a time through Next. ShrinkRows is the pump between the two ends: it draws
 * rows from the source and pushes finished rows into a sink. Sources run forward once, so a source
 * that has been drained or shrunk cannot be used again. libpng and libjpeg report errors by
 * jumping to the most recent setjmp of the running method, where they become a PackError that
 * names the picture.
 */
#include "package/PictureRows.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <turbojpeg.h>

#include "package/Messages.h"
#include "package/PictureImport.h"
#include "package/Writer.h"

namespace starsail {

namespace {

// Refusals in this code end here, so each message starts with the picture's path.
[[noreturn]] void Refuse(const std::string& path, const std::string& reason)
{
    throw PackError(PackSay(QT_TRANSLATE_NOOP("package", "'%1': %2"), path, reason));
}

}  // namespace

void RefuseTooLarge(const std::string& path, int64_t width, int64_t height, int64_t needed, int64_t budget)
{
    // The need is shown rounded up and the budget rounded down, so the two figures differ even for
    // one byte too many: a budget of 1 << 30 reads 1024 MB, and a need of that plus one byte reads
    // 1025 MB.
    Refuse(path, PackSay(QT_TRANSLATE_NOOP("package",
                                           "is %1 × %2 pixels; converting it would take %3 MB, more than the %4 MB "
                                           "one picture may take"),
                         std::to_string(width), std::to_string(height), std::to_string((needed >> 20) + 1),
                         std::to_string(budget >> 20)));
}

namespace {

[[noreturn]] void TooLarge(const std::string& path, int64_t width, int64_t height, int64_t needed, int64_t budget)
{
    RefuseTooLarge(path, width, height, needed, budget);
}

std::string CannotBeReadAs(const char* type, const std::string& why)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "cannot be read as %1: %2"), type, why);
}

// Blends colour c over bg with opacity a; the 127 rounds to the nearest value. With c 200, a 128
// and bg 255 the sum is 25600 + 32385 + 127 = 58112, which gives 227. At a = 255 the result is
// exactly c, at a = 0 exactly bg.
inline uint8_t Over(int c, int a, int bg) { return uint8_t((c * a + bg * (255 - a) + 127) / 255); }

// --- PNG --------------------------------------------------------------------------------------

struct PngRead {
    // A view, not a copy: the caller's string must outlive the source, because rows are read from
    // it on demand.
    std::string_view bytes;
    // Starts behind the signature, which the constructor checks itself and reports to libpng as
    // already read.
    size_t at = 8;
    // Written by Error just before it jumps and read by Fail after the landing.
    char why[200] = "";
};

// Works in two ways, chosen by passes_: a plain PNG is decoded one row per Next, an interlaced one
// completely in the constructor, after which Next only walks through whole_.
class PngSource final : public RowSource {
public:
    // The lowest byte of background is red: 0x00FF8000 becomes bg_ {0, 128, 255}, the order of the
    // RGB rows.
    PngSource(const std::string& bytes, uint32_t background, int64_t budget, const std::string& path)
        : path_(path), bg_{int(background & 255), int((background >> 8) & 255), int((background >> 16) & 255)}
    {
        read_.bytes = bytes;
        // libpng keeps the address of read_ for its callbacks, so the object must not move once
        // built; PngRows creates it on the heap and passes on only the pointer.
        h_.png = png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read_, &PngSource::Error, &PngSource::Warning);
        if (png_) h_.info = info_ = png_create_info_struct(png_);
        if (!png_ || !info_) Refuse(path_, CannotBeReadAs("PNG", "out of memory"));
        // The length test comes first because the comparison reads eight bytes. It also ensures
        // that read_.at never lies beyond the end, which the subtraction in Read relies on.
        if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
            Refuse(path_, CannotBeReadAs("PNG", "no PNG signature"));
        // Errors of the libpng calls in the rest of the constructor land here. It must stand
        // before the first of them.
        if (setjmp(png_jmpbuf(png_))) Fail();
        png_set_read_fn(png_, &read_, &PngSource::Read);
        png_set_sig_bytes(png_, 8);
        // Pictures of every size come here; the budget below decides, not libpng's default limit.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        png_read_info(png_, info_);
        png_uint_32 w = 0, h = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png_, info_, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
        // The user limits set above keep both values within int.
        width_ = int(w);
        height_ = int(h);
        // Its rows (and those of the shrinking) must fit too: a header can claim any width.
        if (int64_t(width_) * 32 > budget) TooLarge(path_, width_, height_, int64_t(width_) * 32, budget);
        // Palette to RGB, small greys to 8 bits, a transparent colour to alpha (compared at the
        // picture's own depth, 16 bits included), and only then 16 bits down to 8.
        png_set_expand(png_);
        png_set_scale_16(png_);
        png_set_gray_to_rgb(png_);
        passes_ = png_set_interlace_handling(png_);
        // Must follow all the png_set_ calls and precede the channel query, which then tells the
        // layout after the conversions: 3 for RGB, 4 with alpha.
        png_read_update_info(png_, info_);
        channels_ = png_get_channels(png_, info_);
        if (channels_ != 3 && channels_ != 4) Refuse(path_, CannotBeReadAs("PNG", "unexpected channel layout"));
#ifdef PNG_eXIf_SUPPORTED
        // png_read_info stops at the picture data, so only an eXIf chunk in front of it is seen
        // here; without one orientation_ stays 1.
        png_bytep exif = nullptr;
        png_uint_32 exifSize = 0;
        if (png_get_eXIf_1(png_, info_, &exifSize, &exif) != 0 && exif)
            orientation_ =
                ReadTiffExif(std::string_view(reinterpret_cast<const char*>(exif), size_t(exifSize))).orientation;
#endif
        row_.resize(size_t(width_) * size_t(channels_));
        if (passes_ > 1) {
            // Every pass touches every row: the picture is decoded whole before its first row.
            const int64_t needed = int64_t(width_) * height_ * channels_;
            // An interlaced picture of 20000 × 20000 pixels with alpha needs 1,600,000,000 bytes
            // and is refused under kPictureBudget, while the same picture without interlacing
            // passes with a single row of 80,000 bytes.
            if (needed > budget) TooLarge(path_, width_, height_, needed, budget);
            whole_.resize(size_t(needed));
            // A member, not a local: an error jumps back past this frame's destructors.
            rowPointers_.resize(size_t(height_));
            for (int y = 0; y < height_; ++y) rowPointers_[size_t(y)] = whole_.data() + size_t(y) * width_ * channels_;
            // Runs all the passes itself, so Next must not call libpng again for such a picture.
            png_read_image(png_, rowPointers_.data());
        }
    }

    int Orientation() const { return orientation_; }

    // y_ is not checked against the height: callers ask for at most Height() rows.
    void Next(uint8_t* rgb) override
    {
        const uint8_t* s = row_.data();
        if (passes_ > 1) s = whole_.data() + size_t(y_) * width_ * channels_;
        else ReadRow();
        ++y_;
        if (channels_ == 3) {
            std::memcpy(rgb, s, size_t(width_) * 3);
            return;
        }
        for (int x = 0; x < width_; ++x, s += 4, rgb += 3)
            for (int k = 0; k < 3; ++k) rgb[k] = Over(s[k], s[3], bg_[k]);
    }

private:
    void ReadRow()
    {
        // Set again for each row, since the constructor's jump target died when the constructor
        // returned.
        if (setjmp(png_jmpbuf(png_))) Fail();
        png_read_row(png_, row_.data(), nullptr);
    }
    [[noreturn]] void Fail() { Refuse(path_, CannotBeReadAs("PNG", read_.why[0] ? read_.why : "damaged")); }
    // libpng does not allow its error callback to return, hence the jump. The text is copied into
    // read_ first, where Fail finds it.
    static void Error(png_structp png, png_const_charp message)
    {
        auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
        std::snprintf(r->why, sizeof r->why, "%s", message);
        png_longjmp(png, 1);
    }
    static void Warning(png_structp, png_const_charp) {}
    static void Read(png_structp png, png_bytep out, png_size_t n)
    {
        auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
        // Written as a subtraction so that a huge n cannot overflow. With 100 bytes and at = 90, a
        // request for 12 exceeds the 10 left and ends in Error instead of a short read.
        if (n > r->bytes.size() - r->at) png_error(png, "the file ends too soon");
        std::memcpy(out, r->bytes.data() + r->at, n);
        r->at += n;
    }

    // Freed with the object, and also when the constructor refuses the picture.
    struct Handles {
        png_structp png = nullptr;
        png_infop info = nullptr;
        Handles() = default;
        Handles(const Handles&) = delete;
        Handles& operator=(const Handles&) = delete;
        ~Handles()
        {
            if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        }
    };
    std::string path_;
    int bg_[3];
    PngRead read_;
    // Declared after read_ and so destroyed before it: libpng's pointers to read_ hold until
    // libpng is gone. png_ and info_ below are mere copies and own nothing.
    Handles h_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int channels_ = 3, passes_ = 1, y_ = 0, orientation_ = 1;
    std::vector<uint8_t> row_, whole_;
    std::vector<png_bytep> rowPointers_;
};

// --- JPEG -------------------------------------------------------------------------------------

struct JpegErrors {
    // Must stay the first member: libjpeg knows only this part, and the callbacks cast its address
    // back to the whole JpegErrors.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    jpeg_progress_mgr progress;
    char why[JMSG_LENGTH_MAX] = "";
};

// Replaces libjpeg's default handler, which would end the process. The message is formatted before
// the jump, while the error's parameters are still at hand.
void JpegExit(j_common_ptr c)
{
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    c->err->format_message(c, e->why);
    std::longjmp(e->jump, 1);
}

// Warnings (a file cut short, a damaged stretch of data) go on, as in the player; a progressive
// picture of more than 500 scans is refused, as TurboJPEG's decoder does.
void JpegProgress(j_common_ptr c)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > 500) {
        auto* e = reinterpret_cast<JpegErrors*>(c->err);
        std::snprintf(e->why, sizeof e->why, "more than 500 scans");
        // For a picture of several scans jpeg_start_decompress reads them all, so this refusal
        // comes out of JpegSource's constructor, not out of a later Next.
        std::longjmp(e->jump, 1);
    }
}

class JpegSource final : public RowSource {
public:
    JpegSource(const std::string& bytes, int eighths, int64_t budget, const std::string& path) : path_(path)
    {
        // Fills in the whole error manager, so the overrides must follow it, and all of this must
        // precede jpeg_create_decompress, which can already report an error.
        d_.err = jpeg_std_error(&e_.mgr);
        e_.mgr.error_exit = JpegExit;
        e_.mgr.output_message = [](j_common_ptr) {};
        if (setjmp(e_.jump)) Fail();
        // Clears nearly the whole struct apart from err, so the progress monitor can only be
        // attached afterwards.
        jpeg_create_decompress(&d_);
        dec_.d = &d_;
        e_.progress.progress_monitor = JpegProgress;
        d_.progress = &e_.progress;
        // libjpeg reads straight from the caller's string, which must therefore outlive this
        // source.
        jpeg_mem_src(&d_, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
        jpeg_read_header(&d_, TRUE);
        // Such a file is buffered as coefficients at full size, however small eighths is. A 4000 ×
        // 3000 picture with chroma halved both ways has 500 × 376 luma blocks (375 rounded up to
        // an even number) and twice 250 × 188 chroma blocks: 282,000 blocks of 128 bytes, about 36
        // million bytes.
        if (d_.progressive_mode || d_.comps_in_scan < d_.num_components) {
            auto roundUp = [](int64_t n, int64_t m) { return m > 0 ? (n + m - 1) / m * m : n; };
            int64_t whole = 0;
            for (int c = 0; c < d_.num_components; ++c) {
                const jpeg_component_info& comp = d_.comp_info[c];
                whole += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
                         roundUp(comp.height_in_blocks, comp.v_samp_factor) * int64_t(sizeof(JBLOCK));
            }
            if (whole > budget) TooLarge(path_, d_.image_width, d_.image_height, whole, budget);
        }
        // libjpeg turns YCCK into CMYK but not CMYK into RGB, so both come out as CMYK and Next
        // does the last step.
        cmyk_ = d_.jpeg_color_space == JCS_CMYK || d_.jpeg_color_space == JCS_YCCK;
        d_.out_color_space = cmyk_ ? JCS_CMYK : JCS_RGB;
        d_.scale_num = unsigned(std::clamp(eighths, 1, 8));
        d_.scale_denom = 8;
        jpeg_start_decompress(&d_);
        // The decoder's own figures, rounded up: a width of 4001 at 2 eighths gives 1001.
        width_ = int(d_.output_width);
        height_ = int(d_.output_height);
        if (cmyk_) row_.resize(size_t(width_) * 4);
    }
    void Next(uint8_t* rgb) override
    {
        target_ = cmyk_ ? row_.data() : rgb;
        ReadRow();
        if (!cmyk_) return;
        // Adobe's inverted CMYK, as cameras and editors write it.
        const uint8_t* s = row_.data();
        // In inverted inks 255 means no ink, so a channel is its ink value dimmed by black: 200
        // with a black value of 128 gives 25600 / 255 = 100.
        for (int x = 0; x < width_; ++x, s += 4, rgb += 3)
            for (int k = 0; k < 3; ++k) rgb[k] = uint8_t(s[k] * s[3] / 255);
    }

private:
    void ReadRow()
    {
        if (setjmp(e_.jump)) Fail();
        // When no row comes, the row is made black, so the caller never sees stale memory. Zeros
        // mean black in inverted CMYK too.
        if (jpeg_read_scanlines(&d_, &target_, 1) != 1)
            std::memset(target_, 0, cmyk_ ? row_.size() : size_t(width_) * 3);
    }
    [[noreturn]] void Fail()
    {
        Refuse(path_, PackSay(QT_TRANSLATE_NOOP("package", "is not a JPEG that can be decoded: %1"), e_.why));
    }
    struct Destroy {
        jpeg_decompress_struct* d = nullptr;
        Destroy() = default;
        Destroy(const Destroy&) = delete;
        Destroy& operator=(const Destroy&) = delete;
        ~Destroy()
        {
            if (d) jpeg_destroy_decompress(d);
        }
    };
    std::string path_;
    JpegErrors e_{};
    jpeg_decompress_struct d_{};
    Destroy dec_;  // after d_: destroyed before it, also when the constructor refuses the picture
    bool cmyk_ = false;
    JSAMPROW target_ = nullptr;
    std::vector<uint8_t> row_;
};

// --- QImage -----------------------------------------------------------------------------------

class ImageSource final : public RowSource {
public:
    ImageSource(QImage image, uint32_t background)
        : bg_{int(background & 255), int((background >> 8) & 255), int((background >> 16) & 255)}
    {
        // Asked before the image is moved away below; it also fixes which of the two pixel layouts
        // Next reads.
        alpha_ = image.hasAlphaChannel();
        // Formats Qt converts a row at a time below; others (16-bit, float) are converted whole once.
        const QImage::Format want = alpha_ ? QImage::Format_ARGB32 : QImage::Format_RGB888;
        // ARGB32 is not premultiplied, as Over needs it: premultiplied colours would be multiplied
        // by alpha twice and turn out too dark.
        image_ = image.format() == want ? std::move(image) : image.convertToFormat(want);
        width_ = image_.width();
        height_ = image_.height();
    }
    void Next(uint8_t* rgb) override
    {
        const uint8_t* line = image_.constScanLine(y_++);
        if (!alpha_) {
            // Copies only the pixels, since QImage pads its lines to 4 bytes: 5 pixels use 15 of
            // 16 bytes.
            std::memcpy(rgb, line, size_t(width_) * 3);
            return;
        }
        const QRgb* s = reinterpret_cast<const QRgb*>(line);
        for (int x = 0; x < width_; ++x, rgb += 3) {
            const int a = qAlpha(s[x]);
            rgb[0] = Over(qRed(s[x]), a, bg_[0]);
            rgb[1] = Over(qGreen(s[x]), a, bg_[1]);
            rgb[2] = Over(qBlue(s[x]), a, bg_[2]);
        }
    }

private:
    QImage image_;
    int bg_[3];
    bool alpha_ = false;
    int y_ = 0;
};

// --- Encoding ---------------------------------------------------------------------------------

// Output pixel x averages the source pixels [x·W/w, (x+1)·W/w), the ones cut by an edge by the
// part they cover.
struct Span {
    // The first source pixel; weights[i] belongs to pixel first + i, and the weights of a span add
    // up to 1 apart from rounding.
    int first = 0;
    std::vector<float> weights;
};

// From 5 pixels to 2 the step is 2.5: the first span starts at 0 with weights 0.4, 0.4, 0.2, the
// second at 2 with 0.2, 0.4, 0.4, so pixel 2 is shared by halves. Needs to to be at least 1.
std::vector<Span> Spans(int from, int to)
{
    std::vector<Span> spans(static_cast<size_t>(to));
    const double step = double(from) / to;
    for (int x = 0; x < to; ++x) {
        // The last span ends exactly at from, so rounding in the product cannot drop part of the
        // last pixel.
        const double a = x * step, b = x + 1 == to ? double(from) : (x + 1) * step;
        Span& s = spans[size_t(x)];
        s.first = int(a);
        for (int i = s.first; i < from && i < b; ++i)
            s.weights.push_back(float((std::min(b, double(i + 1)) - std::max(a, double(i))) / step));
    }
    return spans;
}

struct EncodeState {
    jpeg_compress_struct c{};
    JpegErrors e{};
    // jpeg_mem_dest allocates this buffer with malloc and leaves it to the caller to free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Set only after jpeg_create_compress has returned, because an error inside it already leads
    // to the destructor.
    bool created = false;
    ~EncodeState()
    {
        if (created) jpeg_destroy_compress(&c);
        std::free(out);
    }
};

}  // namespace

bool PngSize(std::string_view bytes, int64_t& width, int64_t& height)
{
    // 24 bytes reach just to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk
    // name, then width and height with 4 each.
    if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8) ||
        bytes.substr(12, 4) != "IHDR")
        return false;
    // Big-endian: the bytes 00 00 0F A0 give 4000. The cast to uint8_t comes first because a
    // signed char from 0x80 up would spread its sign over the upper bits.
    auto u32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    width = u32(16);
    height = u32(20);
    return width > 0 && height > 0;
}

// Rows are read from bytes later, so the string must live as long as the returned source.
// orientation is written only when the picture was accepted.
std::unique_ptr<RowSource> PngRows(const std::string& bytes, uint32_t background, int64_t budget,
                                   const std::string& path, int* orientation)
{
    auto source = std::make_unique<PngSource>(bytes, background, budget, path);
    if (orientation) *orientation = source->Orientation();
    return source;
}

std::unique_ptr<RowSource> JpegRows(const std::string& bytes, int eighths, int64_t budget, const std::string& path)
{
    return std::make_unique<JpegSource>(bytes, eighths, budget, path);
}

std::unique_ptr<RowSource> ImageRows(QImage image, uint32_t background, const std::string&)
{
    return std::make_unique<ImageSource>(std::move(image), background);
}

QImage DrainRows(RowSource& source, int64_t budget, const std::string& path)
{
    const int64_t needed = int64_t(source.Width()) * source.Height() * 3;
    if (needed > budget) TooLarge(path, source.Width(), source.Height(), needed, budget);
    QImage image(source.Width(), source.Height(), QImage::Format_RGB888);
    // QImage reports memory it could not get as a null image, not as an exception.
    if (image.isNull()) TooLarge(path, source.Width(), source.Height(), needed, budget);
    for (int y = 0; y < image.height(); ++y) source.Next(image.scanLine(y));
    return image;
}

void FitPixels(int64_t width, int64_t height, int64_t maxPixels, int& outWidth, int& outHeight)
{
    outWidth = int(width);
    outHeight = int(height);
    // A limit of zero or less means no limit.
    if (maxPixels <= 0 || width * height <= maxPixels) return;
    const double f = std::sqrt(double(maxPixels) / (double(width) * double(height)));
    // One factor for both sides keeps the shape. 5000 × 3000 with a limit of 1,000,000 gives f =
    // 0.2582 and, cut down to whole pixels, 1290 × 774 = 998,460. The lower bound keeps a very
    // thin picture from losing a side altogether.
    outWidth = int(std::clamp<int64_t>(int64_t(double(width) * f), 1, width));
    outHeight = int(std::clamp<int64_t>(int64_t(double(height) * f), 1, height));
    // Rounding may leave one row too many.
    while (int64_t(outWidth) * outHeight > maxPixels && outHeight > 1) --outHeight;
}

// The sink gets the same buffer each time and must use or copy the row before it returns. width
// and height must be at least 1.
void ShrinkRows(RowSource& source, int width, int height, const std::function<void(uint8_t* rgb)>& sink)
{
    const int W = source.Width(), H = source.Height();
    std::vector<uint8_t> in(size_t(W) * 3), out(size_t(width) * 3);
    // Without a change of size the rows pass through untouched, with no rounding.
    if (width == W && height == H) {
        for (int y = 0; y < H; ++y) {
            source.Next(in.data());
            sink(in.data());
        }
        return;
    }
    const std::vector<Span> spans = Spans(W, width);
    // across is the current row shrunk sideways; acc sums such rows, each weighted by the height
    // it contributes. Both stay float so that rounding happens once, on output.
    std::vector<float> across(out.size()), acc(out.size(), 0.f);
    const double step = double(H) / height;
    int y = 0;
    double boundary = step, weight = 0;
    for (int r = 0; r < H && y < height; ++r) {
        source.Next(in.data());
        for (int x = 0; x < width; ++x) {
            const Span& s = spans[size_t(x)];
            float sum[3] = {0, 0, 0};
            const uint8_t* p = in.data() + size_t(s.first) * 3;
            for (float w : s.weights) {
                sum[0] += w * p[0];
                sum[1] += w * p[1];
                sum[2] += w * p[2];
                p += 3;
            }
            for (int k = 0; k < 3; ++k) across[size_t(x) * 3 + k] = sum[k];
        }
        // This row covers [r, r + 1): the part up to the boundary belongs to output row y.
        double at = r;
        // From 5 rows to 2 the boundary is first 2.5: rows 0 and 1 count fully and row 2 by half,
        // then output row 0 is sent. The loop goes round again with the other half of row 2, which
        // opens output row 1 and is completed by rows 3 and 4.
        while (at < r + 1 && y < height) {
            const double end = std::min(double(r + 1), boundary);
            const float part = float(end - at);
            for (size_t i = 0; i < acc.size(); ++i) acc[i] += part * across[i];
            weight += part;
            at = end;
            // The tolerance accepts a boundary missed only by rounding; otherwise a sliver of the
            // next row would be mixed in. After the last source row the output row is sent in any
            // case.
            if (at < boundary - 1e-9 && r + 1 < H) break;
            // Divides by the height really summed up, not by step, so small errors in the parts do
            // not change the brightness.
            const float scale = weight > 0 ? float(1.0 / weight) : 0.f;
            for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(std::clamp(int(acc[i] * scale + 0.5f), 0, 255));
            sink(out.data());
            std::fill(acc.begin(), acc.end(), 0.f);
            weight = 0;
            ++y;
            boundary = y + 1 == height ? double(H) : (y + 1) * step;
        }
    }
    // Rounding never leaves a row out, but every row must be given.
    for (; y < height; ++y) sink(out.data());
}

QImage ShrunkImage(RowSource& source, int width, int height)
{
    // A null image is returned, with no row read from source, when its memory cannot be had.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB888);
    if (image.isNull()) return image;
    int y = 0;
    ShrinkRows(source, image.width(), image.height(),
               [&](uint8_t* rgb) { std::memcpy(image.scanLine(y++), rgb, size_t(image.width()) * 3); });
    return image;
}

std::string EncodeRows(RowSource& source, int width, int height, int quality, int subsampling, const std::string& path)
{
    const int W = source.Width(), H = source.Height();
    // Sizes are held between 1 and the source's own: this never enlarges a picture.
    width = std::clamp(width, 1, std::max(1, W));
    height = std::clamp(height, 1, std::max(1, H));

    EncodeState st;
    st.c.err = jpeg_std_error(&st.e.mgr);
    st.e.mgr.error_exit = JpegExit;
    st.e.mgr.output_message = [](j_common_ptr) {};
    if (setjmp(st.e.jump))
        Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "cannot be encoded as JPEG: %1"), st.e.why));
    jpeg_create_compress(&st.c);
    st.created = true;
    jpeg_mem_dest(&st.c, &st.out, &st.size);
    st.c.image_width = JDIMENSION(width);
    st.c.image_height = JDIMENSION(height);
    st.c.input_components = 3;
    st.c.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set before; it also resets quality and sampling, so
    // the choices below must come after it.
    jpeg_set_defaults(&st.c);
    jpeg_set_quality(&st.c, quality, TRUE);
    // The rows stay RGB even here; libjpeg works out the grey values itself.
    if (subsampling == TJSAMP_GRAY) {
        jpeg_set_colorspace(&st.c, JCS_GRAYSCALE);
    } else {
        static const int kFactors[][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 1}, {1, 2}, {4, 1}};  // TJSAMP_* order
        // An unknown value falls back to full colour resolution. The factors are those of luma
        // against 1 × 1 for chroma: {2, 2} stores the colours of a 4000 × 3000 picture at 2000 ×
        // 1500.
        const int k = subsampling >= 0 && subsampling < 6 ? subsampling : TJSAMP_444;
        st.c.comp_info[0].h_samp_factor = kFactors[k][0];
        st.c.comp_info[0].v_samp_factor = kFactors[k][1];
        for (int c = 1; c < 3; ++c) st.c.comp_info[c].h_samp_factor = st.c.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&st.c, TRUE);
    // ShrinkRows delivers exactly height rows, the number promised in image_height;
    // jpeg_finish_compress treats fewer as an error.
    ShrinkRows(source, width, height, [&](uint8_t* rgb) { jpeg_write_scanlines(&st.c, &rgb, 1); });
    jpeg_finish_compress(&st.c);
    // out and size are final only after jpeg_finish_compress. The string takes a copy, and
    // EncodeState frees the buffer.
    return std::string(reinterpret_cast<const char*>(st.out), size_t(st.size));
}

}  // namespace starsail
