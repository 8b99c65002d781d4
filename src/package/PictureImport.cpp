#include "package/PictureImport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <libheif/heif.h>
#include <turbojpeg.h>
#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "package/Messages.h"
#include "platform/AudioDecoder.h"
#include "platform/Files.h"
#include "platform/MediaPlayer.h"
#include "platform/RunError.h"
#include "surfaces/Parallel.h"

namespace starsail {

namespace fs = std::filesystem;

namespace {

// reason is already in the locale's language.
[[noreturn]] void Refuse(const std::string& path, const std::string& reason)
{
    throw PackError(PackSay(QT_TRANSLATE_NOOP("package", "'%1': %2"), path, reason));
}

std::string CannotBeRead(const std::string& why)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "cannot be read: %1"), why);
}
std::string NotDecodable(const std::string& why)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "is not a JPEG that can be decoded: %1"), why);
}
std::string CannotBeReadAs(PictureType type, const std::string& why)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "cannot be read as %1: %2"), PictureTypeName(type), why);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// --- EXIF -------------------------------------------------------------------------------------

struct TiffReader {
    std::string_view b;
    bool big = false;
    bool Has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at + n <= int64_t(b.size()); }
    uint32_t U16(int64_t at) const
    {
        auto c = [&](int64_t i) { return uint32_t(uint8_t(b[size_t(at + i)])); };
        return big ? (c(0) << 8) | c(1) : c(0) | (c(1) << 8);
    }
    uint32_t U32(int64_t at) const
    {
        auto c = [&](int64_t i) { return uint32_t(uint8_t(b[size_t(at + i)])); };
        return big ? (c(0) << 24) | (c(1) << 16) | (c(2) << 8) | c(3)
                   : c(0) | (c(1) << 8) | (c(2) << 16) | (c(3) << 24);
    }
    // Calls entry(tag, type, count, entry offset) for each entry of the directory at `at`.
    template <typename F>
    void Directory(int64_t at, F&& entry) const
    {
        if (!Has(at, 2)) return;
        const uint32_t n = U16(at);
        for (uint32_t i = 0; i < n && Has(at + 2 + 12 * int64_t(i), 12); ++i) {
            const int64_t e = at + 2 + 12 * int64_t(i);
            entry(U16(e), U16(e + 2), U32(e + 4), e);
        }
    }
    std::string Ascii(uint32_t type, uint32_t count, int64_t e) const
    {
        if (type != 2 || count < 19) return {};
        const int64_t at = count <= 4 ? e + 8 : int64_t(U32(e + 8));
        if (!Has(at, 19)) return {};
        std::string s(b.substr(size_t(at), 19));
        return s.find_first_not_of("0123456789: ") == std::string::npos && s != "0000:00:00 00:00:00" ? s
                                                                                                      : std::string();
    }
};

}  // namespace

ExifFacts ReadTiffExif(std::string_view tiff)
{
    ExifFacts facts;
    TiffReader r{tiff};
    if (StartsWith(tiff, "MM")) r.big = true;
    else if (!StartsWith(tiff, "II")) return facts;
    if (!r.Has(0, 8) || r.U16(2) != 42) return facts;
    facts.bigEndian = r.big;
    int64_t exifDir = -1;
    std::string changed, taken;
    r.Directory(r.U32(4), [&](uint32_t tag, uint32_t type, uint32_t count, int64_t e) {
        if (tag == 0x0112 && type == 3 && count >= 1) {
            const uint32_t v = r.U16(e + 8);
            facts.orientationOffset = e + 8;
            facts.orientation = v >= 1 && v <= 8 ? int(v) : 1;
        } else if (tag == 0x0132) {
            changed = r.Ascii(type, count, e);
        } else if (tag == 0x8769 && count == 1) {
            exifDir = r.U32(e + 8);
        }
    });
    r.Directory(exifDir, [&](uint32_t tag, uint32_t type, uint32_t count, int64_t e) {
        if (tag == 0x9003) taken = r.Ascii(type, count, e);
    });
    facts.date = taken.empty() ? changed : taken;
    return facts;
}

ExifFacts ReadJpegExif(std::string_view jpeg)
{
    // The markers before the first scan; EXIF is an APP1 segment starting "Exif\0\0".
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        const size_t length = (size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        if (marker == 0xE1 && length >= 8 && jpeg.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) {
            const size_t tiff = at + 10;
            ExifFacts facts = ReadTiffExif(jpeg.substr(tiff, length - 8));
            if (facts.orientationOffset >= 0) facts.orientationOffset += int64_t(tiff);
            return facts;
        }
        at += 2 + length;
    }
    return {};
}

// --- Types ------------------------------------------------------------------------------------

