// Picture access and decoding, extraction, export and the removal of the extraction directory,
// over saver files made by the writer and over pictures broken on purpose.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <QBuffer>
#include <QColor>
#include <QImage>

#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Files.h"
#include "platform/RunError.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Quadrants: top left red, top right green, bottom left blue, bottom right white.
Colour Quadrant(int x, int y, int w, int h)
{
    // The halves use integer division, so for an odd size the extra column or row belongs to the
    // right or bottom: with w = 33 the split is at 16, leaving 16 columns on the left and 17 on
    // the right. Tests sample near the corners, well away from this line.
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? Rgb(0, 255, 0) : Rgb(255, 0, 0);
    return right ? Rgb(255, 255, 255) : Rgb(0, 0, 255);
}

// restart: TurboJPEG's interval from the environment ("1": after every MCU row, "5B": every 5 MCUs).
std::string MakeJpeg(int w, int h, int subsampling = TJSAMP_444, int quality = 95, const char* restart = nullptr)
{
    // A grey picture takes the red channel for all three components, so the red and white
    // quadrants become 255 and the green and blue ones 0. Equal components pass through the
    // conversion to luma unchanged, which lets a test predict the decoded grey value.
    const bool grey = subsampling == TJSAMP_GRAY;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = Quadrant(x, y, w, h);
            uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(RedOf(c));
            p[1] = uint8_t(grey ? RedOf(c) : GreenOf(c));
            p[2] = uint8_t(grey ? RedOf(c) : BlueOf(c));
        }
    return test::EncodeJpeg(pixels, w, h, TJPF_RGB, subsampling, quality, restart);
}

// A picture with detail in every channel, so that chroma differs from row to row.
std::string DetailedJpeg(int w, int h, int subsampling, const char* restart)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
            // The sums are meant to wrap: the cast keeps them modulo 256, also where y * 11 - x is
            // negative. At x = 5, y = 0 the last channel is -5, stored as 251. This gives sharp
            // jumps between neighbouring pixels, so a row that is misplaced or mixed wrongly shows
            // up in a byte comparison.
            p[0] = uint8_t(x * 7 + y * 3);
            p[1] = uint8_t((x ^ y) * 5);
            p[2] = uint8_t(y * 11 - x);
        }
    return test::EncodeJpeg(pixels, w, h, TJPF_RGB, subsampling, 85, restart);
}

// Every pixel has the same four values, so a comparison with another decoder can look at one point
// without caring about chroma sampling or block edges. CMYK needs four bytes per pixel, hence the
// step of 4 and the larger buffer.
std::string MakeCmykJpeg(int w, int h)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 200;
        pixels[i + 1] = 100;
        pixels[i + 2] = 50;
        pixels[i + 3] = 220;
    }
    return test::EncodeJpeg(pixels, w, h, TJPF_CMYK, TJSAMP_444, 95, nullptr);
}

// Width and height stored in the first SOF marker.
std::string SaveImage(const QImage& image, const char* format)
{
    // The image is encoded in memory, with no file involved. A format that cannot be saved is
    // recorded as a test failure, but the function still returns what was written so far. The
    // conversion to std::string goes by length, so zero bytes inside the picture survive.
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buf, format));
    return data.toStdString();
}

// A 2 x 2 GIF with two frames: the first is red over blue, the second all green. Every frame's
// codes stay 3 bits wide because a clear code follows each pair of pixels.
std::string TwoFrameGif()
{
    std::string g = "GIF89a";
    // The length is passed explicitly because the literal contains zero bytes, at which a plain C
    // string would end. The same holds for the colour table and for each image descriptor below.
    g += std::string("\x02\x00\x02\x00\xF1\x00\x00", 7);                       // 2 x 2, global table of 4 colours
    g += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00", 12);  // red, green, blue, black
    // Appends one full-size frame. With a minimum code size of 2, codes 0 to 3 are colours, 4
    // clears the table and 5 ends the data. For the pixels 0, 0, 2, 2 the code list becomes 4, 0,
    // 0, 4, 2, 2, 5.
    auto frame = [&](std::initializer_list<int> pixels) {
        g += std::string("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
        std::vector<int> codes{4};
        int n = 0;
        for (int p : pixels) {
            // Without this second clear, the decoder's table would reach code 7 after the third
            // pixel and the next code would have to be 4 bits wide. Clearing after two pixels
            // keeps the fixed step of 3 bits below correct.
            if (n++ == 2) codes.push_back(4);
            codes.push_back(p);
        }
        codes.push_back(5);
        std::string data;
        uint32_t acc = 0;
        int bits = 0;
        for (int c : codes) {
            // Codes are packed from the lowest bit upwards, as GIF requires. The seven codes of
            // the first frame take 21 bits: two whole bytes leave the loop as 0x04 and 0x28, and
            // the remaining five bits become 0x15 in the flush after it.
            acc |= uint32_t(c) << bits;
            bits += 3;
            while (bits >= 8) {
                data += char(acc & 255);
                acc >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0) data += char(acc & 255);
        g += char(2);  // minimum code size
        // A data block's length is a single byte, so this form holds for at most 255 bytes of
        // codes; four pixels need 3. The zero byte appended after the data ends the chain of
        // blocks, and without it a reader would take the next frame for more data.
        g += char(data.size());
        g += data;
        g += char(0);
    };
    frame({0, 0, 2, 2});
    frame({1, 1, 1, 1});
    g += char(0x3B);
    return g;
}

// Makes an entry from bytes in memory together with its tag. The linked picture in the ExportSaver
// test fills the first field with a path instead and leaves the bytes and the tag empty.
PackFile Bytes(const std::string& tag, const std::string& bytes) { return PackFile{"", bytes, tag}; }

// Pseudo-random bytes that depend only on the length and the seed, so a test can call it again
// with the same arguments to get the expected content instead of keeping a copy. The top byte of
// each step is used because the low bits of such a generator repeat after short periods.
std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    uint32_t v = uint32_t(seed) * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1664525u + 1013904223u;
        s[i] = char(v >> 24);
    }
    return s;
}

// A saver file written by the writer, read into a fresh context whose directories are private.
struct Saver {
    // Declared first so that it is destroyed last: the context goes away while its directories
    // still exist.
    TempDir dir;
    std::unique_ptr<SaverContext> ctx = std::make_unique<SaverContext>(true);
    std::string path;

    explicit Saver(const PackSpec& pack, const std::map<int64_t, std::string>& raw = {})
    {
        // The caller's pack is copied, then single records are replaced by number. This is how
        // tests store a damaged size or offset in a file that the writer has otherwise laid out
        // correctly.
        PackSpec s = pack;
        for (const auto& [n, text] : raw) s.rawRecords[n] = TextRecord(text);
        path = dir.path + "Sea.scr";
        WriteSaverFile(s, path);
        ctx->start.OwnPath = path;
        ctx->start.SystemDir = dir.path + "system/";
        ctx->start.WorkDir = dir.path + "work/";
        fs::create_directories(ctx->start.SystemDir);
        fs::create_directories(ctx->start.WorkDir);
        // ReadShowPackage gets nothing but the context, so the paths above must be set first. The
        // check is a non-fatal one because the fatal gtest assertions return from the function and
        // cannot be used in a constructor; a test therefore goes on with a context that failed to
        // load.
        auto failure = ReadShowPackage(*ctx);
        EXPECT_FALSE(failure.has_value()) << (failure ? failure->what() : "");
    }
    SaverSettings& settings() { return ctx->settings; }
};

PackPicture Picture(const std::string& tag, const std::string& bytes)
{
    PackPicture p;
    p.file = Bytes(tag, bytes);
    return p;
}

// Background JPG, pictures BMP and JPG, one MP3; tags in the letter case given.
PackSpec FourEntries(const std::string& bgTag, const std::string& bmpTag, const std::string& jpgTag,
                     const std::string& mp3Tag, size_t musicSize = 3000)
{
    // The entries are numbered in this order, and tests rely on it: 0 is the background, 1 the
    // BMP, 2 the JPEG and 3 the music. The two JPEGs differ in size, 32 x 24 and 40 x 30, so that
    // one stored in place of the other would be noticed.
    PackSpec pack;
    pack.backgroundMode = "3";
    pack.background = Bytes(bgTag, MakeJpeg(32, 24));
    QImage bmp(8, 8, QImage::Format_RGB32);
    bmp.fill(QColor(1, 2, 3));
    pack.pictures.push_back(Picture(bmpTag, SaveImage(bmp, "BMP")));
    pack.pictures.push_back(Picture(jpgTag, MakeJpeg(40, 30)));
    pack.music.push_back(Bytes(mp3Tag, Pattern(musicSize, 3)));
    return pack;
}

