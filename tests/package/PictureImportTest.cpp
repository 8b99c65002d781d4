// Photo collections going into a saver: what lands in the package for each kind of input, and
// what is refused before anything is written.
#include <sys/stat.h>
#include <utime.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <turbojpeg.h>
#include <QBuffer>
#include <QImage>

#include "PackRun.h"
#include "package/PictureImport.h"
#include "package/ShowPackage.h"
#include "platform/Files.h"
#include "show/SaverContext.h"
#include "support/Fixtures.h"
#include "support/Music.h"

namespace starsail {
namespace {

namespace fs = std::filesystem;
using test::ExifSegment;
using test::RunPack;
using test::WithExif;

// --- Inputs made here -------------------------------------------------------------------------

// The picture as RGB bytes, and a JPEG of it.
struct Rgb {
    // Rows are packed without padding, three bytes a pixel, so px holds 3 * w * h bytes and At(x,
    // y) points at the red byte of its pixel. DecodeRgb, MeanColour and MaxDifference all rely on
    // that layout.
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    uint8_t* At(int x, int y) { return &px[size_t(3 * (y * w + x))]; }
    const uint8_t* At(int x, int y) const { return &px[size_t(3 * (y * w + x))]; }
};

// Returns the pixels as they are stored: TurboJPEG does not apply the EXIF orientation, so a test
// that wants the shown picture passes the result through ShownFrom. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value; a caller may therefore get a partly
// filled picture after a failure.
Rgb DecodeRgb(const std::string& jpeg)
{
    tjhandle tj = tjInitDecompress();
    Rgb r;
    int sub = 0, cs = 0;
    auto data = reinterpret_cast<const unsigned char*>(jpeg.data());
    EXPECT_EQ(tjDecompressHeader3(tj, data, (unsigned long)jpeg.size(), &r.w, &r.h, &sub, &cs), 0);
    r.px.resize(size_t(3 * r.w * r.h));
    EXPECT_EQ(tjDecompress2(tj, data, (unsigned long)jpeg.size(), r.px.data(), r.w, 3 * r.w, r.h, TJPF_RGB, 0), 0);
    tjDestroy(tj);
    return r;
}

// Blocks of eight distinct colours, 4 across and 2 down, so that every turn and mirror gives
// another layout, under a grain that a JPEG encoded again would not keep.
const QRgb kBlockColours[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x000000};

// Deterministic: the same size gives the same pixels every time, so a test can build the expected
// picture again, as the shrinking test does with Blocks(32, 16), instead of keeping a reference
// file.
Rgb Blocks(int w, int h)
{
    Rgb r{w, h, std::vector<uint8_t>(size_t(3 * w * h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer division picks the block: in a 64 x 32 picture, pixel (40, 20) gives row 20
            // * 2 / 32 = 1 and column 40 * 4 / 64 = 2, so colour 1 * 4 + 2 = 6, white.
            const QRgb c = kBlockColours[(y * 2 / h) * 4 + x * 4 / w];
            // The grain runs from -30 to 30. The unsigned products wrap by definition, so the
            // pattern is the same on every platform.
            const int grain = int(((uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u)) % 61u) - 30;
            uint8_t* p = r.At(x, y);
            const int channels[3] = {qRed(c), qGreen(c), qBlue(c)};
            // The levels 215 and 40 leave room for the grain: the results stay within 10 and 245,
            // so no channel wraps around or is clipped. One grain value serves all three channels,
            // so it changes brightness and hardly the hue.
            for (int k = 0; k < 3; ++k) p[k] = uint8_t((channels[k] ? 215 : 40) + grain);
        }
    return r;
}

// Where stored pixel (sx, sy) shows on the screen under EXIF orientation o, for an upright
// picture of W x H (the stored row 0 and column 0 lie where the EXIF standard puts them).
std::pair<int, int> Shown(int o, int sx, int sy, int W, int H)
{
    // Orientations 5 to 8 swap the axes: there sx runs up to H and sy up to W. With o = 6 and a 64
    // x 32 upright picture, the stored one is 32 x 64 and its pixel (0, 0) shows at (63, 0), the
    // top right corner.
    switch (o) {
    case 2: return {W - 1 - sx, sy};
    case 3: return {W - 1 - sx, H - 1 - sy};
    case 4: return {sx, H - 1 - sy};
    case 5: return {sy, sx};
    case 6: return {W - 1 - sy, sx};
    case 7: return {W - 1 - sy, H - 1 - sx};
    case 8: return {sy, H - 1 - sx};
    default: return {sx, sy};
    }
}

// The stored picture that orientation o shows as `upright` (stored = true), or what the stored
// picture `from` shows under o (stored = false).
Rgb Remapped(const Rgb& from, int o, bool stored)
{
    // The orientations from 5 on are the quarter turns and their mirrors, which swap width and
    // height. The number of pixels stays the same, so the byte count of `from` serves for `to`.
    const bool quarter = o >= 5;
    Rgb to{quarter ? from.h : from.w, quarter ? from.w : from.h, std::vector<uint8_t>(from.px.size())};
    // One of s and u refers to `to`, whichever way the copy goes. The loop walks the stored side
    // in both cases, so Shown is enough and no inverse of it has to be written and kept in step.
    const Rgb& s = stored ? to : from;
    const Rgb& u = stored ? from : to;
    for (int sy = 0; sy < s.h; ++sy)
        for (int sx = 0; sx < s.w; ++sx) {
            // u already has its final size here, even when it is the picture being filled. Shown
            // maps the stored pixels one to one onto the upright ones, so each pixel of `to` is
            // written exactly once.
            auto [dx, dy] = Shown(o, sx, sy, u.w, u.h);
            if (stored) std::memcpy(to.At(sx, sy), from.At(dx, dy), 3);
            else std::memcpy(to.At(dx, dy), from.At(sx, sy), 3);
        }
    return to;
}
// Makes test input: a 64 x 32 upright picture with o = 6 becomes the 32 x 64 one that a viewer has
// to turn to show it upright.
Rgb StoredFor(const Rgb& upright, int o) { return Remapped(upright, o, true); }
// The inverse of StoredFor for the same o, used to work out what a lossless turn should have
// produced from the pixels of the input.
Rgb ShownFrom(const Rgb& stored, int o) { return Remapped(stored, o, false); }

// The largest difference of any single byte. Pictures of different byte counts give 256, more than
// two bytes can differ by, so no tolerance lets them pass. Width and height are not compared here;
// SameBlocks does that.
int MaxDifference(const Rgb& a, const Rgb& b)
{
    if (a.px.size() != b.px.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.px.size(); ++i) worst = std::max(worst, std::abs(int(a.px[i]) - int(b.px[i])));
    return worst;
}

// Full colour resolution unless the caller asks otherwise. The subsampling also decides the block
// size that matters for lossless turns: 8 x 8 pixels for 4:4:4, 16 x 16 for 4:2:0.
std::string Jpeg(const Rgb& r, int subsampling = TJSAMP_444)
{
    return test::EncodeJpeg(r.px, r.w, r.h, TJPF_RGB, subsampling, 95);
}

// The mean colour of the middle of every block agrees within tol.
::testing::AssertionResult SameBlocks(const Rgb& got, const Rgb& want, int tol)
{
    // The sizes must agree before the loops start, because the sampling points are worked out from
    // `want` and then read in `got` too.
    if (got.w != want.w || got.h != want.h)
        return ::testing::AssertionFailure() << got.w << " x " << got.h << " instead of " << want.w << " x " << want.h;
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            // The centre of each block: for 64 x 32 the columns are 8, 24, 40 and 56 and the rows
            // 8 and 24. Sampling there keeps away from block borders, where JPEG blurs one colour
            // into the next.
            const int cx = (2 * bx + 1) * want.w / 8, cy = (2 * by + 1) * want.h / 4;
            for (int k = 0; k < 3; ++k) {
                int g = 0, w = 0;
                // A window of 5 x 5 pixels, 25 in all, evens out much of the grain. It reaches two
                // pixels each way from the centre, so the picture must be at least 16 wide and 8
                // high.
                for (int y = cy - 2; y <= cy + 2; ++y)
                    for (int x = cx - 2; x <= cx + 2; ++x) g += got.At(x, y)[k], w += want.At(x, y)[k];
                // Sums are compared before dividing, then the quotient is truncated: with tol 12 a
                // summed difference of 324 still passes (324 / 25 = 12) and 325 fails.
                if (std::abs(g - w) / 25 > tol)
                    return ::testing::AssertionFailure() << "block " << bx << "," << by << " channel " << k << ": "
                                                         << g / 25 << " instead of " << w / 25;
            }
        }
    return ::testing::AssertionSuccess();
}

// Goes through Qt's own image writers, so the format name must be one that Qt has a plugin for. A
// missing plugin shows up as a failed expectation naming the format.
std::string Encoded(const QImage& image, const char* format)
{
    QByteArray data;
    // The buffer writes straight into `data`, which is declared first so that it outlives the
    // buffer.
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buf, format)) << format;
    return data.toStdString();
}

// A HEIF or AVIF of one colour.
std::string HeifBytes(heif_compression_format format, int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return test::HeifBytes(image, format);
}

// A 24-bit BMP header claiming w × h, and a GIF of one tiny frame on a w × h screen: a few bytes
// that ask a whole decoder for gigabytes.
std::string ClaimingBmp(int32_t w, int32_t h)
{
    std::string b = "BM";
    // Appends the lowest n bytes of v, low byte first, as BMP stores its numbers: put(54, 4) adds
    // 36 00 00 00 in hexadecimal.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b += char((v >> (8 * i)) & 255);
    };
    // The file size written is the true one, 54 bytes of headers and 48 of pixels; only the width
    // and height are out of proportion. The order of these calls is the layout of the file.
    put(54 + 48, 4), put(0, 4), put(54, 4), put(40, 4), put(uint32_t(w), 4), put(uint32_t(h), 4), put(1, 2);
    put(24, 2);
    // The remaining six fields of the 40-byte info header are zero, which includes "no
    // compression" and brings the headers to exactly 54 bytes, the pixel offset given above.
    for (int i = 0; i < 6; ++i) put(0, 4);
    return b + std::string(48, '\0');
}