PictureType DetectPictureType(std::string_view h)
{
    auto at = [&](size_t offset, std::string_view magic) {
        return h.size() >= offset + magic.size() && h.substr(offset, magic.size()) == magic;
    };
    if (at(0, "\xFF\xD8\xFF")) return PictureType::Jpeg;
    if (at(0, "\x89PNG\r\n\x1A\n")) return PictureType::Png;
    if (at(0, "GIF87a") || at(0, "GIF89a")) return PictureType::Gif;
    if (at(0, "BM") && h.size() >= 18) {
        // The size of the header that follows names the BMP versions; text starting "BM" is none.
        const uint32_t info = uint32_t(uint8_t(h[14])) | (uint32_t(uint8_t(h[15])) << 8) |
                              (uint32_t(uint8_t(h[16])) << 16) | (uint32_t(uint8_t(h[17])) << 24);
        if (info == 12 || info == 16 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
            info == 124)
            return PictureType::Bmp;
    }
    if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4)) ||
        at(0, std::string_view("II+\0", 4)) || at(0, std::string_view("MM\0+", 4)))
        return PictureType::Tiff;
    if (at(0, "RIFF") && at(8, "WEBP")) return PictureType::Webp;
    if (at(4, "ftyp") && h.size() >= 12) {
        // The major brand, then the compatible ones as far as the head reaches.
        uint32_t boxSize = (uint32_t(uint8_t(h[0])) << 24) | (uint32_t(uint8_t(h[1])) << 16) |
                           (uint32_t(uint8_t(h[2])) << 8) | uint8_t(h[3]);
        const size_t end = std::min<size_t>(h.size(), std::max<uint32_t>(boxSize, 12));
        bool heif = false;
        for (size_t b = 8; b + 4 <= end; b += (b == 8 ? 8 : 4)) {
            const std::string_view brand = h.substr(b, 4);
            if (brand == "avif" || brand == "avis") return PictureType::Avif;
            if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
                brand == "heis" || brand == "mif1" || brand == "msf1")
                heif = true;
        }
        if (heif) return PictureType::Heif;
    }
    return PictureType::Unknown;
}

const char* PictureTypeName(PictureType type)
{
    switch (type) {
    case PictureType::Jpeg: return "JPEG";
    case PictureType::Bmp: return "BMP";
    case PictureType::Gif: return "GIF";
    case PictureType::Png: return "PNG";
    case PictureType::Tiff: return "TIFF";
    case PictureType::Webp: return "WebP";
    case PictureType::Heif: return "HEIF";
    case PictureType::Avif: return "AVIF";
    case PictureType::Unknown: break;
    }
    return "unknown";
}

namespace {

void InitHeif()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

bool QtReads(const char* format)
{
    static const QList<QByteArray> formats = [] {
        QImageReader::setAllocationLimit(4096);  // megabytes: a 16-bit 100-megapixel scan still goes in
        return QImageReader::supportedImageFormats();
    }();
    return formats.contains(QByteArray(format));
}

}  // namespace

bool CanReadPictureType(PictureType type)
{
    switch (type) {
    case PictureType::Jpeg:
    case PictureType::Bmp:
    case PictureType::Gif:
    case PictureType::Png: return true;
    case PictureType::Tiff: return QtReads("tiff");
    case PictureType::Webp: return QtReads("webp");
    case PictureType::Heif: InitHeif(); return heif_have_decoder_for_format(heif_compression_HEVC) != 0;
    case PictureType::Avif: InitHeif(); return heif_have_decoder_for_format(heif_compression_AV1) != 0;
    case PictureType::Unknown: break;
    }
    return false;
}

std::string PictureTypesText(bool converted)
{
    std::vector<PictureType> types;
    for (PictureType t : {PictureType::Jpeg, PictureType::Bmp, PictureType::Gif, PictureType::Png, PictureType::Tiff,
                          PictureType::Webp, PictureType::Heif, PictureType::Avif})
        if (CanReadPictureType(t) &&
            (!converted || (t != PictureType::Jpeg && t != PictureType::Bmp && t != PictureType::Gif)))
            types.push_back(t);
    std::string text;
    for (size_t i = 0; i < types.size(); ++i)
        text += (i == 0                  ? std::string()
                 : i + 1 == types.size() ? (converted ? PackSay(QT_TRANSLATE_NOOP("package", " and "))
                                                      : PackSay(QT_TRANSLATE_NOOP("package", " or ")))
                                         : PackSay(QT_TRANSLATE_NOOP("package", ", "))) +
                PictureTypeName(types[i]);
    return text;
}

// --- Collecting -------------------------------------------------------------------------------

bool NaturalLess(std::string_view a, std::string_view b)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ei;
            j = ej;
            continue;
        }
        const char x = lower(a[i]), y = lower(b[j]);
        if (x != y) return uint8_t(x) < uint8_t(y);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or leading zeros: a fixed order all the same
}