// Works for buffers of 24 bits per pixel, whose bytes lie in the order blue, green, red. The row
// is counted from the top of the picture, whatever the order of rows in memory, so tests can use
// picture coordinates.
Colour PixelOf(const PixelBuffer& b, int x, int y)
{
    const uint8_t* p = b.RowFromTop(y) + 3 * x;
    return Rgb(p[2], p[1], p[0]);
}

// The tolerance applies to each channel separately and includes its limit. JPEG is lossy, so
// decoded colours are compared this way; exact comparison is kept for places where both sides come
// from the same decoding steps or nothing was decoded.
bool Near(Colour a, Colour b, int tolerance)
{
    return std::abs(RedOf(a) - RedOf(b)) <= tolerance && std::abs(GreenOf(a) - GreenOf(b)) <= tolerance &&
           std::abs(BlueOf(a) - BlueOf(b)) <= tolerance;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// A tag names its kind in any case and only as three characters; JPEG and GIF entries are read
// where they lie, everything else opened by name is extracted first.
TEST(PictureKind, FromTheTagInAnyCase)
{
    // The tags JPGX and JP are there to catch a comparison by prefix, from either side. BMP shows
    // that the two questions are separate: it is a known picture kind and yet not read in place.
    const struct {
        const char* tag;
        PictureKind kind;
        bool readInPlace;
    } cases[] = {
        {"JPG", PictureKind::Jpeg, true},  {"jpg", PictureKind::Jpeg, true},   {"Gif", PictureKind::Gif, true},
        {"bMp", PictureKind::Bmp, false},  {"MP3", PictureKind::Other, false}, {"JPGX", PictureKind::Other, false},
        {"JP", PictureKind::Other, false}, {"", PictureKind::Other, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictureKindOfTag(c.tag), c.kind) << c.tag;
        EXPECT_EQ(ReadInPlace(PictureKindOfTag(c.tag)), c.readInPlace) << c.tag;
    }
}

TEST(DecodeJpegBuffer, SizeRulesAndPadding)
{
    // Target sizes round up and a row is padded to a multiple of 4 bytes. For 641 x 481 at scale 2
    // the width is 321, which needs 963 bytes and gets 964; at scale 8 it is 81 wide, 243 bytes
    // padded to 244.
    struct Case {
        int w, h, scale, tw, th, stride;
    } cases[] = {
        {640, 480, 1, 640, 480, 1920}, {640, 480, 8, 80, 60, 240}, {641, 481, 2, 321, 241, 964},
        {641, 481, 4, 161, 121, 484},  {641, 481, 8, 81, 61, 244}, {33, 17, 1, 33, 17, 100},
    };
    for (const Case& c : cases) {
        SaverContext ctx(true);
        const std::string jpeg = MakeJpeg(c.w, c.h);
        PixelBuffer* b =
            DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(jpeg.data()), int64_t(jpeg.size()), c.scale);
        ASSERT_NE(b, nullptr) << c.w << "x" << c.h << "/" << c.scale;
        // The result points at the context's own buffer, so the caller does not own it, and
        // another decode with the same context writes to the same place. Whoever needs the pixels
        // longer has to copy them, as later tests do.
        EXPECT_EQ(b, &ctx.decode.DecodedJpeg);
        EXPECT_EQ(b->Width(), c.tw);
        EXPECT_EQ(b->Height(), c.th);
        EXPECT_EQ(b->Stride(), c.stride);
        EXPECT_EQ(b->header.bitCount, 24);
        EXPECT_EQ(b->header.imageSize, c.stride * c.th);
        // FullWidth and FullHeight keep the size before scaling: 640 x 480 at scale 8 gives a
        // buffer of 80 x 60 but still reports 640 x 480 here.
        EXPECT_EQ(ctx.decode.FullWidth, c.w);
        EXPECT_EQ(ctx.decode.FullHeight, c.h);
        // Upright: the quadrants are where the picture has them.
        EXPECT_TRUE(Near(PixelOf(*b, 1, 1), Rgb(255, 0, 0), 12));
        EXPECT_TRUE(Near(PixelOf(*b, c.tw - 2, 1), Rgb(0, 255, 0), 12));
        EXPECT_TRUE(Near(PixelOf(*b, 1, c.th - 2), Rgb(0, 0, 255), 12));
        EXPECT_TRUE(Near(PixelOf(*b, c.tw - 2, c.th - 2), Rgb(255, 255, 255), 12));
    }
    // A context that has not decoded anything reports an image size of 0. After the decode it is
    // the padded row times the height, 1920 * 480 = 921600.
    SaverContext ctx(true);
    EXPECT_EQ(ctx.decode.DecodedJpeg.header.imageSize, 0);
    const std::string jpeg = MakeJpeg(640, 480);
    DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(jpeg.data()), int64_t(jpeg.size()), 1);
    EXPECT_EQ(ctx.decode.DecodedJpeg.header.imageSize, 921600);
}

// A camera's EXIF orientation turns the picture upright: in the decoder, at every DCT scale, and in
// the system picture loader that the preview uses. The corners name the stored quadrant that
// lands there (stored: top left red, top right green, bottom left blue, bottom right white).
TEST(DecodeJpegBuffer, ExifOrientationTurnsThePictureUpright)
{
    const Colour R = Rgb(255, 0, 0), G = Rgb(0, 255, 0), B = Rgb(0, 0, 255), W = Rgb(255, 255, 255);
    // Three corners are enough to tell the orientations apart, since the four quadrants have
    // different colours. For orientation 6, a quarter turn clockwise, the stored bottom left lands
    // top left, the stored top left goes top right, and the stored bottom right ends up bottom
    // left: blue, red, white.
    struct Case {
        int orientation;
        Colour topLeft, topRight, bottomLeft;
    } cases[] = {
        {1, R, G, B}, {2, G, R, W}, {3, W, B, G}, {4, B, W, R},  // as stored, mirrored, half a turn, upside down
        {5, R, B, G}, {6, B, R, W}, {7, W, G, B}, {8, G, W, R},  // transposed, quarter turn clockwise, …
        {0, R, G, B}, {9, R, G, B},                              // out of range: as stored
    };
    // The picture is not square, so an orientation that swaps the sides also shows in the reported
    // size. Both sides divide by 4 without a remainder, which allows plain division in the size
    // checks below.
    const std::string stored = MakeJpeg(64, 32);
    for (const Case& c : cases)
        for (bool bigEndian : {false, true})
            for (int scale : {1, 4}) {
                SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (bigEndian ? " MM" : " II") + " scale " +
                             std::to_string(scale));
                const std::string jpeg = test::WithExif(stored, test::ExifSegment(c.orientation, {}, bigEndian));
                SaverContext ctx(true);
                int seenW = 0, seenH = 0;
                // The fixed scale passed here is 1, but the chooser's answer is the one that
                // counts. It is asked with the size of the upright picture: 32 x 64 for
                // orientations 5 to 8, which at scale 4 gives a buffer of 8 x 16.
                const PixelBuffer* b = DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(jpeg.data()),
                                                        int64_t(jpeg.size()), 1, [&](int w, int h) {
                                                            seenW = w, seenH = h;
                                                            return scale;
                                                        });
                ASSERT_NE(b, nullptr);
                const bool quarter = c.orientation >= 5 && c.orientation <= 8;
                EXPECT_EQ(seenW, quarter ? 32 : 64);
                EXPECT_EQ(seenH, quarter ? 64 : 32);
                EXPECT_EQ(ctx.decode.FullWidth, seenW);
                EXPECT_EQ(ctx.decode.FullHeight, seenH);
                EXPECT_EQ(b->Width(), seenW / scale);
                EXPECT_EQ(b->Height(), seenH / scale);
                // Turning changes the row length, so the header has to be worked out again from
                // the turned size: 32 pixels wide means a stride of 96, where the stored width of
                // 64 would give 192.
                EXPECT_EQ(b->header.imageSize, b->Stride() * b->Height());
                const int w = b->Width(), h = b->Height();
                EXPECT_TRUE(Near(PixelOf(*b, 1, 1), c.topLeft, 12));
                EXPECT_TRUE(Near(PixelOf(*b, w - 2, 1), c.topRight, 12));
                EXPECT_TRUE(Near(PixelOf(*b, 1, h - 2), c.bottomLeft, 12));

                // The system loader is given the same bytes and no scale, so its picture has the
                // full upright size. Its sample points are therefore taken from seenW and seenH
                // and not from the scaled buffer.
                const std::optional<QImage> object = LoadPictureBytes(jpeg);
                ASSERT_TRUE(object.has_value());
                EXPECT_EQ(object->size(), QSize(seenW, seenH));
                auto at = [&](int x, int y) {
                    const QRgb p = object->pixel(x, y);
                    return Rgb(qRed(p), qGreen(p), qBlue(p));
                };
                EXPECT_TRUE(Near(at(1, 1), c.topLeft, 12));
                EXPECT_TRUE(Near(at(seenW - 2, 1), c.topRight, 12));
                EXPECT_TRUE(Near(at(1, seenH - 2), c.bottomLeft, 12));
            }
}