std::string ClaimingGif(uint16_t w, uint16_t h)
{
    std::string g = "GIF89a";
    // GIF stores its numbers low byte first.
    auto put16 = [&](uint16_t v) { g += char(v & 255), g += char(v >> 8); };
    put16(w), put16(h);
    // The length is given because the literal holds zero bytes; without it the string would end at
    // the first one.
    g += std::string("\x80\x00\x00\x00\x00\x00\xff\xff\xff,", 10);
    // The frame's own descriptor repeats w and h, so the screen and the frame both claim the full
    // size while the picture data below is only a few bytes.
    put16(0), put16(0), put16(w), put16(h);
    return g + std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

// A JPEG whose frame header claims w × h: its scan covers a small corner, and the decoder fills
// the rest.
std::string ClaimingJpeg(int w, int h)
{
    // Starts from a real JPEG so that its tables and scan are valid and only the size is false.
    std::string jpeg = Jpeg(Blocks(16, 16));
    // Walks the segments from just after the two-byte start marker. The bound keeps the last byte
    // written, at i + 8, inside the string.
    for (size_t i = 2; i + 9 < jpeg.size();) {
        const uint8_t marker = uint8_t(jpeg[i + 1]);
        // The three frame headers looked for are baseline, extended and progressive. The walk
        // stops at the first one, before it could reach the scan data, which has no segment
        // lengths to follow.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // After the marker (2 bytes), the segment length (2) and the sample precision (1) come
            // the height and then the width, high byte first. 12000 is written as 2E E0 and 16000
            // as 3E 80, so neither side can exceed 65535.
            jpeg[i + 5] = char(h >> 8), jpeg[i + 6] = char(h & 255), jpeg[i + 7] = char(w >> 8),
                     jpeg[i + 8] = char(w & 255);
            break;
        }
        // A segment's length counts its own two bytes but not the marker, hence the extra 2.
        i += 2 + ((size_t(uint8_t(jpeg[i + 2])) << 8) | uint8_t(jpeg[i + 3]));
    }
    return jpeg;
}