namespace {

std::string ReadHead(const std::string& path, int64_t size)
{
    try {
        return ReadFileRange(path, 0, size);
    } catch (const RunError& e) {
        Refuse(path, CannotBeRead(e.what()));
    }
}

std::string HeifDate(const std::string& bytes);

// Raw files of cameras that are built like TIFF files.
bool IsCameraRaw(const std::string& path, std::string_view head)
{
    if (head.size() >= 10 && head.substr(8, 2) == "CR") return true;  // Canon
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    for (const char* raw : {"dng", "nef", "nrw", "cr2", "arw", "srf", "sr2", "orf", "rw2", "pef", "srw", "3fr", "erf",
                            "kdc", "mef", "mos", "iiq", "dcr"})
        if (ext == raw) return true;
    return false;
}

std::string DateOf(const CollectedPicture& p, const struct stat& st)
{
    std::string date;
    if (p.type == PictureType::Jpeg) date = ReadJpegExif(ReadHead(p.path, 256 * 1024)).date;
    else if (p.type == PictureType::Tiff) date = ReadTiffExif(ReadHead(p.path, p.size)).date;
    else if (p.type == PictureType::Heif || p.type == PictureType::Avif) date = HeifDate(ReadHead(p.path, p.size));
    if (!date.empty()) return date;
    char text[32];
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

struct Collector {
    PictureSort sort;
    std::istream* listInput;
    std::vector<SkippedFile> skipped;
    std::vector<CollectedPicture> found;
    std::set<std::pair<dev_t, ino_t>> folders;  // a link back up a tree is followed once

    // A file given by name must be a picture; one found in a folder is skipped when it is not.
    void File(const std::string& path, const struct stat& st, bool given)
    {
        if (!S_ISREG(st.st_mode)) {
            if (given) Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "is not a regular file")));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "not a regular file"))});
            return;
        }
        if (::access(path.c_str(), R_OK) != 0) Refuse(path, CannotBeRead(std::strerror(errno)));
        CollectedPicture p{path, DetectPictureType(ReadHead(path, 32)), int64_t(st.st_size), {}};
        if (p.type == PictureType::Unknown) {
            if (given)
                Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "is not a picture of a known type (%1)"),
                                     PictureTypesText(false)));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "not a picture"))});
            return;
        }
        if (p.type == PictureType::Tiff && IsCameraRaw(path, ReadHead(path, 32))) {
            // Their TIFF structure holds only a thumbnail for other readers; the JPEG beside them is the photo.
            if (given)
                Refuse(path,
                       PackSay(QT_TRANSLATE_NOOP(
                           "package", "is a camera raw file, which cannot be converted here: give its JPEG instead")));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "a camera raw file"))});
            return;
        }
        if (!CanReadPictureType(p.type))
            Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "is a %1 picture, which this machine cannot read"),
                                 PictureTypeName(p.type)));
        if (sort == PictureSort::Date) p.date = DateOf(p, st);
        found.push_back(std::move(p));
    }

    void Folder(const std::string& path, const struct stat& st)
    {
        if (!folders.insert({st.st_dev, st.st_ino}).second) return;
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
        }
        if (ec) Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "cannot be listed: %1"), ec.message()));
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
        const std::string base = path.empty() || path.back() == '/' ? path : path + "/";
        for (const std::string& name : names) Input(base + name, false);
    }

    void Input(const std::string& path, bool given)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            if (given) Refuse(path, CannotBeRead(std::strerror(errno)));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "a broken link"))});
            return;
        }
        if (S_ISDIR(st.st_mode)) Folder(path, st);
        else File(path, st, given);
    }

    void List()
    {
        if (!listInput)
            throw PackError(
                PackSay(QT_TRANSLATE_NOOP("package", "'-' reads a list of pictures, but there is no list to read")));
        std::string line;
        while (std::getline(*listInput, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) Input(line, true);
        }
    }
};

}  // namespace

std::vector<CollectedPicture> CollectPictures(const std::vector<std::string>& inputs, PictureSort sort,
                                              std::istream* listInput, int64_t* skipped,
                                              std::vector<SkippedFile>* skippedFiles)
{
    Collector c{sort, listInput, {}, {}, {}};
    for (const std::string& input : inputs) {
        const size_t before = c.found.size();
        if (input == "-") c.List();
        else c.Input(input, true);
        if (c.found.size() == before && input != "-") {
            struct stat st;
            if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                Refuse(input, PackSay(QT_TRANSLATE_NOOP("package", "holds no picture")));
        }
    }
    if (sort == PictureSort::Date)
        std::stable_sort(c.found.begin(), c.found.end(),
                         [](const CollectedPicture& a, const CollectedPicture& b) { return a.date < b.date; });
    if (skipped) *skipped = int64_t(c.skipped.size());
    if (skippedFiles) *skippedFiles = std::move(c.skipped);
    return std::move(c.found);
}

// --- Pixels -----------------------------------------------------------------------------------

namespace {

struct TjHandle {
    tjhandle h;
    explicit TjHandle(tjhandle handle) : h(handle) {}
    ~TjHandle()
    {
        if (h) tjDestroy(h);
    }
};

// A picture on its way to JPEG: upright RGB pixels, and the subsampling it should be encoded with.
struct Pixels {
    QImage image;  // Format_RGB888
    int subsampling = TJSAMP_420;
};

// The picture turned as EXIF orientation o asks: 2 mirrored, 3 half a turn, 4 upside down,
// 5 mirrored along the main diagonal, 6 a quarter turn clockwise, 7 along the other diagonal,
// 8 a quarter turn anticlockwise.
QImage Upright(const QImage& in, int o)
{
    const bool quarter = o >= 5;
    const QImage turned = quarter ? in.transformed(QTransform().rotate(o == 8 ? 270 : 90)) : in;
    switch (o) {
    case 2: return turned.mirrored(true, false);
    case 3: return turned.mirrored(true, true);
    case 4: return turned.mirrored(false, true);
    case 5: return turned.mirrored(true, false);
    case 7: return turned.mirrored(false, true);
    default: return turned;
    }
}

// Transparent parts over the background colour (0x00BBGGRR), as RGB888.
QImage Flattened(const QImage& in, uint32_t background)
{
    if (!in.hasAlphaChannel()) return in.convertToFormat(QImage::Format_RGB888);
    const QImage argb = in.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB888);
    const int bg[3] = {int(background & 255), int((background >> 8) & 255), int((background >> 16) & 255)};
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uint8_t* d = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(s[x]);
            const int c[3] = {qRed(s[x]), qGreen(s[x]), qBlue(s[x])};
            for (int k = 0; k < 3; ++k) d[3 * x + k] = uint8_t((c[k] * a + bg[k] * (255 - a) + 127) / 255);
        }
    }
    return out;
}