// The scales with a real reduction are 2, 4 and 8. Asked for 3, the decoder neither fails nor
// gives 22 x 16: it returns a buffer of the full 64 x 48 with no picture in it. The colour can be
// compared exactly because no JPEG data contributes to it.
TEST(DecodeJpegBuffer, OtherScaleKeepsSizeAndStaysBlack)
{
    SaverContext ctx(true);
    const std::string jpeg = MakeJpeg(64, 48);
    PixelBuffer* b = DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(jpeg.data()), int64_t(jpeg.size()), 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 64);
    EXPECT_EQ(b->Height(), 48);
    EXPECT_EQ(PixelOf(*b, 1, 1), Rgb(0, 0, 0));
}

TEST(DecodeJpegBuffer, GreyAndCmykBecomeRgb)
{
    SaverContext ctx(true);
    const std::string grey = MakeJpeg(32, 32, TJSAMP_GRAY);
    ASSERT_NE(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(grey.data()), int64_t(grey.size()), 1), nullptr);
    // The three channels must be exactly equal, since a grey JPEG stores one component that is
    // copied to each of them. Only the value itself gets a tolerance, for the loss in compression.
    const Colour c = PixelOf(ctx.decode.DecodedJpeg, 2, 2);
    EXPECT_EQ(RedOf(c), GreenOf(c));
    EXPECT_EQ(GreenOf(c), BlueOf(c));
    EXPECT_NEAR(RedOf(c), 255, 4);  // the grey picture carries the red channel: 255 top left

    // CMYK: the same colours as Qt's own reader shows for that file.
    const std::string cmyk = MakeCmykJpeg(24, 16);
    ASSERT_NE(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(cmyk.data()), int64_t(cmyk.size()), 1), nullptr);
    QImage qt = QImage::fromData(QByteArray(cmyk.data(), qsizetype(cmyk.size())));
    ASSERT_FALSE(qt.isNull());
    // The picture has one flat colour, so any point would do. The small tolerance leaves room for
    // the two readers rounding the step from CMYK to RGB differently.
    const QColor q = qt.pixelColor(5, 5);
    EXPECT_TRUE(Near(PixelOf(ctx.decode.DecodedJpeg, 5, 5), Rgb(q.red(), q.green(), q.blue()), 3))
        << std::hex << PixelOf(ctx.decode.DecodedJpeg, 5, 5) << " vs " << q.name().toStdString();
}

TEST(DecodeJpegBuffer, BrokenBytesKeepThePreviousPicture)
{
    const std::string good = MakeJpeg(40, 30);
    // The cases fail at different depths: no JPEG marker at all, a start marker with nothing after
    // it, a header that ends too early, and complete headers whose size is impossible. At 3 bytes
    // per pixel, 60000 x 60000 would need 10.8 GB, so that claim must be refused before a buffer
    // is made.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage", "this is not a picture at all"},
        {"soi-only", std::string("\xFF\xD8", 2)},
        {"header-cut-short", good.substr(0, 20)},
        {"claims-60000x60000-in-a-few-bytes", test::WithJpegSize(good, 60000, 60000)},
        {"claims-zero-width", test::WithJpegSize(good, 0, 30)},
    };
    for (const Case& c : cases) {
        SaverContext ctx(true);
        ASSERT_NE(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(good.data()), int64_t(good.size()), 1),
                  nullptr);
        // This has to be a copy: the decode that follows works on the same context, and comparing
        // the buffer with itself would prove nothing. A failed decode must return null and leave
        // every byte of the earlier picture in place.
        const std::vector<uint8_t> before = ctx.decode.DecodedJpeg.bytes;
        EXPECT_EQ(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(c.bytes.data()), int64_t(c.bytes.size()), 1),
                  nullptr)
            << c.name;
        EXPECT_TRUE(ctx.decode.HasDecodedJpeg) << c.name;
        EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 40) << c.name;
        EXPECT_EQ(ctx.decode.DecodedJpeg.bytes, before) << c.name;
    }
    // Half a file still decodes to its full size: what arrived is drawn, the rest stays dark.
    SaverContext ctx(true);
    const std::string big = MakeJpeg(256, 256);
    const std::string half = big.substr(0, big.size() / 2);
    // The header lies in the first half, so the size is known. A baseline JPEG stores its blocks
    // from the top down, which is why a point near the top left corner can be expected to have its
    // colour.
    PixelBuffer* b = DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(half.data()), int64_t(half.size()), 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 256);
    EXPECT_TRUE(Near(PixelOf(*b, 3, 3), Rgb(255, 0, 0), 12));
}

// A progressive picture keeps every coefficient of the whole picture while it decodes, at any
// output scale: a few hundred bytes claiming 16384 x 16384 would cost gigabytes.
TEST(DecodeJpegBuffer, ProgressiveBombsAreRefusedWhileRealProgressivesDecode)
{
    const std::string bomb = test::ProgressiveJpegBomb();
    ASSERT_LT(bomb.size(), 1000u);
    // At an eighth, 16384 pixels a side shrink to 2048, about 12.6 MB of output. A check of the
    // output size alone would let the picture pass, so the refusal has to come from what the
    // decoder itself would need.
    auto eighth = [](int, int) { return 8; };
    SaverContext ctx(true);
    const std::string good = MakeJpeg(40, 30);
    ASSERT_NE(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(good.data()), int64_t(good.size()), 1), nullptr);
    EXPECT_EQ(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(bomb.data()), int64_t(bomb.size()), 1, eighth),
              nullptr);
    EXPECT_TRUE(ctx.decode.HasDecodedJpeg);
    EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 40);
    EXPECT_FALSE(LoadPictureBytes(bomb).has_value());  // the preview's loader

    // Within the budget a progressive claim decodes (its missing scans stay dark), and a real
    // progressive picture shows its colours at every scale.
    const std::string within = test::ProgressiveJpegBomb(3000, 3000);
    PixelBuffer* b =
        DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(within.data()), int64_t(within.size()), 1, eighth);
    ASSERT_NE(b, nullptr);
    // 3000 / 8 = 375: the same kind of file with a smaller claim is accepted, so the refusal above
    // depends on the claimed size and not on the picture being progressive.
    EXPECT_EQ(b->Width(), 375);
    std::vector<uint8_t> pixels(size_t(64) * 48 * 3);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const Colour c = Quadrant(x, y, 64, 48);
            uint8_t* p = &pixels[(size_t(y) * 64 + x) * 3];
            p[0] = uint8_t(RedOf(c)), p[1] = uint8_t(GreenOf(c)), p[2] = uint8_t(BlueOf(c));
        }
    // The pixels are the quadrants that MakeJpeg would draw, but the encoder is called directly
    // because MakeJpeg has no way to pass the progressive flag.
    const std::string progressive =
        test::EncodeJpeg(pixels, 64, 48, TJPF_RGB, TJSAMP_420, 95, nullptr, TJFLAG_PROGRESSIVE);
    for (int scale : {1, 2}) {
        b = DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(progressive.data()), int64_t(progressive.size()),
                             scale);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Width(), 64 / scale);
        EXPECT_TRUE(Near(PixelOf(*b, 2, 2), Rgb(255, 0, 0), 16)) << scale;
        EXPECT_TRUE(Near(PixelOf(*b, b->Width() - 3, b->Height() - 3), Rgb(255, 255, 255), 16)) << scale;
    }
    EXPECT_TRUE(LoadPictureBytes(progressive).has_value());
}