// A PNG written chunk by chunk: IHDR of w × h at depth bits and colour type, an optional tRNS,
// and the rows (each without its filter byte) in one IDAT.
std::string PngChunks(int w, int h, int depth, int colour, const std::string& trns, const std::string& rows)
{
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 255), char((v >> 8) & 255), char(v & 255)};
    };
    // The length field counts only the data, while the checksum covers the type and the data. A
    // decoder rejects or warns about a chunk when either is wrong.
    auto chunk = [&](const char* type, const std::string& data) {
        const std::string body = type + data;
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : body) {
            crc ^= c;
            // The CRC-32 that PNG prescribes, one bit at a time. 0u - (crc & 1) is all ones when
            // the lowest bit is set and zero otherwise, so the polynomial is applied without a
            // branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return be32(uint32_t(data.size())) + body + be32(~crc);
    };
    // The rows must be of equal length and h must not be zero. For 24 pixels of 16-bit RGB a row
    // is 24 * 6 = 144 bytes, and 16 rows make 2304.
    const size_t stride = rows.size() / size_t(h);
    std::string raw;
    // Each row is preceded by filter type 0, meaning its bytes are stored unfiltered, so the
    // samples reach the decoder bit for bit.
    for (int y = 0; y < h; ++y) raw += '\0' + rows.substr(size_t(y) * stride, stride);
    // qCompress puts the uncompressed length in four bytes ahead of the zlib stream; PNG wants the
    // stream alone.
    const QByteArray z = qCompress(QByteArray::fromStdString(raw)).mid(4);  // the zlib stream
    std::string ihdr = be32(uint32_t(w)) + be32(uint32_t(h));
    // The last three header bytes are compression, filter method and interlacing, all zero, the
    // last meaning not interlaced.
    ihdr += char(depth), ihdr += char(colour), ihdr += std::string(3, '\0');
    // The order counts: tRNS has to come before IDAT, so that the decoder knows the transparent
    // colour before the first row.
    return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + (trns.empty() ? "" : chunk("tRNS", trns)) +
           chunk("IDAT", z.toStdString()) + chunk("IEND", "");
}

// --- The package's contents -------------------------------------------------------------------

struct Stored {
    // The tag is the three-letter type from the entry, such as JPG, BMP or GIF; the bytes are
    // exactly what the saver holds for that picture.
    std::string tag, bytes;
};

// Reads a finished saver back through ReadShowPackage and cuts each picture out of it, in show
// order. It works only for savers that carry their pictures: in a linked one the entries are
// paths, which the linked test reads itself.
std::vector<Stored> StoredPictures(const std::string& saver)
{
    SaverContext ctx(true);
    // ReadShowPackage reads the package in the file named here, so the tests point it at the saver
    // they have just made.
    ctx.start.OwnPath = saver;
    auto error = ReadShowPackage(ctx);
    EXPECT_FALSE(error);
    const SaverSettings& s = ctx.settings;
    std::vector<Stored> out;
    for (int i = 1; i <= s.PictureCount; ++i) {
        // Pictures are counted from 1, while each array has a first index of its own, so both
        // lookups subtract it. The arrays are indexed separately and need not begin at the same
        // number.
        const std::string entry = s.Entries.items[size_t(i - s.Entries.first)];
        const int64_t offset = std::stoll(s.EntryOffsets.items[size_t(i - s.EntryOffsets.first)]);
        // An entry is the type followed by the length in decimal: "JPG1234" means a JPEG of 1234
        // bytes. Offsets count from PayloadStart, not from the start of the file.
        out.push_back({entry.substr(0, 3), ReadFileRange(saver, s.PayloadStart + offset, std::stoll(entry.substr(3)))});
    }
    return out;
}

// Sorted because a directory is listed in no particular order. The comparison is by byte, so
// capitals come first: "Sea.scr" stands before "listed.jpg" in the expected lists. Hidden files
// and folders are included, but not what the folders contain.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// --- Tests ------------------------------------------------------------------------------------

TEST(PictureImport, EveryExifOrientationLandsUprightAndLossless)
{
    test::TempDir dir;
    const Rgb upright = Blocks(64, 32);  // whole 16 x 16 blocks: every turn can be lossless
    QStringList args{"-o", "Sea.scr"};
    std::vector<std::string> inputs;
    for (int o = 1; o <= 8; ++o) {
        const std::string name = "o" + std::to_string(o) + ".jpg";
        inputs.push_back(WithExif(Jpeg(StoredFor(upright, o)), ExifSegment(o, {}, o == 6)));
        // inputs and the arguments grow together, so picture o of the saver comes from inputs[o -
        // 1].
        WriteWholeFile(dir.path + name, inputs.back());
        args << QString::fromStdString(name);
    }
    test::PackRun r = RunPack(args, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    // Orientation 1 needs no turn and is copied as it is, which leaves 7 of the 8 changed.
    EXPECT_NE(r.out.find("8 pictures (7 changed"), std::string::npos) << r.out;

    const std::vector<Stored> stored = StoredPictures(dir.path + "Sea.scr");
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored[0].bytes, inputs[0]);  // upright already: byte for byte
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const Stored& s = stored[size_t(o - 1)];
        EXPECT_EQ(s.tag, "JPG");
        const Rgb got = DecodeRgb(s.bytes);
        // Shows the turn went the right way: with eight different colours, a wrong turn or mirror
        // puts some block in the wrong place. The tighter pixel check that follows shows that
        // nothing was encoded again.
        EXPECT_TRUE(SameBlocks(got, upright, 12));
        // A lossless turn moves the stored DCT blocks: the pixels are the input's own, turned, but
        // for the rounding of the inverse DCT (encoding again would lose the grain).
        EXPECT_LE(MaxDifference(got, ShownFrom(DecodeRgb(inputs[size_t(o - 1)]), o)), 2);
        const ExifFacts exif = ReadJpegExif(s.bytes);
        EXPECT_EQ(exif.orientation, 1);
        EXPECT_GE(exif.orientationOffset, 0);  // the tag is kept, saying upright now
    }
}