QImage Shrunk(const QImage& in, int64_t maxPixels)
{
    const int64_t area = int64_t(in.width()) * in.height();
    if (maxPixels <= 0 || area <= maxPixels) return in;
    const double f = std::sqrt(double(maxPixels) / double(area));
    const int w = std::max(1, int(in.width() * f)), h = std::max(1, int(in.height() * f));
    return in.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::string EncodeJpeg(const Pixels& p, int quality, const std::string& path)
{
    TjHandle tj(tjInitCompress());
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const QImage& im = p.image;
    if (!tj.h || tjCompress2(tj.h, im.constBits(), im.width(), int(im.bytesPerLine()), im.height(), TJPF_RGB, &out,
                             &size, p.subsampling, quality, 0) != 0) {
        const std::string why = tj.h ? tjGetErrorStr2(tj.h) : "no encoder";
        if (out) tjFree(out);
        Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "cannot be encoded as JPEG: %1"), why));
    }
    std::string bytes(reinterpret_cast<char*>(out), size_t(size));
    tjFree(out);
    return bytes;
}

// Decodes a JPEG to RGB, already reduced in the DCT as far as the size limit allows.
QImage DecodeJpegPixels(const std::string& bytes, int64_t maxPixels, const std::string& path)
{
    TjHandle tj(tjInitDecompress());
    int w = 0, h = 0, sub = 0, cs = 0;
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!tj.h || tjDecompressHeader3(tj.h, data, (unsigned long)bytes.size(), &w, &h, &sub, &cs) != 0)
        Refuse(path, NotDecodable(tj.h ? tjGetErrorStr2(tj.h) : "no decoder"));
    int n = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&n);
    int sw = w, sh = h;
    const double target = maxPixels > 0 ? std::min(1.0, std::sqrt(double(maxPixels) / (double(w) * h))) : 1.0;
    for (int i = 0; i < n; ++i) {  // the smallest scale that still gives at least the target size
        const int tw = TJSCALED(w, factors[i]), th = TJSCALED(h, factors[i]);
        if (factors[i].num <= factors[i].denom && tw >= int(w * target) && th >= int(h * target) &&
            int64_t(tw) * th < int64_t(sw) * sh) {
            sw = tw;
            sh = th;
        }
    }
    QImage image(sw, sh, QImage::Format_RGB888);
    if (image.isNull()) Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "is too large to convert")));
    const int pf = (cs == TJCS_CMYK || cs == TJCS_YCCK) ? TJPF_CMYK : TJPF_RGB;
    std::vector<unsigned char> cmyk;
    unsigned char* target8 = pf == TJPF_RGB ? image.bits() : (cmyk.resize(size_t(sw) * sh * 4), cmyk.data());
    const int pitch = pf == TJPF_RGB ? int(image.bytesPerLine()) : sw * 4;
    if (tjDecompress2(tj.h, data, (unsigned long)bytes.size(), target8, sw, pitch, sh, pf, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj.h) != TJERR_WARNING)
        Refuse(path, NotDecodable(tjGetErrorStr2(tj.h)));
    if (pf == TJPF_CMYK) {  // Adobe's inverted CMYK, as cameras and editors write it
        for (int y = 0; y < sh; ++y) {
            uint8_t* d = image.scanLine(y);
            const unsigned char* s = cmyk.data() + size_t(y) * sw * 4;
            for (int x = 0; x < sw; ++x)
                for (int k = 0; k < 3; ++k) d[3 * x + k] = uint8_t(s[4 * x + k] * s[4 * x + 3] / 255);
        }
    }
    return image;
}

// The whole JPEG decodes (at an eighth of its size, which still reads every block); a file cut
// short still shows, as in the player.
void CheckJpeg(const std::string& bytes, const std::string& path, int64_t& width, int64_t& height)
{
    TjHandle tj(tjInitDecompress());
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    int w = 0, h = 0, sub = 0, cs = 0;
    auto fail = [&] { Refuse(path, NotDecodable(tj.h ? tjGetErrorStr2(tj.h) : "no decoder")); };
    if (!tj.h || tjDecompressHeader3(tj.h, data, (unsigned long)bytes.size(), &w, &h, &sub, &cs) != 0 || w <= 0 ||
        h <= 0)
        fail();
    const tjscalingfactor eighth{1, 8};
    const int sw = TJSCALED(w, eighth), sh = TJSCALED(h, eighth);
    std::vector<unsigned char> small(size_t(sw) * sh * 4);
    const int pf = (cs == TJCS_CMYK || cs == TJCS_YCCK) ? TJPF_CMYK : TJPF_RGB;
    if (tjDecompress2(tj.h, data, (unsigned long)bytes.size(), small.data(), sw, 0, sh, pf, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj.h) != TJERR_WARNING)
        fail();
    width = w;
    height = h;
}