TEST(DecodeJpegBuffer, RestartMarkersDecodeInBandsWithTheSamePixels)
{
    // A picture can be split where restart markers fall on the ends of MCU rows. With 152 MCUs to
    // a row, "76B" puts every second marker on a row end, so bands are expected. 7 does not divide
    // 152, so with "7B" the intervals run across the row ends and the picture is expected to
    // decode whole.
    struct Case {
        const char* name;
        int subsampling;
        const char* restart;
        bool bands;
    } cases[] = {
        {"420-every-row", TJSAMP_420, "1", true},   {"444-every-row", TJSAMP_444, "1", true},
        {"grey-every-row", TJSAMP_GRAY, "1", true}, {"422-every-3-rows", TJSAMP_422, "3", true},
        {"420-half-rows", TJSAMP_420, "76B", true}, {"420-across-rows", TJSAMP_420, "7B", false},
        {"420-none", TJSAMP_420, nullptr, false},
    };
    const int w = 2424, h = 1301;  // 152 MCUs of 16 to a row; the last MCU row is cut short
    for (const Case& c : cases) {
        const std::string jpeg = DetailedJpeg(w, h, c.subsampling, c.restart);
        const auto* bytes = reinterpret_cast<const uint8_t*>(jpeg.data());
        // What matters is whether there is more than one band; the test does not fix how many
        // there are.
        EXPECT_EQ(JpegDecodeBands(bytes, int64_t(jpeg.size())) > 1, c.bands) << c.name;
        // For 4:2:0 at full scale the library's smooth upsampling of chroma also looks at
        // neighbouring rows, so a seam between two bands would show there first. The banded 4:2:0
        // cases are therefore compared at full size and at a quarter, the others at one scale.
        const std::vector<int> scales =
            c.bands && c.subsampling == TJSAMP_420 ? std::vector<int>{1, 4} : std::vector<int>{2};
        for (int scale : scales) {
            const int tw = (w + scale - 1) / scale, th = (h + scale - 1) / scale;
            // The reference is one plain TurboJPEG call with the same layout: blue first, bottom
            // row first, padded rows. Padding takes part in the comparison, so the vector's zeros
            // matter: at scale 4 a row has 606 pixels, 1818 bytes, and 2 bytes of padding.
            std::vector<uint8_t> whole(size_t(RowStride(tw)) * th);
            tjhandle tj = tjInitDecompress();
            ASSERT_EQ(
                tjDecompress2(tj, bytes, jpeg.size(), whole.data(), tw, RowStride(tw), th, TJPF_BGR, TJFLAG_BOTTOMUP),
                0);
            tjDestroy(tj);
            SaverContext ctx(true);
            ASSERT_NE(DecodeJpegBuffer(ctx, bytes, int64_t(jpeg.size()), scale), nullptr);
            EXPECT_TRUE(ctx.decode.DecodedJpeg.bytes == whole) << c.name << " scale " << scale;
        }
    }
    // Cut short, the markers no longer add up: it decodes whole, without harm.
    const std::string jpeg = DetailedJpeg(w, h, TJSAMP_420, "1");
    const std::string half = jpeg.substr(0, jpeg.size() / 2);
    EXPECT_EQ(JpegDecodeBands(reinterpret_cast<const uint8_t*>(half.data()), int64_t(half.size())), 1);
    SaverContext ctx(true);
    ASSERT_NE(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(half.data()), int64_t(half.size()), 4), nullptr);
    EXPECT_EQ(ctx.decode.DecodedJpeg.Height(), 326);
}

// A JPEG whose second scan names a component the frame does not have: the header reads, the
// decode fails once it reaches that scan.
std::string ProgressiveWithABadScan(int w, int h)
{
    // The picture is a flat 90 and not black, so a test can tell the result of a failed decode,
    // which is black, from the real content.
    std::vector<uint8_t> pixels(size_t(w) * h * 3, 90);
    std::string jpeg = test::EncodeJpeg(pixels, w, h, TJPF_RGB, TJSAMP_420, 90, nullptr, TJFLAG_PROGRESSIVE);
    size_t sos = 0;
    // The increment still runs after the second marker is found, so the marker starts at sos - 1.
    // The loop ends only at a second scan, which progressive encoding provides. From there, two
    // bytes of marker, two of length and one for the component count come before the first
    // selector, at offset 5.
    for (int seen = 0; seen < 2; ++sos)
        if (uint8_t(jpeg[sos]) == 0xFF && uint8_t(jpeg[sos + 1]) == 0xDA) ++seen;
    jpeg[sos - 1 + 5] = char(0x77);  // the scan's first component selector
    return jpeg;
}