TEST(PictureImport, TurnsPicturesWithPartialEdgeBlocksByEncodingAgain)
{
    test::TempDir dir;
    // 40 is two blocks of 16 and 8 over, 24 is one block and 8 over. A partial block lies only at
    // the right or bottom edge, so it cannot simply be moved to the left or top.
    const Rgb upright = Blocks(40, 24);  // not whole 16 x 16 blocks
    for (int o = 2; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        const std::string name = "edge" + std::to_string(o) + ".jpg";
        WriteWholeFile(dir.path + name, WithExif(Jpeg(StoredFor(upright, o), TJSAMP_420), ExifSegment(o)));
        // Every round packs to the same name, so the run must also replace the saver left by the
        // round before.
        test::PackRun r = RunPack({"-o", "Sea.scr", QString::fromStdString(name)}, dir.path);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<Stored> stored = StoredPictures(dir.path + "Sea.scr");
        ASSERT_EQ(stored.size(), 1u);
        // SameBlocks compares the size first, so a turn that trimmed the picture to whole blocks,
        // 32 x 16 here, would fail. The tolerance is wider than for lossless turns because the
        // picture has been through JPEG twice.
        EXPECT_TRUE(SameBlocks(DecodeRgb(stored[0].bytes), upright, 16));  // every edge pixel kept
        EXPECT_EQ(ReadJpegExif(stored[0].bytes).orientation, 1);
    }
}