// Lossless turn of a JPEG; empty when the picture's edge blocks do not allow it.
std::string TurnJpeg(const std::string& bytes, int orientation, int options)
{
    static const int ops[9] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                               TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    TjHandle tj(tjInitTransform());
    tjtransform xf{};
    xf.op = ops[orientation];
    xf.options = options;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (!tj.h || tjTransform(tj.h, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size(), 1,
                             &out, &size, &xf, 0) != 0) {
        if (out) tjFree(out);
        return {};
    }
    std::string turned(reinterpret_cast<char*>(out), size_t(size));
    tjFree(out);
    // The markers came along: the orientation must now say "upright", or viewers turn it twice.
    const ExifFacts exif = ReadJpegExif(turned);
    if (exif.orientationOffset >= 0) {
        turned[size_t(exif.orientationOffset)] = char(exif.bigEndian ? 0 : 1);
        turned[size_t(exif.orientationOffset + 1)] = char(exif.bigEndian ? 1 : 0);
    }
    return turned;
}

int JpegSubsampling(const std::string& bytes)
{
    TjHandle tj(tjInitDecompress());
    int w = 0, h = 0, sub = TJSAMP_420, cs = 0;
    if (tj.h)
        tjDecompressHeader3(tj.h, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size(), &w,
                            &h, &sub, &cs);
    return sub >= 0 && sub < TJ_NUMSAMP && sub != TJSAMP_GRAY ? sub : (sub == TJSAMP_GRAY ? TJSAMP_GRAY : TJSAMP_420);
}

QImage ReadWithQt(const std::string& bytes, const std::string& path, PictureType type)
{
    QtReads("png");  // sets the allocation limit once
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    static const char* formats[] = {"", "jpeg", "bmp", "gif", "png", "tiff", "webp"};
    QImageReader reader(&device, formats[int(type)]);
    reader.setAutoTransform(true);  // TIFF and PNG orientation tags
    QImage image = reader.read();
    if (image.isNull()) Refuse(path, CannotBeReadAs(type, reader.errorString().toStdString()));
    return image;
}

struct HeifContext {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    ~HeifContext()
    {
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        heif_context_free(ctx);
    }
    bool Open(const std::string& bytes, std::string* why)
    {
        InitHeif();
        heif_error e = heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr);
        if (e.code == heif_error_Ok) e = heif_context_get_primary_image_handle(ctx, &handle);
        if (e.code != heif_error_Ok && why) *why = e.message;
        return e.code == heif_error_Ok;
    }
};

std::string HeifDate(const std::string& bytes)
{
    HeifContext h;
    if (!h.Open(bytes, nullptr)) return {};
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(h.handle, "Exif", &id, 1) < 1) return {};
    std::string exif(heif_image_handle_get_metadata_size(h.handle, id), '\0');
    if (exif.size() < 4 || heif_image_handle_get_metadata(h.handle, id, exif.data()).code != heif_error_Ok) return {};
    const size_t skip = 4 + ((size_t(uint8_t(exif[0])) << 24) | (size_t(uint8_t(exif[1])) << 16) |
                             (size_t(uint8_t(exif[2])) << 8) | uint8_t(exif[3]));
    return skip < exif.size() ? ReadTiffExif(std::string_view(exif).substr(skip)).date : std::string();
}