// Each JPEG loaded twice: decoded whole and stretched, and streamed into the stretch. The canvas
// is the same byte for byte, whichever of the two paths the picture took.
TEST(LoadShowPicture, StreamedJpegsDrawWhatTheWholeDecodeDraws)
{
    const std::string big = DetailedJpeg(301, 203, TJSAMP_420, nullptr);
    std::vector<uint8_t> rgb(size_t(64) * 48 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    struct Case {
        const char* name;
        std::string bytes;
        int scale;  // what the chooser asks for
        bool streams;
    } cases[] = {
        {"444-odd", DetailedJpeg(101, 67, TJSAMP_444, nullptr), 1, true},
        {"422-odd", DetailedJpeg(77, 53, TJSAMP_422, nullptr), 1, true},
        {"420-odd", DetailedJpeg(99, 65, TJSAMP_420, nullptr), 1, true},
        {"440", DetailedJpeg(64, 61, TJSAMP_440, nullptr), 1, true},
        {"420-restart-every-row", DetailedJpeg(130, 90, TJSAMP_420, "1"), 1, true},
        {"422-restart-every-5-mcus", DetailedJpeg(130, 90, TJSAMP_422, "5B"), 1, true},
        {"420-half-scale", DetailedJpeg(131, 91, TJSAMP_420, nullptr), 2, true},
        {"444-eighth-scale", DetailedJpeg(203, 97, TJSAMP_444, nullptr), 8, true},
        {"grey", DetailedJpeg(83, 41, TJSAMP_GRAY, nullptr), 1, true},
        {"progressive", test::EncodeJpeg(rgb, 64, 48, TJPF_RGB, TJSAMP_420, 90, nullptr, TJFLAG_PROGRESSIVE), 1, true},
        {"progressive-quarter", test::EncodeJpeg(rgb, 64, 48, TJPF_RGB, TJSAMP_444, 90, nullptr, TJFLAG_PROGRESSIVE), 4,
         true},
        {"cut-in-half", big.substr(0, big.size() / 2), 1, true},
        {"bad-scan-goes-black", ProgressiveWithABadScan(64, 48), 1, true},
        {"cmyk", MakeCmykJpeg(24, 16), 1, false},
        {"turned-by-exif", test::WithExif(DetailedJpeg(40, 24, TJSAMP_420, nullptr), test::ExifSegment(6)), 1, false},
        {"no-such-scale", DetailedJpeg(40, 24, TJSAMP_420, nullptr), 3, false},
    };
    // There is no background, so the picture at index i is entry i + 1. The 16 cases are followed
    // by one entry that is no picture at all, number 17, used to ask for the last good picture
    // again.
    PackSpec pack;
    for (const Case& c : cases) pack.pictures.push_back(Picture("JPG", c.bytes));
    pack.pictures.push_back(Picture("JPG", "not a picture"));
    Saver saver(pack);
    SaverContext& ctx = *saver.ctx;
    const std::string broken = std::to_string(std::size(cases) + 1);
    // Somewhere on the canvas, partly off it, shrunk or enlarged by the picture's own size.
    auto place = [](int picW, int picH) { return std::array<int, 4>{-3, 5, picW * 2 / 3 + 9, picH * 3 / 4 + 20}; };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string entry = std::to_string(i + 1);
        // The answer does not depend on the picture's size, so both loads of a case decode at the
        // same scale. The lambda refers to c and must not outlive the loop step.
        const auto chooser = [&](int, int) { return c.scale; };
        // Both canvases start with the same size and back colour. The comparison of whole images
        // then also covers the area around the picture, and a stretch that draws outside its place
        // is noticed.
        Surface whole("whole", 160, 120), streamed("streamed", 160, 120);
        whole.SetBackColor(Rgb(20, 40, 60));
        streamed.SetBackColor(Rgb(20, 40, 60));

        const PicturePixels decoded = LoadShowPicture(ctx, entry, chooser);
        ASSERT_NE(decoded.pixels, nullptr) << c.name;
        EXPECT_FALSE(decoded.streamed);
        // A copy is needed because ReleaseDecodeTarget below empties the context's buffer, while
        // these pixels are compared once more at the end of the step. The release makes the second
        // load start without a decoded picture to fall back on.
        const PixelBuffer last = *decoded.pixels;
        const auto at = place(decoded.width, decoded.height);
        StretchPixels(whole, at[0], at[1], at[2], at[3], last, 0, 0, last.Width(), last.Height());
        ReleaseDecodeTarget(ctx);

        int asked = 0;
        // The fourth argument is what allows streaming. It is called with two sizes: the picture's
        // own, which decides the place on the canvas, and the decoded one, which the rows will
        // have. For the half-scale case the decoded width is 66 for a picture of 131.
        const PicturePixels got = LoadShowPicture(ctx, entry, chooser, [&](int picW, int picH, int dw, int dh) {
            ++asked;
            EXPECT_EQ(picW, decoded.width) << c.name;
            EXPECT_EQ(dw, last.Width()) << c.name;
            const auto p = place(picW, picH);
            return std::make_unique<RowStretch>(streamed, p[0], p[1], p[2], p[3], dw, dh);
        });
        EXPECT_EQ(got.streamed, c.streams) << c.name;
        EXPECT_EQ(asked, c.streams ? 1 : 0) << c.name;
        EXPECT_EQ(got.width, decoded.width) << c.name;
        EXPECT_EQ(got.height, decoded.height) << c.name;
        if (got.streamed) {
            // The last decoded picture is parked: its size, scale and entry, no pixels.
            EXPECT_EQ(got.pixels, nullptr);
            EXPECT_TRUE(ctx.decode.HasDecodedJpeg && ctx.decode.Parked) << c.name;
            EXPECT_TRUE(ctx.decode.DecodedJpeg.bytes.empty()) << c.name;
            EXPECT_EQ(ctx.decode.SourceEntry, int32_t(i + 1)) << c.name;
            EXPECT_EQ(ctx.decode.SourceScale, c.scale) << c.name;
        } else {
            // A picture that did not stream is returned as pixels and drawn here by hand, so the
            // canvas comparison after the branch holds for both outcomes.
            ASSERT_NE(got.pixels, nullptr) << c.name;
            StretchPixels(streamed, at[0], at[1], at[2], at[3], *got.pixels, 0, 0, got.pixels->Width(),
                          got.pixels->Height());
        }
        EXPECT_TRUE(streamed.Image() == whole.Image()) << c.name;

        // A broken JPEG after it shows the last decoded picture again, pixel for pixel.
        const PicturePixels again = LoadShowPicture(ctx, broken, chooser, [&](int, int, int, int) {
            ADD_FAILURE() << "a broken picture asks for no stretch";
            return std::unique_ptr<RowStretch>();
        });
        // After a streamed picture the context has no pixels left, only the entry and the scale.
        // Showing the last picture again therefore means getting its pixels back, and they must
        // equal those of the first, whole decode.
        ASSERT_NE(again.pixels, nullptr) << c.name;
        EXPECT_EQ(again.width, decoded.width) << c.name;
        EXPECT_TRUE(again.pixels->bytes == last.bytes) << c.name;
        ReleaseDecodeTarget(ctx);
    }
    // The cut file still shows what arrived; the bad scan left a black picture.
    const PicturePixels cut = LoadShowPicture(ctx, "12");
    ASSERT_NE(cut.pixels, nullptr);
    EXPECT_NE(PixelOf(*cut.pixels, 5, 5), Rgb(0, 0, 0));
    const PicturePixels bad = LoadShowPicture(ctx, "13");
    ASSERT_NE(bad.pixels, nullptr);
    EXPECT_EQ(PixelOf(*bad.pixels, 5, 5), Rgb(0, 0, 0));
}

// A linked JPEG streams the same way and is parked under its path.
TEST(LoadShowPicture, LinkedJpegsStreamAndAreParkedUnderTheirPath)
{
    TempDir dir;
    const std::string path = dir.path + "Photo.jpg";
    WriteWholeFile(path, DetailedJpeg(90, 70, TJSAMP_420, nullptr));
    SaverContext ctx(true);
    // No package is read into this context, and LoadShowPicture is given a path where the test
    // above gives an entry number. The chooser is left empty in the second load, so both loads use
    // the same scale.
    ctx.settings.PayloadSize = "0";
    Surface whole("whole", 50, 40), streamed("streamed", 50, 40);
    const PicturePixels decoded = LoadShowPicture(ctx, path);
    ASSERT_NE(decoded.pixels, nullptr);
    StretchPixels(whole, 2, 3, 45, 35, *decoded.pixels, 0, 0, 90, 70);
    const PicturePixels got = LoadShowPicture(ctx, path, {}, [&](int, int, int dw, int dh) {
        return std::make_unique<RowStretch>(streamed, 2, 3, 45, 35, dw, dh);
    });
    EXPECT_TRUE(got.streamed);
    EXPECT_TRUE(streamed.Image() == whole.Image());
    EXPECT_EQ(ctx.decode.SourcePath, path);
    EXPECT_TRUE(ctx.decode.Parked);
    // Parking leaves no pixels behind. UnparkDecodedJpeg has to fill the buffer again, and it
    // comes back at the decoded width of 90, not at the 45 that was drawn.
    ASSERT_TRUE(UnparkDecodedJpeg(ctx));
    EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 90);
}

// Unlike DecodeJpegBuffer, which answers unusable bytes with null, the file version throws when
// there is nothing to read. The missing file is caught by hand because its error number is checked
// as well.
TEST(DecodeJpegFile, MissingAndEmptyFilesAreErrors)
{
    TempDir dir;
    SaverContext ctx(true);
    WriteWholeFile(dir.path + "empty.jpg", "");
    WriteWholeFile(dir.path + "Photo.JPG", MakeJpeg(20, 10));
    try {
        DecodeJpegFile(ctx, dir.path + "none.jpg");
        ADD_FAILURE() << "a missing file decoded";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), err::FileNotFound);
    }
    EXPECT_THROW(DecodeJpegFile(ctx, dir.path + "empty.jpg"), RunError);
    // Windows names compare without case.
    ASSERT_NE(DecodeJpegFile(ctx, dir.path + "photo.jpg"), nullptr);
    EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 20);
}

// The image size shows the padding rule for both depths: 5 pixels of 4 bytes make rows of 20,
// times 3 rows is 60; 5 pixels of 3 bytes make 15, padded to 16, times 3 is 48. A width of zero
// gives null instead of an empty buffer.
TEST(DecodeTarget, PrepareAndRelease)
{
    SaverContext ctx(true);
    PixelBuffer* b = PrepareDecodeTarget(ctx, 5, 3, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->header.bitCount, 32);
    EXPECT_EQ(b->header.imageSize, 60);
    b = PrepareDecodeTarget(ctx, 5, 3, 3);
    EXPECT_EQ(b->header.imageSize, 48);  // stride 16
    ReleaseDecodeTarget(ctx);
    EXPECT_FALSE(ctx.decode.HasDecodedJpeg);
    EXPECT_TRUE(ctx.decode.DecodedJpeg.bytes.empty());
    EXPECT_EQ(PrepareDecodeTarget(ctx, 0, 3, 3), nullptr);
}