// The mean colour of the whole picture.
QRgb MeanColour(const Rgb& r)
{
    int64_t sum[3] = {0, 0, 0};
    // The bytes go round red, green, blue without padding, so i % 3 is the channel.
    for (size_t i = 0; i < r.px.size(); ++i) sum[i % 3] += r.px[i];
    // At least 1, so that a picture which could not be decoded gives black and a failed comparison
    // instead of a division by zero.
    const int64_t n = std::max<int64_t>(1, int64_t(r.w) * r.h);
    return qRgb(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

::testing::AssertionResult Near(QRgb got, QRgb want, int tol)
{
    if (std::abs(qRed(got) - qRed(want)) <= tol && std::abs(qGreen(got) - qGreen(want)) <= tol &&
        std::abs(qBlue(got) - qBlue(want)) <= tol)
        return ::testing::AssertionSuccess();
    // The mask drops the alpha byte that qRgb sets to 255. Leading zeros are not printed: pure
    // green of 200 appears as #c800.
    return ::testing::AssertionFailure() << std::hex << "#" << (got & 0xFFFFFF) << " instead of #" << (want & 0xFFFFFF);
}

// Exercises four things at once: types are told by content, what the player can show is kept byte
// for byte, everything else becomes JPEG, and the pictures come in a fixed order.
TEST(PictureImport, AFolderOfMixedTypesLandsAsJpegBmpAndGif)
{
    test::TempDir dir;
    const std::string photos = dir.path + "photos/";
    fs::create_directories(photos + "sub/deeper");

    QImage alpha(20, 20, QImage::Format_ARGB32);
    // Red keeps 128 / 255 of its strength and the blue fills the other 127 / 255, hence the
    // expected colour (128, 0, 127) below.
    alpha.fill(qRgba(255, 0, 0, 128));  // half-transparent red over the blue background
    QImage deep(24, 16, QImage::Format_RGBA64);
    // Sixteen-bit channels whose high bytes are 16, 128 and 240, the colour expected after
    // reduction to eight bits.
    deep.fill(QColor::fromRgba64(0x1000, 0x8000, 0xF000, 0xFFFF));
    QImage plain(16, 16, QImage::Format_RGB32);
    plain.fill(qRgb(0, 200, 0));
    const std::string bmp = test::PictureBytes(8, 8, qRgb(10, 20, 30), "BMP"), gif = test::OnePixelGif();
    const std::string heic = HeifBytes(heif_compression_HEVC, 64, 64, qRgb(200, 100, 50));
    const std::string avif = HeifBytes(heif_compression_AV1, 64, 64, qRgb(50, 100, 200));
    ASSERT_FALSE(heic.empty());  // libheif's HEVC and AV1 encoders come with the setup
    ASSERT_FALSE(avif.empty());

    // The rows stand in the order expected in the saver, since stored[i] is compared with
    // cases[i]: numbers sort by value, so 9 comes before 10, and a folder's own files come before
    // those of its subfolders. The colour is used only for the JPG rows; BMP and GIF are compared
    // byte for byte.
    struct Case {
        std::string name, bytes;
        std::string tag;  // what lands
        QRgb colour;      // its mean colour
    } cases[] = {
        {"01 alpha.png", Encoded(alpha, "PNG"), "JPG", qRgb(128, 0, 127)},
        {"02 deep.tif", Encoded(deep, "TIFF"), "JPG", qRgb(16, 128, 240)},
        {"9 renamed.jpg", Encoded(plain, "PNG"), "JPG", qRgb(0, 200, 0)},
        {"10 photo.avif", avif, "JPG", qRgb(50, 100, 200)},
        {"sub/03 web.webp", Encoded(plain, "WEBP"), "JPG", qRgb(0, 200, 0)},
        {"sub/deeper/04 phone.heic", heic, "JPG", qRgb(200, 100, 50)},
        {"sub/deeper/05 old.bmp", bmp, "BMP", 0},
        {"sub/deeper/06 small.gif", gif, "GIF", 0},
    };
    for (const Case& c : cases) WriteWholeFile(photos + c.name, c.bytes);
    WriteWholeFile(photos + "notes.txt", "not a picture");
    // Two matching letters at the start must not be enough to count as a bitmap.
    WriteWholeFile(photos + "sub/readme", "BM: nor this, though it starts like a bitmap");
    // The content is a readable TIFF, so only the name can cause the skip; it is reported with a
    // reason of its own.
    WriteWholeFile(photos + "sub/deeper/05 old.nef", Encoded(deep, "TIFF"));  // a camera raw file beside its photo
    // A good picture that must be passed over silently: it is in neither the 9 pictures nor the 3
    // skipped files counted below.
    WriteWholeFile(photos + ".hidden.jpg", Jpeg(Blocks(16, 16)));
    const std::string listed = Jpeg(Blocks(32, 16));
    WriteWholeFile(dir.path + "listed.jpg", listed);

    // A folder, then the list on standard input; -v names every file it skipped, and why.
    test::PackRun r =
        RunPack({"-v", "-o", "Sea.scr", "--background-color", "#0000FF", "photos", "-"}, dir.path, "listed.jpg\n");
    ASSERT_EQ(r.code, 0) << r.err;
    // Eight from the folder and one from the list.
    EXPECT_NE(r.out.find("9 pictures"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 files that are not pictures skipped"), std::string::npos) << r.out;
    for (const char* line : {"skipped photos/notes.txt: not a picture\n", "skipped photos/sub/readme: not a picture\n",
                             "skipped photos/sub/deeper/05 old.nef: a camera raw file\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    const std::vector<Stored> stored = StoredPictures(dir.path + "Sea.scr");
    ASSERT_EQ(stored.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stored[i].tag, c.tag);
        if (c.tag == "JPG") EXPECT_TRUE(Near(MeanColour(DecodeRgb(stored[i].bytes)), c.colour, 6));
        else EXPECT_EQ(stored[i].bytes, c.bytes);
    }
    // The arguments are taken in the order given, so the listed file follows the whole folder, and
    // being an upright JPEG it is kept byte for byte.
    EXPECT_EQ(stored.back().bytes, listed);
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"Sea.scr", "listed.jpg", "photos"}));  // no work files left
}

TEST(PictureImport, MaxPixelsShrinksOnlyBiggerPictures)
{
    test::TempDir dir;
    // With a limit of 512, the small picture has 128 pixels and must stay untouched. The big one
    // has 2048, four times the limit, so both sides are halved to 32 x 16, exactly 512.
    const std::string small = Jpeg(Blocks(16, 8)), big = Jpeg(Blocks(64, 32));
    WriteWholeFile(dir.path + "small.jpg", small);
    WriteWholeFile(dir.path + "big.jpg", big);
    // Stored as 32 x 64, so the result is 32 x 16 only if the turn and the shrinking are both
    // done.
    WriteWholeFile(dir.path + "turned.jpg", WithExif(Jpeg(StoredFor(Blocks(64, 32), 6)), ExifSegment(6)));
    WriteWholeFile(dir.path + "big.png", Encoded(QImage(40, 40, QImage::Format_RGB32), "PNG"));
    // 1800 pixels: the scale is the root of 512 / 1800, about 0.533, which makes 60 x 30 into 32 x
    // 16.
    QImage green(60, 30, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    WriteWholeFile(dir.path + "big.webp", Encoded(green, "WEBP"));  // shrunk by libwebp as it decodes
    test::PackRun r =
        RunPack({"-o", "Sea.scr", "--max-pixels", "512", "small.jpg", "big.jpg", "turned.jpg", "big.png", "big.webp"},
                dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Stored> stored = StoredPictures(dir.path + "Sea.scr");
    ASSERT_EQ(stored.size(), 5u);
    const Rgb webp = DecodeRgb(stored[4].bytes);
    EXPECT_EQ(std::make_pair(webp.w, webp.h), std::make_pair(32, 16));
    EXPECT_TRUE(Near(MeanColour(webp), qRgb(0, 200, 0), 6));
    EXPECT_EQ(stored[0].bytes, small);
    const Rgb shrunk = DecodeRgb(stored[1].bytes), upright = DecodeRgb(stored[2].bytes),
              png = DecodeRgb(stored[3].bytes);
    EXPECT_EQ(std::make_pair(shrunk.w, shrunk.h), std::make_pair(32, 16));
    EXPECT_TRUE(SameBlocks(shrunk, Blocks(32, 16), 16));
    EXPECT_EQ(std::make_pair(upright.w, upright.h), std::make_pair(32, 16));  // turned and shrunk
    EXPECT_TRUE(SameBlocks(upright, Blocks(32, 16), 16));
    // No whole-number square has exactly 512 pixels (22 x 22 is 484), so the limit and the shape
    // are checked instead of one size.
    EXPECT_LE(png.w * png.h, 512);
    EXPECT_EQ(png.w, png.h);
}

TEST(PictureImport, SortByDateUsesTheDateTakenThenTheFileTime)
{
    test::TempDir dir;
    const std::string jpeg = Jpeg(Blocks(16, 16));
    WriteWholeFile(dir.path + "a.jpg", WithExif(jpeg, ExifSegment(1, "2021:06:01 10:00:00")));
    WriteWholeFile(dir.path + "b.jpg", WithExif(jpeg, ExifSegment(1, "2019:01:01 08:00:00", true)));
    WriteWholeFile(dir.path + "c.jpg", jpeg);  // no EXIF: its file time, 2020
    struct utimbuf t {
        1590000000, 1590000000
    };
    // Set after the file is written, since writing it would set the time to now. The dates are
    // months apart, so the time zone used to read them cannot change the order.
    ASSERT_EQ(::utime((dir.path + "c.jpg").c_str(), &t), 0);
    WriteWholeFile(dir.path + "d.jpg", WithExif(jpeg, ExifSegment(1, "2021:06:01 10:00:00")));  // same date as a

    // Calls CollectPictures directly and returns the first letter of each file name, so an order
    // reads as a short word.
    const auto order = [&](const char* sort) {
        std::string names;
        for (const CollectedPicture& p :
             CollectPictures({dir.path}, std::string(sort) == "date" ? PictureSort::Date : PictureSort::Name))
            names += FileNameOf(p.path)[0];
        return names;
    };
    EXPECT_EQ(order("name"), "abcd");
    // b is from 2019, c from 2020 by its file time, a and d from 2021. The tie between a and d
    // falls back to the order by name.
    EXPECT_EQ(order("date"), "bcad");
}

// Every refusal must give exit code 2, name the file at fault in its message, and leave the
// directory exactly as it was. A good picture usually comes with the bad input, to show that one
// bad file given by name stops the whole pack.
TEST(PictureImport, RefusesNamingTheFileAndLeavesNothing)
{
    test::TempDir dir;
    WriteWholeFile(dir.path + "good.jpg", Jpeg(Blocks(16, 16)));
    WriteWholeFile(dir.path + "notes.txt", "some text");
    // The right signature with nonsense after it: the file is recognised as a JPEG and fails only
    // when it is decoded, which gives a different message from notes.txt.
    WriteWholeFile(dir.path + "broken.jpg", std::string("\xFF\xD8\xFF\xE0") + std::string(40, 'x'));
    WriteWholeFile(dir.path + "broken.png", std::string("\x89PNG\r\n\x1A\n") + std::string(40, 'x'));
    WriteWholeFile(dir.path + "photo.png", Encoded(QImage(8, 8, QImage::Format_RGB32), "PNG"));
    WriteWholeFile(dir.path + "turned.jpg", WithExif(Jpeg(Blocks(16, 16)), ExifSegment(6)));
    fs::create_directories(dir.path + "empty");
    WriteWholeFile(dir.path + "empty/readme.txt", "no pictures here");
    WriteWholeFile(dir.path + "song.wav", test::WavBytes(0.2));
    // The literal is split so that the hexadecimal escape ends before the f of ftyp, which would
    // otherwise be read as another digit. The length of 12 is needed because the text begins with
    // zero bytes.
    WriteWholeFile(dir.path + "broken.m4a", std::string("\0\0\0\x20"
                                                        "ftypM4A ",
                                                        12) +
                                                std::string(400, 'x'));
    // The message is a part of the expected error output, not the whole of it.
    struct Case {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"good.jpg", "notes.txt"}, "'notes.txt': is not a picture of a known type"},
        {{"good.jpg", "--music", "notes.txt"}, "music file 'notes.txt': is not a music file that can be played"},
        {{"good.jpg", "--music", "song.wav", "--music", "broken.m4a"},
         "music file 'broken.m4a': is not a music file that can be played"},
        {{"good.jpg", "--music", "good.jpg"}, "music file 'good.jpg': is not a music file that can be played"},
        {{"good.jpg", "--music", "gone.mp3"}, "music file 'gone.mp3': cannot be read"},
        {{"empty"}, "'empty': holds no picture"},
        {{"good.jpg", "broken.jpg"}, "'broken.jpg': is not a JPEG that can be decoded"},
        {{"good.jpg", "broken.png"}, "'broken.png': cannot be read as PNG"},
        {{"-", "-"}, "only once"},
        // Headers that claim more pixels than one conversion may hold, for readers that cannot scale.
        {{"good.jpg", "wide.bmp"}, "'wide.bmp': is 40000000 × 5 pixels; converting it would take"},
        {{"huge.gif"}, "'huge.gif': is 65535 × 65535 pixels"},
        {{"photo.png", "huge1.jpg", "huge2.jpg"},
         "the pictures alone are 2147483648 bytes; the player reads a saver of at most 2,147,483,647. Pack it linked "
         "(--linked)"},
    };
    WriteWholeFile(dir.path + "wide.bmp", ClaimingBmp(40000000, 5));
    WriteWholeFile(dir.path + "huge.gif", ClaimingGif(65535, 65535));
    // Photos of more than 2 GiB are refused before any is converted (sparse files: no disk used).
    for (const char* name : {"huge1.jpg", "huge2.jpg"}) {
        WriteWholeFile(dir.path + name, Jpeg(Blocks(16, 16)));
        // Extends each JPEG to 1 GiB. Two of them make 2147483648 bytes, one more than the player
        // can read.
        fs::resize_file(dir.path + name, uint64_t(1) << 30);
    }
    // Taken once all the inputs exist, so that any name added later was left behind by a run.
    const std::vector<std::string> before = Names(dir.path);
    for (const Case& c : cases) {
        test::PackRun r = RunPack(QStringList{"-o", "Sea.scr"} + c.arguments, dir.path);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Names(dir.path), before);
    }
}

// Tracks keep their bytes and are typed by their content, whatever their names say.
TEST(PictureImport, MusicIsTypedByItsContent)
{
    test::TempDir dir;
    WriteWholeFile(dir.path + "good.jpg", Jpeg(Blocks(16, 16)));
    // Asserted, since without the encoded file the rest of the test would say nothing about how it
    // is typed.
    ASSERT_TRUE(test::EncodeTone(dir.path + "phone.m4a", 0.3, {"-c:a", "aac"}));
    ASSERT_TRUE(test::EncodeTone(dir.path + "windows.mp3", 0.3, {"-c:a", "wmav2", "-f", "asf"}));  // misnamed
    // No extension at all, so only the content can give the type.
    WriteWholeFile(dir.path + "song", test::MidiBytes());
    test::PackRun r = RunPack(
        {"-o", "Sea.scr", "good.jpg", "--music", "phone.m4a", "--music", "windows.mp3", "--music", "song"}, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    SaverContext ctx(true);
    ctx.start.OwnPath = dir.path + "Sea.scr";
    ASSERT_FALSE(ReadShowPackage(ctx));
    const SaverSettings& s = ctx.settings;
    ASSERT_EQ(s.MusicCount, 3);
    const char* tags[] = {"M4A", "WMA", "MID"};
    const char* files[] = {"phone.m4a", "windows.mp3", "song"};
    for (int k = 0; k < 3; ++k) {
        // Music entries follow the pictures in the same arrays. With one picture, the three tracks
        // are entries 2, 3 and 4.
        const int e = s.PictureCount + 1 + k;
        const std::string entry = s.Entries.items[size_t(e - s.Entries.first)];
        const int64_t offset = std::stoll(s.EntryOffsets.items[size_t(e - s.EntryOffsets.first)]);
        EXPECT_EQ(entry.substr(0, 3), tags[k]);
        EXPECT_EQ(ReadFileRange(dir.path + "Sea.scr", s.PayloadStart + offset, std::stoll(entry.substr(3))),
                  ReadWholeFile(dir.path + files[k]));
    }
}

// Uses the import and the writer directly, not through the tool, because the cancelling is done by
// the progress callback: returning false stops the work and PackCancelled is thrown.
TEST(PictureImport, CancellingStopsEachStepAndRemovesItsFiles)
{
    test::TempDir dir;
    std::vector<CollectedPicture> pictures;
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.path + "p" + std::to_string(i) + ".png";
        WriteWholeFile(path, Encoded(QImage(16, 16, QImage::Format_RGB32), "PNG"));
    }
    pictures = CollectPictures({dir.path}, PictureSort::Name);
    ASSERT_EQ(pictures.size(), 6u);
    ImportOptions options;
    // The work directory is the one that holds the inputs, so any converted file left behind shows
    // up in the count of names.
    options.workDir = dir.path;
    options.threads = 2;
    {
        // Cancelled at the first report: on a busy machine every conversion may be done before the
        // first one, which is then the final report, so no later report can be counted on.
        PictureImport import(options);
        int calls = 0;
        // The first call raises calls to 1, and 1 > 1 is false, so the very first report cancels.
        // A second report would raise the count and fail the check below.
        EXPECT_THROW(import.Prepare(pictures, [&](const PackProgress&) { return ++calls > 1; }), PackCancelled);
        EXPECT_EQ(calls, 1);  // nothing more is reported once cancelled
    }
    EXPECT_EQ(Names(dir.path).size(), 6u);  // the converted files went with the import

    // This import must live until the saver has been written: the converted files belong to it and
    // are removed when it is destroyed, while the pack refers to them.
    PictureImport import(options);
    PackProgress last;
    std::vector<PackFile> files = import.Prepare(pictures, [&](const PackProgress& p) {
        last = p;
        return true;
    });
    EXPECT_EQ(last.filesDone, 6);
    EXPECT_EQ(last.bytesDone, last.bytesTotal);
    PackSpec pack;
    for (PackFile& f : files) pack.pictures.push_back({f});
    // Goes on while nothing has been written and cancels at the first report with bytes done, so
    // the cancelling falls in the middle of writing and there is a partial file to remove.
    EXPECT_THROW(WriteSaverFile(pack, dir.path + "Sea.scr", [](const PackProgress& p) { return p.bytesDone == 0; }),
                 PackCancelled);
    EXPECT_FALSE(FileExists(dir.path + "Sea.scr"));
    // The same pack is written again, which shows that a cancelled write leaves the converted
    // files usable.
    WriteSaverFile(pack, dir.path + "Sea.scr", [&](const PackProgress& p) {
        last = p;
        return true;
    });
    EXPECT_EQ(last.stage, PackProgress::Stage::Writing);
    // The last report must count the whole saver, not only the pictures, so that a progress bar
    // ends at its full length.
    EXPECT_EQ(last.bytesDone, FileLength(dir.path + "Sea.scr"));
}

// In a linked saver the entries are paths. A file that can be used as it is gets linked where it
// lies; the others are reached through the folder named after the saver.
TEST(PictureImport, ALinkedPackLinksWhatMustChangeFromAFolderBesideTheSaver)
{
    test::TempDir dir;
    const Rgb upright = Blocks(64, 32);
    const std::string plain = Jpeg(upright);
    WriteWholeFile(dir.path + "keep.jpg", plain);
    WriteWholeFile(dir.path + "turned.jpg", WithExif(Jpeg(StoredFor(upright, 6)), ExifSegment(6)));
    WriteWholeFile(dir.path + "photo.png", Encoded(QImage(8, 8, QImage::Format_RGB32), "PNG"));
    WriteWholeFile(dir.path + "named.jpeg", plain);
    fs::create_directories(dir.path + "Sea.pictures");
    // Left from a supposed earlier pack, to show that the folder is replaced as a whole and not
    // added to.
    WriteWholeFile(dir.path + "Sea.pictures/stale.jpg", plain);

    const QStringList inputs{"keep.jpg", "turned.jpg", "photo.png", "named.jpeg"};
    test::PackRun r = RunPack(QStringList{"--linked", "-o", "Sea.scr"} + inputs, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    SaverContext ctx(true);
    ctx.start.OwnPath = dir.path + "Sea.scr";
    ASSERT_FALSE(ReadShowPackage(ctx));
    const std::string folder = dir.path + "Sea.pictures/";
    // The files in the folder are numbered by their place in the show, not by their place in the
    // folder, so they begin at 2 because keep.jpg is the first picture.
    EXPECT_EQ(ctx.settings.Entries.items,
              (std::vector<std::string>{dir.path + "keep.jpg", folder + "2.jpg", folder + "3.jpg", folder + "4.jpg"}));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"2.jpg", "3.jpg", "4.jpg"}));  // the earlier folder replaced
    EXPECT_TRUE(SameBlocks(DecodeRgb(ReadWholeFile(folder + "2.jpg")), upright, 12));
    EXPECT_EQ(fs::read_symlink(folder + "4.jpg"), dir.path + "named.jpeg");  // its name now ends in its type

    // A pack that fails once the folder is in place puts the earlier folder back.
    const std::string converted = ReadWholeFile(folder + "3.jpg");
    // The long caption is what makes this pack fail; the inputs are the same ones that have just
    // succeeded.
    r = RunPack(QStringList{"--linked", "-o", "Sea.scr", "--caption", QString(127, 'c')} + inputs, dir.path);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"2.jpg", "3.jpg", "4.jpg"}));
    EXPECT_EQ(ReadWholeFile(folder + "3.jpg"), converted);
    // The full list also shows that neither the failed folder nor a set-aside copy of the earlier
    // one remains.
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"Sea.pictures", "Sea.scr", "keep.jpg", "named.jpeg",
                                                         "photo.png", "turned.jpg"}));
}