// libheif applies the container's rotation and mirroring itself. The image uses libheif's pixels
// in place and releases them with itself: a 12-megapixel photo is not held twice.
QImage ReadWithHeif(const std::string& bytes, const std::string& path, PictureType type)
{
    HeifContext h;
    std::string why;
    if (!h.Open(bytes, &why)) Refuse(path, CannotBeReadAs(type, why));
    const bool alpha = heif_image_handle_has_alpha_channel(h.handle) != 0;
    heif_error e = heif_decode_image(h.handle, &h.image, heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (e.code != heif_error_Ok) Refuse(path, CannotBeReadAs(type, e.message));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(h.image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(h.image, heif_channel_interleaved),
              hgt = heif_image_get_height(h.image, heif_channel_interleaved);
    if (!plane || w <= 0 || hgt <= 0)
        Refuse(path, CannotBeReadAs(type, PackSay(QT_TRANSLATE_NOOP("package", "no pixels"))));
    heif_image* pixels = std::exchange(h.image, nullptr);  // stands alone once decoded
    return QImage(
        plane, w, hgt, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888,
        [](void* image) { heif_image_release(static_cast<heif_image*>(image)); }, pixels);
}

std::string HowConverted(PictureType type, bool turned, bool shrunk)
{
    std::string how = type == PictureType::Jpeg
                          ? (turned ? PackSay(QT_TRANSLATE_NOOP("package", "turned upright")) : "")
                          : PackSay(QT_TRANSLATE_NOOP("package", "converted from %1"), PictureTypeName(type));
    if (shrunk)
        how = how.empty() ? PackSay(QT_TRANSLATE_NOOP("package", "shrunk"))
                          : PackSay(QT_TRANSLATE_NOOP("package", "%1, shrunk"), how);
    return how;
}

const char* KeptTag(PictureType type)
{
    return type == PictureType::Jpeg ? "JPG" : type == PictureType::Bmp ? "BMP" : "GIF";
}

}  // namespace

// --- Preparing --------------------------------------------------------------------------------

struct PictureImport::State {
    ImportOptions options;
    std::string dir;  // made on the first converted file
    std::mutex lock;
    std::vector<std::pair<size_t, std::string>> notes;  // by picture number
    std::string backup;  // the linked folder's earlier content, set aside while publishing
    bool published = false, committed = false;

    // A new file of the work directory for picture index; what a linked package will name it.
    std::pair<std::string, std::string> Place(size_t index, const std::string& extension, const std::string& source)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (dir.empty()) {
            std::string base = options.workDir.empty() ? fs::temp_directory_path().string() : options.workDir;
            if (base.back() != '/') base += '/';
            std::string t = base + ".starsail-pack-XXXXXX";
            if (!::mkdtemp(t.data()))
                Refuse(source,
                       PackSay(QT_TRANSLATE_NOOP("package",
                                                 "cannot be converted: no room for the converted file in '%1': %2"),
                               base, std::strerror(errno)));
            dir = t + "/";
        }
        const std::string name = std::to_string(index + 1) + "." + extension;
        return {dir + name, options.linkedFolder.empty() ? dir + name : options.linkedFolder + name};
    }

    std::string Keep(const std::string& bytes, size_t index, const std::string& source)
    {
        const auto [file, named] = Place(index, "jpg", source);
        try {
            WriteWholeFile(file, bytes);
        } catch (const RunError& e) {
            Refuse(source,
                   PackSay(QT_TRANSLATE_NOOP("package", "cannot be converted: cannot write '%1': %2"), file, e.what()));
        }
        return named;
    }

    // A name ending in the picture's type, for a linked picture whose own name does not.
    std::string Link(const std::string& target, size_t index, const char* extension)
    {
        const auto [file, named] = Place(index, extension, target);
        if (::symlink(AbsolutePath(target).c_str(), file.c_str()) != 0)
            Refuse(target, PackSay(QT_TRANSLATE_NOOP("package", "cannot be linked: %1"), std::strerror(errno)));
        return named;
    }
};

PictureImport::PictureImport(ImportOptions options) : state_(std::make_unique<State>())
{
    state_->options = std::move(options);
}

PictureImport::~PictureImport()
{
    State& st = *state_;
    std::error_code ec;
    if (st.published && !st.committed) {
        fs::remove_all(st.options.linkedFolder, ec);
        if (!st.backup.empty()) fs::rename(st.backup, st.options.linkedFolder, ec);
    } else if (!st.published && !st.dir.empty()) {
        fs::remove_all(st.dir, ec);
    }
    if (st.committed && !st.backup.empty()) fs::remove_all(st.backup, ec);
}

void PictureImport::Publish()
{
    State& st = *state_;
    if (st.published || st.dir.empty() || st.options.linkedFolder.empty()) return;
    std::string folder = st.options.linkedFolder;
    if (folder.back() == '/') folder.pop_back();
    struct stat old;
    if (::lstat(folder.c_str(), &old) == 0) {
        if (!S_ISDIR(old.st_mode))
            Refuse(folder,
                   PackSay(QT_TRANSLATE_NOOP("package", "is in the way of the folder for the linked pictures")));
        st.backup = st.dir.substr(0, st.dir.size() - 1) + "-earlier";
        if (::rename(folder.c_str(), st.backup.c_str()) != 0)
            Refuse(folder, PackSay(QT_TRANSLATE_NOOP("package", "cannot be replaced: %1"), std::strerror(errno)));
    }
    ::chmod(st.dir.c_str(), 0755);  // made private while it was work in progress
    if (::rename(st.dir.c_str(), folder.c_str()) != 0) {
        const int e = errno;
        if (!st.backup.empty()) ::rename(st.backup.c_str(), folder.c_str());
        st.backup.clear();
        Refuse(folder, PackSay(QT_TRANSLATE_NOOP("package", "cannot be made: %1"), std::strerror(e)));
    }
    st.published = true;
}

void PictureImport::Commit() { state_->committed = true; }

std::vector<std::string> PictureImport::Notes() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    auto notes = state_->notes;
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> texts;
    for (auto& n : notes) texts.push_back(std::move(n.second));
    return texts;
}