// For 6000 pixels, an eighth is 750: exactly enough for a drawn width of 750, one too few for 751,
// which falls back to a quarter. A picture drawn larger than it is stays at scale 1.
TEST(ChooseJpegScale, LargestScaleStillAtLeastTheDrawnSize)
{
    struct Case {
        int w, h, dw, dh, scale;
    } cases[] = {
        {6000, 4000, 1024, 683, 4}, {6000, 4000, 750, 500, 8}, {6000, 4000, 751, 500, 4},
        {800, 600, 800, 600, 1},    {801, 601, 400, 300, 2},   {100, 100, 200, 200, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseJpegScale(c.w, c.h, c.dw, c.dh), c.scale) << c.w << " " << c.dw;
}

TEST(LoadPictureBytes, BmpDepthsAndGifFirstFrame)
{
    QImage rgb(4, 4, QImage::Format_RGB32);
    rgb.fill(QColor(10, 200, 30));
    QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
    QImage mono(4, 4, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // In a one-bit image this fills with colour index 1, which the table above makes white.
    // Reading the BMP back as white shows that the stored colour table is used.
    mono.fill(1);
    struct Case {
        const char* name;
        std::string bytes;
        QColor colour;
    } cases[] = {
        {"bmp-24", SaveImage(rgb, "BMP"), QColor(10, 200, 30)},
        {"bmp-8", SaveImage(indexed, "BMP"), QColor(10, 200, 30)},
        {"bmp-1", SaveImage(mono, "BMP"), QColor(255, 255, 255)},
        {"gif-first-frame", TwoFrameGif(), QColor(255, 0, 0)},
    };
    for (const Case& c : cases) {
        auto image = LoadPictureBytes(c.bytes);
        ASSERT_TRUE(image.has_value()) << c.name;
        EXPECT_EQ(image->pixelColor(0, 0).rgb(), c.colour.rgb()) << c.name;
    }
    auto gif = LoadPictureBytes(TwoFrameGif());
    EXPECT_EQ(gif->size(), QSize(2, 2));
    // The bottom row of the first frame is blue and the second frame is all green, so this pixel
    // tells the first frame from the second as well as from a picture filled with its first
    // colour.
    EXPECT_EQ(gif->pixelColor(0, 1).rgb(), QColor(0, 0, 255).rgb());

    // A BMP header that claims 30000 x 30000 pixels in a few bytes is not a picture to allocate.
    std::string huge = SaveImage(rgb, "BMP");
    const int32_t side = 30000;
    // In a BMP the width lies at byte 18 and the height at byte 22, little-endian, so copying the
    // integer straight in needs a little-endian machine. The rest of the file stays that of a
    // valid 4 x 4 picture.
    std::memcpy(&huge[18], &side, 4);
    std::memcpy(&huge[22], &side, 4);
    EXPECT_FALSE(LoadPictureBytes(huge).has_value());
    EXPECT_FALSE(LoadPictureBytes("not a picture").has_value());
    EXPECT_FALSE(LoadPictureBytes("").has_value());
}

// ---------------------------------------------------------------------------------------------
// Loading entries of an embedded package

TEST(LoadPackagePicture, JpegDecodesOutsidePreviewAndIsAnObjectInPreview)
{
    PackSpec pack;
    pack.pictures.push_back(Picture("JPG", MakeJpeg(48, 32)));
    pack.pictures.push_back(Picture("GIF", TwoFrameGif()));
    Saver saver(pack);
    SaverContext& ctx = *saver.ctx;

    // An empty result is the success case for a JPEG outside the preview: its pixels go into the
    // context's decode target, which is why that is checked next. The GIF below is returned as an
    // image instead.
    EXPECT_FALSE(LoadPackagePicture(ctx, 1).has_value());
    ASSERT_TRUE(ctx.decode.HasDecodedJpeg);
    EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 48);

    auto gif = LoadPackagePicture(ctx, 2);
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->size(), QSize(2, 2));

    ctx.start.CommandLine = "/p 1234";
    // Released so that the last check of this part means something: in preview the JPEG comes back
    // as an image, and the decode target must still be empty afterwards.
    ReleaseDecodeTarget(ctx);
    auto object = LoadPackagePicture(ctx, 1);
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->size(), QSize(48, 32));
    EXPECT_FALSE(ctx.decode.HasDecodedJpeg);

    // The chooser sees the true size and picks the DCT scale.
    ctx.start.CommandLine = "/s";
    int seenW = 0;
    LoadPackagePicture(ctx, 1, [&](int w, int) {
        seenW = w;
        return 4;
    });
    EXPECT_EQ(seenW, 48);
    // 48 / 4 = 12: the buffer follows the chooser, while FullWidth keeps the true size.
    EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 12);
    EXPECT_EQ(ctx.decode.FullWidth, 48);
}

TEST(LoadPackagePicture, EntriesBeyondTheFileGiveNothing)
{
    PackSpec pack;
    pack.pictures.push_back(Picture("JPG", MakeJpeg(16, 16)));
    pack.pictures.push_back(Picture("JPG", MakeJpeg(24, 24)));
    // Records 41, 42 are the entries, 43, 44 their offsets.
    const std::map<int64_t, std::string> cases[] = {
        {{42, "JPG999999999"}},  // larger than the file
        {{42, "JPG-50"}},        // negative size
        {{42, "JPG0"}},          // no bytes
        {{42, "JPGabc"}},        // not a number
        {{44, "2147000000"}},    // offset beyond the end
        {{44, "-300000"}},       // offset before the file
    };
    for (const auto& raw : cases) {
        Saver saver(pack, raw);
        SaverContext& ctx = *saver.ctx;
        // Both a decoded JPEG and an unusable entry return nothing, so the return value cannot
        // tell them apart. The width does: it is 16 after the good entry 1 and must stay 16, as 24
        // would mean that the damaged entry 2 had been decoded after all.
        EXPECT_FALSE(LoadPackagePicture(ctx, 1).has_value());
        ASSERT_TRUE(ctx.decode.HasDecodedJpeg);
        EXPECT_FALSE(LoadPackagePicture(ctx, 2).has_value()) << raw.begin()->second;
        EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 16) << raw.begin()->second;
        EXPECT_FALSE(LoadPackagePicture(ctx, 7).has_value());  // no such entry
    }
}

// An entry may declare more bytes than any picture file could have; a sparse saver file even holds
// them. Such an entry is not read at all: here a good JPEG followed by 1.5 GB of holes.
TEST(LoadPackagePicture, EntriesLargerThanAPictureFileAreNotRead)
{
    const std::string jpeg = MakeJpeg(16, 16);
    const int64_t holes = 1500000000;
    PackSpec pack;
    pack.pictures.push_back(Picture("JPG", jpeg));
    Saver saver(pack, {{2, std::to_string(int64_t(jpeg.size()) + holes)}, {41, "JPG" + std::to_string(holes)}});
    // Growing a file with truncate adds a hole that reads as zeros and takes no disk blocks on
    // file systems with sparse files. The declared 1.5 GB thus really lie inside the file, and the
    // refusal cannot come from the check for entries that reach beyond its end.
    ASSERT_EQ(::truncate(saver.path.c_str(), off_t(fs::file_size(saver.path)) + holes), 0);
    SaverContext& ctx = *saver.ctx;
    // The Saver read the package while the file was still short, so it is read again now that its
    // length has changed.
    ASSERT_FALSE(ReadShowPackage(ctx).has_value());
    ASSERT_EQ(EntrySize(ctx.settings, 1), holes);
    // This earlier picture is 40 wide and the JPEG at the start of the entry is 16 wide. The width
    // afterwards shows that the entry was not decoded, although its first bytes are a good
    // picture.
    const std::string previous = MakeJpeg(40, 30);
    ASSERT_NE(DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(previous.data()), int64_t(previous.size()), 1),
              nullptr);
    EXPECT_FALSE(LoadPackagePicture(ctx, 1).has_value());
    EXPECT_EQ(ctx.decode.DecodedJpeg.Width(), 40);
    ctx.start.CommandLine = "/p 1";
    EXPECT_FALSE(LoadPackagePicture(ctx, 1).has_value());
}

// ---------------------------------------------------------------------------------------------
// Extraction and export

TEST(ExtractPayloadFiles, PlayWritesOnlyFilesOpenedByName)
{
    Saver saver(FourEntries("jpg", "BMP", "Jpg", "MP3"));
    SaverContext& ctx = *saver.ctx;
    const std::string whole = ReadWholeFile(saver.path);
    const std::string out = saver.dir.path + "out/";
    fs::create_directories(out);
    // Without ExportNaming the files are named by the bare entry number. The JPEGs, entries 0 and
    // 2, are missing from the result because they are read in place, whatever the letter case of
    // their tags.
    ExtractPayloadFiles(ctx, ctx.settings.EntryCount, out);

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"1", "3"}));
    const SaverSettings& s = ctx.settings;
    EXPECT_EQ(ReadWholeFile(out + "1"), whole.substr(size_t(EntryStart(s, 1)), size_t(EntrySize(s, 1))));
    // The music file is the last entry: it ends where the payload ends.
    const std::string music = ReadWholeFile(out + "3");
    EXPECT_EQ(music, Pattern(3000, 3));
    EXPECT_EQ(whole.substr(whole.size() - music.size()), music);
}