TEST(PictureImport, SixteenBitPngsKeepTheirTransparentColourToTheLastBit)
{
    // The transparent colour and one a single low bit away from it, which stays opaque.
    test::TempDir dir;
    // PNG stores 16-bit samples high byte first. tRNS uses the same six bytes for an RGB colour,
    // so `key` serves both as a pixel and as the chunk's data.
    auto rgb16 = [](uint16_t r, uint16_t g, uint16_t b) {
        return std::string{char(r >> 8), char(r & 255), char(g >> 8), char(g & 255), char(b >> 8), char(b & 255)};
    };
    // Cut to eight bits, key and near are both 12 56 9A. A converter that reduced the depth before
    // comparing would make both transparent.
    const std::string key = rgb16(0x1234, 0x5678, 0x9ABC), near = rgb16(0x1235, 0x5678, 0x9ABC),
                      red = rgb16(0xFFFF, 0, 0);
    std::string rows;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) rows += x < 8 ? key : x < 16 ? near : red;
    WriteWholeFile(dir.path + "t16.png", PngChunks(24, 16, 16, 2, key, rows));
    test::PackRun r = RunPack({"-o", "Sea.scr", "--background-color", "#0000FF", "t16.png"}, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    const Rgb got = DecodeRgb(StoredPictures(dir.path + "Sea.scr").at(0).bytes);
    ASSERT_EQ(std::make_pair(got.w, got.h), std::make_pair(24, 16));
    // Samples row 8, halfway down; the columns used below, 3, 11 and 20, lie well inside the three
    // bands.
    auto at = [&](int x) { return qRgb(got.At(x, 8)[0], got.At(x, 8)[1], got.At(x, 8)[2]); };
    EXPECT_TRUE(Near(at(3), qRgb(0, 0, 255), 8));          // transparent: the background
    EXPECT_TRUE(Near(at(11), qRgb(0x12, 0x56, 0x9A), 8));  // opaque, as it is
    EXPECT_TRUE(Near(at(20), qRgb(255, 0, 0), 8));
}