PackFile PictureImport::PrepareOne(const CollectedPicture& picture, size_t index)
{
    const ImportOptions& o = state_->options;
    const std::string& path = picture.path;
    std::string bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const RunError& e) {
        Refuse(path, CannotBeRead(e.what()));
    }
    const PictureType type = DetectPictureType(bytes);
    if (type == PictureType::Unknown)
        Refuse(path,
               PackSay(QT_TRANSLATE_NOOP("package", "is not a picture of a known type (%1)"), PictureTypesText(false)));

    int orientation = 1;
    int64_t width = 0, height = 0;
    if (type == PictureType::Jpeg) {
        orientation = ReadJpegExif(bytes).orientation;
        CheckJpeg(bytes, path, width, height);
    } else if (type == PictureType::Bmp || type == PictureType::Gif) {
        QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, type == PictureType::Bmp ? "bmp" : "gif");
        const QSize size = reader.size();
        if (!size.isValid() || !reader.canRead())
            Refuse(path, CannotBeReadAs(type, reader.errorString().toStdString()));
        width = size.width();
        height = size.height();
    }
    const bool keepsType = type == PictureType::Jpeg || type == PictureType::Bmp || type == PictureType::Gif;
    const bool tooBig = o.maxPixels > 0 && width * height > o.maxPixels;
    const bool stays = keepsType && orientation == 1 && !tooBig;

    if (o.linked) {
        // The player reads a linked file as it lies and takes its type from the end of its name;
        // what does not suit it goes into the linked folder.
        const std::string full = AbsolutePath(path);
        std::string end = full.size() >= 3 ? full.substr(full.size() - 3) : full;
        for (char& c : end) c = char(std::toupper(uint8_t(c)));
        const bool named = keepsType && end == KeptTag(type);
        if (stays && named) return PackFile{path, "", ""};
        if (o.linkedFolder.empty()) {
            if (!stays)
                Refuse(path, PackSay(QT_TRANSLATE_NOOP("package",
                                                       "must be %1 to play, which a linked package cannot do: pack it "
                                                       "without --linked"),
                                     HowConverted(type, orientation != 1, tooBig)));
            Refuse(path, PackSay(QT_TRANSLATE_NOOP(
                                     "package", "is a %1 picture, but a linked picture's type is the end of its name"),
                                 PictureTypeName(type)));
        }
        if (stays) {
            std::string extension = KeptTag(type);
            for (char& c : extension) c = char(std::tolower(uint8_t(c)));
            return PackFile{state_->Link(path, index, extension.c_str()), "", ""};
        }
    }
    if (stays) return PackFile{path, "", KeptTag(type)};

    std::string converted;
    bool shrunk = false;
    if (type == PictureType::Jpeg && !tooBig) {
        converted = TurnJpeg(bytes, orientation, TJXOPT_PERFECT);
        if (converted.empty()) {
            // Edge blocks that do not turn whole: turn the pixels and encode again.
            Pixels p{Upright(DecodeJpegPixels(bytes, 0, path), orientation), JpegSubsampling(bytes)};
            converted = EncodeJpeg(p, o.quality, path);
        }
    } else {
        QImage image;
        int subsampling = TJSAMP_420;
        if (type == PictureType::Jpeg) {
            image = Upright(DecodeJpegPixels(bytes, o.maxPixels, path), orientation);
            subsampling = JpegSubsampling(bytes);
        } else if (type == PictureType::Heif || type == PictureType::Avif) {
            image = ReadWithHeif(bytes, path, type);
        } else {
            image = ReadWithQt(bytes, path, type);
            // Drawings and screenshots keep their sharp colour edges.
            if (type == PictureType::Png || type == PictureType::Bmp || type == PictureType::Gif)
                subsampling = TJSAMP_444;
        }
        const QImage flat = Flattened(image, o.background);
        const int64_t area = width > 0 ? width * height : int64_t(flat.width()) * flat.height();
        shrunk = o.maxPixels > 0 && area > o.maxPixels;
        Pixels p{Shrunk(flat, o.maxPixels), subsampling};
        converted = EncodeJpeg(p, o.quality, path);
    }
    const std::string file = state_->Keep(converted, index, path);
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->notes.push_back({index, path + ": " + HowConverted(type, orientation != 1, shrunk)});
    }
    return PackFile{file, "", o.linked ? "" : "JPG"};
}

std::vector<PackFile> PictureImport::Prepare(const std::vector<CollectedPicture>& pictures,
                                             const PackProgressFn& progress)
{
    // Pictures that go in as they are, or merely turned, already tell when the saver cannot hold
    // them all: say so before spending minutes on conversions.
    const ImportOptions& o = state_->options;
    if (!o.linked && o.maxPixels == 0) {
        int64_t kept = kPlayerStubSize;
        for (const auto& p : pictures)
            if (p.type == PictureType::Jpeg || p.type == PictureType::Bmp || p.type == PictureType::Gif) kept += p.size;
        if (kept > 2147483647)
            throw PackError(
                PackSay(QT_TRANSLATE_NOOP("package",
                                          "the pictures alone are %1 bytes; the player reads a saver of at most "
                                          "2,147,483,647. Pack it linked (--linked) to keep the files where "
                                          "they are, or shrink the photos (--max-pixels)"),
                        std::to_string(kept - kPlayerStubSize)));
    }
    const size_t n = pictures.size();
    std::vector<PackFile> files(n);
    std::vector<std::string> errors(n);
    std::vector<char> failed(n, 0);
    PackProgress state;
    state.filesTotal = int64_t(n);
    for (const auto& p : pictures) state.bytesTotal += p.size;

    std::mutex m;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    int64_t filesDone = 0, bytesDone = 0;
    size_t running = 0;

    auto work = [&] {
        for (size_t i; !stop && (i = next++) < n;) {
            std::string error;
            PackFile file;
            try {
                file = PrepareOne(pictures[i], i);
            } catch (const std::exception& e) {
                error = e.what();
            }
            std::lock_guard<std::mutex> guard(m);
            if (!error.empty()) {
                errors[i] = error;
                failed[i] = 1;
                stop = true;
            } else {
                files[i] = std::move(file);
            }
            ++filesDone;
            bytesDone += pictures[i].size;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> guard(m);
        --running;
        changed.notify_all();
    };

    // Each conversion of a phone photo holds about a hundred megabytes: no more than 8 at once.
    const int cores = std::min(CoreCount(), 8);
    const size_t threads =
        std::min<size_t>(n, size_t(state_->options.threads > 0 ? state_->options.threads : int(cores)));
    std::vector<std::thread> pool;
    running = threads;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);

    bool cancelled = false;
    {
        std::unique_lock<std::mutex> guard(m);
        int64_t reported = -1;
        while (running > 0) {
            if (progress && filesDone != reported && !cancelled) {
                reported = filesDone;
                state.filesDone = filesDone;
                state.bytesDone = bytesDone;
                const size_t at = std::min(n - 1, next.load());
                state.current = pictures[at].path;
                guard.unlock();
                const bool go = progress(state);
                guard.lock();
                if (!go) {
                    cancelled = true;
                    stop = true;
                }
            }
            changed.wait_for(guard, std::chrono::milliseconds(200));
        }
    }
    for (auto& t : pool) t.join();
    if (cancelled) throw PackCancelled();
    for (size_t i = 0; i < n; ++i)
        if (failed[i]) throw PackError(errors[i]);
    if (progress) {
        state.filesDone = int64_t(n);
        state.bytesDone = state.bytesTotal;
        state.current.clear();
        if (!progress(state)) throw PackCancelled();
    }
    return files;
}