TEST(ExtractPayloadFiles, ExportNamesCarryTheStoredTags)
{
    Saver saver(FourEntries("JPG", "Bmp", "jpg", "mp3"));
    SaverContext& ctx = *saver.ctx;
    const std::string out = saver.dir.path + "export/";
    fs::create_directories(out);
    WriteWholeFile(out + "2.jpg", "an old file of that name");
    // The flag holds for one extraction: ExtractPayloadFiles clears it, so it has to be set again
    // before each export. Under it every entry is written, the JPEGs included, and the older file
    // with the name 2.jpg is replaced.
    ctx.start.ExportNaming = true;
    ExtractPayloadFiles(ctx, ctx.settings.EntryCount, out);
    EXPECT_FALSE(ctx.start.ExportNaming);

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"0.JPG", "1.Bmp", "2.jpg", "3.mp3"}));
    EXPECT_EQ(ReadWholeFile(out + "0.JPG"), MakeJpeg(32, 24));
    EXPECT_EQ(ReadWholeFile(out + "2.jpg"), MakeJpeg(40, 30));
    EXPECT_EQ(ReadWholeFile(out + "3.mp3"), Pattern(3000, 3));
}

// An export is complete files under their final names: a full disk (here a file size limit) leaves
// no truncated picture and an older file of that name whole, and a FIFO of an export name is
// replaced, never waited on.
TEST(ExtractPayloadFiles, ExportWritesWholeFilesOnlyAndNeverWaitsOnAFifo)
{
    Saver saver(FourEntries("JPG", "BMP", "JPG", "MP3", 200000));
    SaverContext& ctx = *saver.ctx;
    const std::string out = saver.dir.path + "export/";
    fs::create_directories(out);
    WriteWholeFile(out + "3.MP3", "an old file of that name");
    rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with an error that the code under test can report. The handler and the limit are
    // restored before the checks, since both apply to the whole test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so that a process without
    // special rights can raise the soft one again afterwards.
    small.rlim_cur = 100000;  // every picture fits, the music does not
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ctx.start.ExportNaming = true;
    bool failed = false;
    try {
        ExtractPayloadFiles(ctx, ctx.settings.EntryCount, out);
    } catch (const RunError& e) {
        failed = e.Number() == err::DiskFull || e.Number() == err::PathFileAccess;
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    // The set also shows that nothing temporary is left over from the music file that failed: the
    // three pictures are complete, and 3.MP3 is still the older file.
    EXPECT_EQ(names, (std::set<std::string>{"0.JPG", "1.BMP", "2.JPG", "3.MP3"}));
    EXPECT_EQ(ReadWholeFile(out + "2.JPG"), MakeJpeg(40, 30));
    EXPECT_EQ(ReadWholeFile(out + "3.MP3"), "an old file of that name");

    const std::string fifos = saver.dir.path + "fifos/";
    fs::create_directories(fifos);
    ASSERT_EQ(::mkfifo((fifos + "0.JPG").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((fifos + "3.MP3").c_str(), 0644), 0);
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so an export
    // that opened these names directly would hang. The checks afterwards read the names as
    // ordinary files with the entry's full content.
    EXPECT_EQ(test::ResultInChild([&] {
                  ctx.start.ExportNaming = true;
                  ExtractPayloadFiles(ctx, ctx.settings.EntryCount, fifos);
                  return 0;
              }),
              0);
    EXPECT_EQ(ReadWholeFile(fifos + "0.JPG"), MakeJpeg(32, 24));
    EXPECT_EQ(FileLength(fifos + "3.MP3"), 200000);
}

TEST(ExtractPayloadFiles, LargeEntryIsCopiedInChunks)
{
    // The second argument is the number of bytes already copied. For 5000000 bytes two full chunks
    // of 2048000 make 4096000, and the last one takes the remaining 904000. The loop relies on
    // each chunk being larger than zero while bytes remain.
    std::vector<int64_t> chunks;
    for (int64_t copied = 0; copied < 5000000;)
        chunks.push_back(ExtractChunk(5000000, copied)), copied += chunks.back();
    EXPECT_EQ(chunks, (std::vector<int64_t>{2048000, 2048000, 904000}));
    EXPECT_EQ(ExtractChunk(0, 0), 0);

    PackSpec pack;
    pack.pictures.push_back(Picture("JPG", MakeJpeg(8, 8)));
    pack.music.push_back(Bytes("WAV", Pattern(5000000, 9)));
    Saver saver(pack);
    const std::string out = saver.dir.path + "out/";
    fs::create_directories(out);
    // The music has no repeating pattern at chunk size, so a chunk written twice, left out or put
    // in the wrong place would show in the comparison. Entry 1 is a JPEG and must not be written.
    ExtractPayloadFiles(*saver.ctx, 2, out);
    EXPECT_EQ(ReadWholeFile(out + "2"), Pattern(5000000, 9));
    EXPECT_FALSE(FileExists(out + "1"));
}

// The same kinds of damage that make LoadPackagePicture return nothing raise an error here, with a
// different number for each kind: past the end, negative, or not a number.
TEST(ExtractPayloadFiles, EntriesBeyondTheFileAreErrors)
{
    PackSpec pack;
    QImage bmp(4, 4, QImage::Format_RGB32);
    bmp.fill(QColor(1, 2, 3));
    pack.pictures.push_back(Picture("BMP", SaveImage(bmp, "BMP")));
    pack.music.push_back(Bytes("MP3", Pattern(1000, 1)));
    struct Case {
        std::map<int64_t, std::string> raw;
        int error;
    } cases[] = {
        {{{42, "MP3999999999"}}, err::InputPastEnd},
        {{{42, "MP3-7"}}, err::SubscriptOutOfRange},
        {{{42, "MP3x"}}, err::TypeMismatch},
        {{{43, "99999999"}}, err::InputPastEnd},  // entry 1 starts beyond the end
    };
    // Runs parallel to cases and is indexed by the position of c, so the two must keep the same
    // order. The message counts within its kind: the music is entry 2 of the package but is named
    // as the first music file.
    const char* const named[] = {"：第 1 个音乐文件", "：第 1 个音乐文件", "：第 1 个音乐文件", "：第 1 张图片"};
    for (const Case& c : cases) {
        Saver saver(pack, c.raw);
        const std::string out = saver.dir.path + "out/";
        fs::create_directories(out);
        try {
            ExtractPayloadFiles(*saver.ctx, 2, out);
            ADD_FAILURE() << "extracted " << c.raw.begin()->second;
        } catch (const RunError& e) {
            EXPECT_EQ(e.Number(), c.error) << c.raw.begin()->second;
            EXPECT_EQ(e.Description(), ErrorDescription(c.error) + named[&c - cases]);
        }
    }
}

// A write that fails (here a file size limit, which root meets too) names the entry, never the
// temporary file it was written to.
TEST(ExtractPayloadFiles, AFailedWriteNamesTheEntry)
{
    QImage small(4, 4, QImage::Format_RGB32), large(64, 64, QImage::Format_RGB32);
    small.fill(QColor(1, 2, 3));
    large.fill(QColor(4, 5, 6));
    // With a limit of 2000 bytes the small picture fits and the music of 5000 bytes fails, while
    // the large picture, 64 * 64 * 3 bytes of pixels, already fails itself. The entry named in the
    // message therefore differs between the first case and the others.
    struct Case {
        QImage bmp;
        bool exporting;
        const char* named;
    } cases[] = {{small, false, "无法写入第 1 个音乐文件："},
                 {large, false, "无法写入第 1 张图片："},
                 {large, true, "无法写入第 1 张图片（"}};
    for (const Case& c : cases) {
        PackSpec pack;
        pack.pictures.push_back(Picture("BMP", SaveImage(c.bmp, "BMP")));
        pack.music.push_back(Bytes("WAV", Pattern(5000, 2)));
        Saver saver(pack);
        const std::string out = saver.dir.path + "out/";
        fs::create_directories(out);
        std::string description;
        try {
            // The limit lasts until the end of the try block, so it is lifted by the time the
            // description is checked. If nothing is thrown, the description stays empty and the
            // first check fails.
            test::FileSizeLimit limit(2000);
            saver.ctx->start.ExportNaming = c.exporting;
            ExtractPayloadFiles(*saver.ctx, 2, out);
        } catch (const RunError& e) {
            description = e.Description();
        }
        EXPECT_NE(description.find(c.named), std::string::npos) << description;
        // The folder the user chose for an export is named, never the player's own.
        EXPECT_EQ(description.find(out) != std::string::npos, c.exporting) << description;
    }
}

TEST(ExportSaver, CommandWritesEveryEntry)
{
    PackSpec pack = FourEntries("JPG", "BMP", "JPG", "MP3");
    pack.exportForbidden = "1";  // the dialog hides its button; the command exports anyway
    Saver saver(pack);
    // A fresh context with little more than the path of the saver: ExportSaver reads the package
    // itself and does not depend on an earlier ReadShowPackage. The target has two directory
    // levels that do not exist yet and no slash at the end.
    SaverContext ctx(true);
    ctx.start.OwnPath = saver.path;
    ctx.start.PackageBase = 1916;
    const std::string out = saver.dir.path + "new/dir";
    EXPECT_EQ(ExportSaver(ctx, out), 0);
    for (const char* name : {"0.JPG", "1.BMP", "2.JPG", "3.MP3"}) EXPECT_TRUE(FileExists(out + "/" + name)) << name;

    PackSpec linked;
    linked.linked = true;
    WriteWholeFile(saver.dir.path + "a.jpg", MakeJpeg(8, 8));
    linked.pictures.push_back(PackPicture{PackFile{saver.dir.path + "a.jpg", "", ""}});
    WriteSaverFile(linked, saver.dir.path + "Linked.scr");
    SaverContext lctx(true);
    lctx.start.OwnPath = saver.dir.path + "Linked.scr";
    // A linked saver holds paths and no picture bytes, so there is nothing to export and the
    // result is 1 instead of 0.
    EXPECT_EQ(ExportSaver(lctx, saver.dir.path + "linked-out"), 1);
}

// ---------------------------------------------------------------------------------------------
// Files on disk

// A process number that is certainly not running: a child that has ended and been reaped.
pid_t EndedProcess()
{
    const pid_t child = ::fork();
    // _exit leaves at once, without running the exit handlers and flushing the output buffers that
    // the child has inherited from the test program. The wait in the parent matters as well: until
    // it is reaped, an ended child still counts as an existing process.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(MakeExtractDir, EveryPlayerHasItsOwnDirectoryAndLeftoversOfEndedPlayersGo)
{
    Saver saver(FourEntries("JPG", "BMP", "JPG", "MP3"));
    const std::string base = saver.ctx->start.WorkDir;
    const std::string me = std::to_string(::getpid());

    // Left behind: by a player that ended (removed), by one that ended but whose directory is
    // still locked (a process seen from another namespace: kept), and by a live process (kept).
    const std::string dead = base + "play-" + std::to_string(EndedProcess()) + "-abcdef/";
    const std::string locked = base + "play-" + std::to_string(EndedProcess()) + "-ghijkl/";
    const std::string live = base + "play-" + std::to_string(::getppid()) + "-mnopqr/";
    for (const std::string& d : {dead, locked, live, base + "other/"}) {
        fs::create_directories(d + "sub");
        WriteWholeFile(d + "sub/4", "music");
    }
    // A flock belongs to the open file description, so another open of the directory meets the
    // lock even inside this same process. It holds until the descriptor is closed, which happens
    // after the checks.
    const int lock = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    // Three players at once: three directories, none wiped by the next one.
    std::vector<std::unique_ptr<SaverContext>> players;
    std::set<std::string> dirs;
    for (int i = 0; i < 3; ++i) {
        auto ctx = std::make_unique<SaverContext>(true);
        ctx->start.WorkDir = base;
        // WorkDir goes in as the common base and comes out as the player's own directory with a
        // slash at the end. Each new context must therefore be given the base again.
        MakeExtractDir(*ctx);
        const std::string dir = ctx->start.WorkDir;
        EXPECT_EQ(dir.rfind(base + "play-" + me + "-", 0), 0u) << dir;
        EXPECT_TRUE(IsDirectory(dir.substr(0, dir.size() - 1)));
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
        WriteWholeFile(dir + "4", "player " + std::to_string(i));
        dirs.insert(dir);
        // The contexts are kept so that three players exist at the same time. They share one
        // process number, so the three different names must come from the suffix.
        players.push_back(std::move(ctx));
    }
    EXPECT_EQ(dirs.size(), 3u);
    for (size_t i = 0; i < players.size(); ++i)
        EXPECT_EQ(ReadWholeFile(players[i]->start.WorkDir + "4"), "player " + std::to_string(i));

    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(locked + "sub/4"));
    EXPECT_TRUE(fs::exists(live + "sub/4"));
    EXPECT_TRUE(fs::exists(base + "other/sub/4"));
    ::close(lock);

    // A player removes its own directory only.
    RemoveDirectoryTree(*players[1], players[1]->start.WorkDir);
    ReleaseExtractDir(*players[1]);
    EXPECT_FALSE(fs::exists(players[1]->start.WorkDir));
    EXPECT_TRUE(fs::exists(players[0]->start.WorkDir + "4"));
    EXPECT_TRUE(fs::exists(players[2]->start.WorkDir + "4"));
}

TEST(RemoveDirectoryTree, RemovesLinksButNeverTheirTargets)
{
    TempDir dir;
    SaverContext ctx(true);
    const std::string outside = dir.path + "outside/";
    fs::create_directories(outside + "keep");
    WriteWholeFile(outside + "precious", "data");
    WriteWholeFile(outside + "keep/inner", "data");

    const std::string tree = dir.path + "QuilmarT/";
    fs::create_directories(tree + "sub/deeper");
    WriteWholeFile(tree + "1", "bytes");
    WriteWholeFile(tree + ".hidden", "bytes");
    WriteWholeFile(tree + "sub/deeper/3", "bytes");
    fs::create_symlink(outside + "precious", tree + "file-link");
    fs::create_symlink(outside + "keep", tree + "dir-link");
    fs::create_symlink(outside + "keep", tree + "sub/dir-link");
    ::chmod((tree + "sub/deeper").c_str(), 0500);  // read-only directory

    RemoveDirectoryTree(ctx, tree);
    // symlink_status looks at the name itself. A plain exists would follow a link and report a
    // dangling one as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path + "QuilmarT")));
    EXPECT_EQ(ReadWholeFile(outside + "precious"), "data");
    EXPECT_EQ(ReadWholeFile(outside + "keep/inner"), "data");

    // A path that is itself a link loses the link only.
    fs::create_symlink(outside + "keep", dir.path + "Quilmar1");
    // The slash at the end is the difficult part: with it, the system resolves the link and would
    // reach the directory behind it. The link has to be removed and the file inside the target
    // kept.
    RemoveDirectoryTree(ctx, dir.path + "Quilmar1/");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path + "Quilmar1")));
    EXPECT_EQ(ReadWholeFile(outside + "keep/inner"), "data");

    try {
        RemoveDirectoryTree(ctx, dir.path + "missing");
        ADD_FAILURE() << "a missing directory was removed";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), err::PathNotFound);
    }
}

// A 34-megapixel photo with the detail of a real one: more than Qt's own limit of 128 megabytes
// decoded, well within what its file size allows.
TEST(LoadPictureBytes, APhotoBeyondQtsOwnLimitStillDecodes)
{
    // 5800 * 5800 pixels at 4 bytes are 134560000 bytes, just above 128 * 1024 * 1024 = 134217728,
    // so a loader that kept to this limit would refuse the picture.
    const int w = 5800, h = 5800;
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    uint32_t seed = 1;
    for (uint8_t& b : pixels) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    const std::string bytes = test::EncodeJpeg(pixels, w, h, TJPF_RGB, TJSAMP_420, 75, nullptr);
    pixels.clear();
    // Checks the premise of the test: the file must be larger than a sixteenth of the decoded
    // size, 8410000 bytes. The noise above takes care of that; a flat picture of this size would
    // compress to far less.
    ASSERT_GT(int64_t(bytes.size()) * 16, int64_t(w) * h * 4);
    const std::optional<QImage> picture = LoadPictureBytes(bytes);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(w, h));
}

}  // namespace
}  // namespace starsail