TEST(PictureImport, EveryConvertedTypeKeepsColourAtFullResolution)
{
    // A checkerboard of single red and blue pixels turns purple when colour is halved.
    test::TempDir dir;
    QImage board(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"board.png", Encoded(board, "PNG")},
        {"board.tif", Encoded(board, "TIFF")},
        {"board.webp", Encoded(board, "WEBP")},
        {"board.heic", test::HeifBytes(board, heif_compression_HEVC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(dir.path + c.name, c.bytes);
        test::PackRun r = RunPack({"-o", "Sea.scr", c.name}, dir.path);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string jpeg = StoredPictures(dir.path + "Sea.scr").at(0).bytes;
        // Only the header is read here, since DecodeRgb does not return the subsampling. sub
        // starts at -1, so a header that cannot be read fails the check below.
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, sub = -1, cs = 0;
        tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), (unsigned long)jpeg.size(), &w, &h,
                            &sub, &cs);
        tjDestroy(tj);
        EXPECT_EQ(sub, TJSAMP_444);
    }
    // And what that keeps: the PNG's pixels stay red or blue.
    test::PackRun r = RunPack({"-o", "Sea.scr", "board.png"}, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    const Rgb got = DecodeRgb(StoredPictures(dir.path + "Sea.scr").at(0).bytes);
    // Counted instead of checked pixel by pixel, so that a failure gives one number and not up to
    // 1024 messages.
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = got.At(x, y);
            const bool red = (x + y) % 2;
            // The limits leave room for JPEG loss. Averaged red and blue would be near 127 in both
            // channels, which fails both conditions.
            wrong += red ? !(p[0] > 160 && p[2] < 96) : !(p[2] > 160 && p[0] < 96);
        }
    EXPECT_EQ(wrong, 0);
}