// --- Music ------------------------------------------------------------------------------------

PackFile CheckMusicFile(const std::string& path, bool linked)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw PackError(
            PackSay(QT_TRANSLATE_NOOP("package", "music file '%1': cannot be read: %2"), path, std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        throw PackError(PackSay(QT_TRANSLATE_NOOP("package", "music file '%1': is not a regular file"), path));
    auto refuse = [&] {
        return PackError(
            PackSay(QT_TRANSLATE_NOOP("package", "music file '%1': is not a music file that can be played"), path));
    };
    if (!IsMidiFile(path)) {
        // Opened as the player opens it: an embedded entry lies on disk without its name.
        std::string why;
        const auto decoder = AudioDecoder::Open(
            path, 44100, 2, &why, linked ? AudioDecoder::Probe::NameAndContent : AudioDecoder::Probe::ContentOnly);
        if (!decoder) throw refuse();
        return PackFile{path, "", linked ? "" : decoder->TypeTag()};
    }
    static std::mutex audio;
    std::lock_guard<std::mutex> guard(audio);
    if (!OpenAudio())
        throw PackError(PackSay(
            QT_TRANSLATE_NOOP("package", "music file '%1': cannot be checked: no audio output, not even a silent one"),
            path));
    Mix_Music* music = Mix_LoadMUSType_RW(SDL_RWFromFile(path.c_str(), "rb"), MUS_MID, 1);
    if (!music) throw refuse();
    Mix_FreeMusic(music);
    const char* tag = "MID";
    return PackFile{path, "", linked ? "" : tag};
}

// --- Progress ---------------------------------------------------------------------------------

namespace {

std::string Megabytes(int64_t bytes)
{
    char text[32];
    if (bytes >= (int64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(int64_t(1) << 30));
    else std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / double(1 << 20));
    return text;
}

std::string Duration(double seconds)
{
    if (seconds < 60) return std::to_string(std::max(1, int(seconds + 0.5))) + " s";
    if (seconds < 3600) return std::to_string(int(seconds / 60 + 0.5)) + " min";
    return std::to_string(int(seconds / 3600)) + " h " + std::to_string(int(std::fmod(seconds, 3600) / 60)) + " min";
}

}  // namespace

std::string ProgressLine::Describe(const PackProgress& p)
{
    const auto now = std::chrono::steady_clock::now();
    if (!started_ || p.stage != stage_) {
        started_ = true;
        stage_ = p.stage;
        start_ = now;
    }
    const std::string done = std::to_string(p.filesDone), total = std::to_string(p.filesTotal);
    std::string line = p.stage == PackProgress::Stage::Preparing
                           ? PackSay(QT_TRANSLATE_NOOP("package", "Preparing pictures %1/%2"), done, total)
                           : PackSay(QT_TRANSLATE_NOOP("package", "Writing %1/%2 files"), done, total);
    line += PackSay(QT_TRANSLATE_NOOP("package", ", %1 of %2"), Megabytes(p.bytesDone), Megabytes(p.bytesTotal));
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (p.bytesDone > 0 && p.bytesDone < p.bytesTotal && seconds >= 1)
        line += PackSay(QT_TRANSLATE_NOOP("package", ", about %1 left"),
                        Duration(seconds * double(p.bytesTotal - p.bytesDone) / double(p.bytesDone)));
    return line;
}

QImage ReadPictureImage(const std::string& bytes)
{
    const PictureType type = DetectPictureType(bytes);
    try {
        if (type == PictureType::Heif || type == PictureType::Avif) return ReadWithHeif(bytes, "", type);
        if (type != PictureType::Unknown) return ReadWithQt(bytes, "", type);
    } catch (const PackError&) {
    }
    return {};
}

}  // namespace starsail