// A picture found in a folder is skipped with a warning when it cannot be read, whereas one given
// by name makes the pack fail, as the last run here shows.
TEST(PictureImport, AFolderSkipsAndNamesEachPictureThatCannotBeRead)
{
    test::TempDir dir;
    const std::string photos = dir.path + "photos/";
    fs::create_directories(photos);
    const std::string good = Jpeg(Blocks(16, 16));
    WriteWholeFile(photos + "1 good.jpg", good);
    // The cut comes after the signature (8 bytes) and the IHDR chunk (25), so the type and size
    // can be read and only the picture data is cut short.
    WriteWholeFile(photos + "2 cut.png", Encoded(QImage(40, 40, QImage::Format_RGB32), "PNG").substr(0, 60));
    WriteWholeFile(photos + "3 broken.jpg", std::string("\xFF\xD8\xFF\xE0") + std::string(40, 'x'));
    WriteWholeFile(photos + "4 good.jpg", good);
    test::PackRun r = RunPack({"-o", "Sea.scr", "photos"}, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    // The warnings go to the error output although the run succeeds with exit code 0.
    EXPECT_NE(r.err.find("2 cut.png': cannot be read as PNG"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 broken.jpg': is not a JPEG that can be decoded"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2 pictures"), std::string::npos) << r.out;
    const std::vector<Stored> stored = StoredPictures(dir.path + "Sea.scr");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].bytes, good);

    // With none left, the folder is refused, naming every one; a picture given by name is refused.
    fs::remove(photos + "1 good.jpg");
    fs::remove(photos + "4 good.jpg");
    // A new name for the saver, because Sea.scr already exists from the first run and could not
    // show that nothing was written.
    r = RunPack({"-o", "None.scr", "photos"}, dir.path);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("2 cut.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 broken.jpg"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path + "None.scr"));
    r = RunPack({"-o", "None.scr", "photos/3 broken.jpg"}, dir.path);
    EXPECT_EQ(r.code, 2);
}

TEST(PictureImport, AHeaderClaimingAHugePictureIsShrunkWhileItDecodes)
{
    // 161 bytes that claim 16,000 × 12,000: read at an eighth, a row at a time, and shrunk.
    test::TempDir dir;
    // Decoded in full, this would take 16000 * 12000 * 3 bytes, 576 MB. At an eighth it is 2000 x
    // 1500.
    WriteWholeFile(dir.path + "claims.jpg", ClaimingJpeg(16000, 12000));
    test::PackRun r = RunPack({"-o", "Sea.scr", "--max-pixels", "12000", "claims.jpg"}, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    const Rgb got = DecodeRgb(StoredPictures(dir.path + "Sea.scr").at(0).bytes);
    EXPECT_LE(got.w * got.h, 12000);
    // The lower limit catches a result shrunk too far. At 4 to 3, 12000 pixels are about 126.5 x
    // 94.9, and rounded down 126 x 94 is 11844.
    EXPECT_GE(got.w * got.h, 11000);
    // Whole-number sides cannot keep 4 to 3 exactly: 126 / 94 is 1.340 against 1.333, within the
    // tolerance.
    EXPECT_NEAR(double(got.w) / got.h, 4.0 / 3.0, 0.02);
}

}  // namespace
}  // namespace starsail
