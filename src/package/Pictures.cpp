#include "package/Pictures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

#include <csetjmp>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "package/PictureImport.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/RunError.h"
#include "platform/Translations.h"
#include "surfaces/Parallel.h"

namespace starsail {

namespace {

// A header can claim far more pixels than its bytes could ever carry. Beyond these bounds a picture
// counts as unreadable instead of costing gigabytes or minutes.
constexpr int64_t kMinDecodeBudget = int64_t(256) << 20;
constexpr int64_t kDecodeBytesPerInputByte = 2048;
constexpr int64_t kMinImageBudget = int64_t(64) << 20;
constexpr int64_t kImageBytesPerInputByte = 16;
constexpr int64_t kMaxPictureFile = int64_t(1) << 30;
// A progressive or multi-scan JPEG holds every DCT coefficient of the picture while it decodes,
// whatever the output size: a few hundred bytes can claim gigabytes of them.
constexpr int64_t kMaxWholeImageBuffer = int64_t(1) << 30;
constexpr int kMaxTreeDepth = 64;

int ErrorForErrno(int e)
{
    switch (e) {
    case ENOENT: return err::PathNotFound;
    case ENOSPC:
    case EDQUOT: return err::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return err::PermissionDenied;
    default: return err::PathFileAccess;
    }
}

// Characters, not bytes: entries are UTF-8 after the code page conversion.
std::string FirstChars(const std::string& text, int n) { return QString::fromStdString(text).left(n).toStdString(); }
std::string CharsAfter(const std::string& text, int n) { return QString::fromStdString(text).mid(n).toStdString(); }

bool IsPreviewMode(const SaverContext& ctx) { return ToUpperAscii(ctx.start.CommandLine).rfind("/P", 0) == 0; }

// Exactly size bytes at offset of the file, or error 62 when the file does not hold them. A buffer
// of no bytes cannot be made (error 9). The buffer is not cleared first: every byte is read.
struct EntryBytes {
    std::unique_ptr<uint8_t[]> data;
    int64_t size = 0;
};

EntryBytes ReadExactRange(const std::string& path, int64_t offset, int64_t size)
{
    if (size <= 0) RaiseError(err::SubscriptOutOfRange);
    auto found = FindNoCase(path);
    if (!found) RaiseError(err::FileNotFound);
    const int fd = ::open(found->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseError(ErrorForErrno(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) RaiseError(err::DeviceIo);
    const int64_t length = int64_t(st.st_size);
    if (offset < 0 || offset > length || size > length - offset) RaiseError(err::InputPastEnd);
    EntryBytes out;
    try {
        out.data.reset(new uint8_t[size_t(size)]);
    } catch (const std::bad_alloc&) {
        RaiseError(err::OutOfMemory);
    }
    out.size = size;
    int64_t got = 0;
    while (got < size) {
        const ssize_t r = ::pread(fd, out.data.get() + got, size_t(size - got), off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) RaiseError(err::InputPastEnd);
        got += r;
    }
    return out;
}

// An export name carries the tag as stored; a separator in it must not reach another directory.
std::string SafeTag(const std::string& tag)
{
    std::string out = tag;
    for (char& c : out)
        if (c == '/' || c == '\\' || (unsigned char)c < 32) c = '_';
    return out;
}

// Adobe's CMYK JPEGs store inverted inks; the APP14 "Adobe" marker tells.
bool HasAdobeMarker(const uint8_t* p, int64_t size)
{
    int64_t i = 2;
    while (i + 4 <= size && p[i] == 0xFF) {
        const int marker = p[i + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
        const int64_t len = (int64_t(p[i + 2]) << 8) | p[i + 3];
        if (len < 2) break;
        if (marker == 0xEE && len >= 7 && i + 9 <= size && std::memcmp(p + i + 4, "Adobe", 5) == 0) return true;
        i += 2 + len;
    }
    return false;
}

void DecodeCmyk(tjhandle tj, const uint8_t* bytes, int64_t size, PixelBuffer& target, int flags)
{
    const int w = target.Width(), h = target.Height();
    std::vector<uint8_t> cmyk;
    try {
        cmyk.resize(size_t(w) * size_t(h) * 4);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (tjDecompress2(tj, bytes, (unsigned long)size, cmyk.data(), w, w * 4, h, TJPF_CMYK, flags) != 0 &&
        tjGetErrorCode(tj) != TJERR_WARNING)
        return;
    const bool inverted = HasAdobeMarker(bytes, size);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = cmyk.data() + size_t(h - 1 - y) * size_t(w) * 4;  // cmyk rows are bottom-up too
        uint8_t* d = target.bytes.data() + size_t(y) * size_t(target.Stride());
        for (int x = 0; x < w; ++x, s += 4) {
            int r, g, b;
            if (inverted) {
                r = s[0] * s[3] / 255;
                g = s[1] * s[3] / 255;
                b = s[2] * s[3] / 255;
            } else {
                r = (255 - s[0]) * (255 - s[3]) / 255;
                g = (255 - s[1]) * (255 - s[3]) / 255;
                b = (255 - s[2]) * (255 - s[3]) / 255;
            }
            d[3 * x] = uint8_t(b);
            d[3 * x + 1] = uint8_t(g);
            d[3 * x + 2] = uint8_t(r);
        }
    }
}

// libjpeg reports errors by calling error_exit, which must not return: it jumps back here.
struct HeaderErrors {
    jpeg_error_mgr pub;
    std::jmp_buf back;
};

void LeaveOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<HeaderErrors*>(cinfo->err)->back, 1); }
void NoMessage(j_common_ptr, int) {}

// What libjpeg would allocate for the picture's whole-image coefficient buffer: every component's
// blocks (rounded up to its sampling factors) of 64 coefficients of 2 bytes. 0 for a single
// interleaved sequential scan, which decodes row by row; -1 when the header cannot be read.
int64_t WholeImageBufferBytes(const uint8_t* bytes, int64_t size)
{
    jpeg_decompress_struct cinfo;
    HeaderErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = LeaveOnError;
    errors.pub.emit_message = NoMessage;
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, (unsigned long)size);
    int64_t total = -1;
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK) {
        total = 0;
        if (cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components) {
            auto roundUp = [](int64_t n, int64_t m) { return m > 0 ? (n + m - 1) / m * m : n; };
            for (int c = 0; c < cinfo.num_components; ++c) {
                const jpeg_component_info& comp = cinfo.comp_info[c];
                total += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
                         roundUp(comp.height_in_blocks, comp.v_samp_factor) * int64_t(sizeof(JBLOCK));
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return total;
}

// The decoder's memory for a picture of size input bytes: room for the output and, separately,
// for the whole-image buffer, both growing with the input so that only a large file can ask for much.
int64_t DecodeBudget(int64_t size) { return std::max(kMinDecodeBudget, kDecodeBytesPerInputByte * size); }
bool WholeImageBufferFits(const uint8_t* bytes, int64_t size, int64_t budget)
{
    const int64_t whole = WholeImageBufferBytes(bytes, size);
    return whole >= 0 && whole <= std::min(budget, kMaxWholeImageBuffer);
}

struct TurboHandle {
    tjhandle h = tjInitDecompress();
    ~TurboHandle()
    {
        if (h) tjDestroy(h);
    }
};

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// The extraction takes the size from the entry with surrounding blanks removed.
int64_t ExtractionSize(const SaverSettings& s, int32_t k) { return WholeNumber(CharsAfter(Trim(s.Entries.At(k)), 3)); }

// Removes the entries of the open directory dirFd, then nothing else: the caller removes the
// directory itself. Links are never followed.
void RemoveContents(SaverContext& ctx, int dirFd, int depth)
{
    if (depth > kMaxTreeDepth) RaiseError(err::PathFileAccess);
    std::vector<std::string> names;
    {
        int listFd = ::dup(dirFd);
        if (listFd < 0) RaiseError(err::PathFileAccess);
        DIR* d = ::fdopendir(listFd);
        if (!d) {
            ::close(listFd);
            RaiseError(err::PathFileAccess);
        }
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            RaiseError(err::PathFileAccess);
        }
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0) {
                // A directory we may not read: clear its attributes as far as they are ours.
                ::fchmodat(dirFd, name.c_str(), 0700, 0);
                sub.fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub.fd < 0) RaiseError(err::PathFileAccess);
            }
            ::fchmod(sub.fd, 0700);
            RemoveContents(ctx, sub.fd, depth + 1);
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) RaiseError(err::PathFileAccess);
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            RaiseError(err::PathFileAccess);
        }
        ctx.time.LetEventsRun();
    }
}

// ---------------------------------------------------------------------------------------------
// Restart markers split the entropy data of a JPEG into pieces that decode on their own. Where
// they fall on MCU-row boundaries (as many cameras write them), the picture is decoded as a few
// horizontal bands at the same time: each band becomes a small JPEG of its own (the headers with
// the band's height, its pieces with the markers renumbered), decoded straight into its rows of
// the target.

struct RestartLayout {
    size_t heightAt = 0;   // offset of the 16-bit height in the frame header
    size_t scanStart = 0;  // first entropy byte
    size_t scanEnd = 0;    // the end-of-image marker (or the end of the data)
    int width = 0, height = 0;
    int mcuHeight = 0, mcuRows = 0;
    int rowsPerBoundary = 0;      // MCU rows between two places where a band may start
    bool verticalChroma = false;  // a component sampled less often vertically than another
    int64_t intervalsPerBoundary = 0;
    std::vector<size_t> markers;  // offsets of the restart markers
};

constexpr int kMaxBands = 4;
constexpr int64_t kMinBandPixels = int64_t(1) << 20;  // source pixels: below this a band costs more than it saves

std::optional<RestartLayout> FindRestartLayout(const uint8_t* p, size_t n)
{
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
    RestartLayout L;
    int restartInterval = 0, components = 0, hMax = 1, vMax = 1;
    bool frame = false;
    size_t i = 2;
    for (;;) {
        while (i < n && p[i] == 0xFF && i + 1 < n && p[i + 1] == 0xFF) ++i;  // fill bytes
        if (i + 4 > n || p[i] != 0xFF) return std::nullopt;
        const int marker = p[i + 1];
        const size_t len = (size_t(p[i + 2]) << 8) | p[i + 3];
        if (len < 2 || i + 2 + len > n) return std::nullopt;
        const uint8_t* seg = p + i + 4;
        if (marker == 0xC0 || marker == 0xC1) {  // sequential Huffman frames only
            if (len < 8) return std::nullopt;
            L.heightAt = i + 5;
            L.height = (seg[1] << 8) | seg[2];
            L.width = (seg[3] << 8) | seg[4];
            components = seg[5];
            if (components < 1 || len < 8 + 3 * size_t(components)) return std::nullopt;
            int vMin = 15;
            for (int c = 0; c < components; ++c) {
                hMax = std::max(hMax, seg[7 + 3 * c] >> 4);
                vMax = std::max(vMax, seg[7 + 3 * c] & 15);
                vMin = std::min(vMin, seg[7 + 3 * c] & 15);
            }
            L.verticalChroma = vMin < vMax;
            frame = true;
        } else if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
                   marker == 0xDC) {
            return std::nullopt;  // progressive, lossless, arithmetic, hierarchical or DNL
        } else if (marker == 0xDD) {
            if (len != 4) return std::nullopt;
            restartInterval = (seg[0] << 8) | seg[1];
        } else if (marker == 0xDA) {
            if (!frame || len < 3 || seg[0] != components) return std::nullopt;  // one interleaved scan
            L.scanStart = i + 2 + len;
            break;
        } else if (marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD8)) {
            return std::nullopt;
        }
        i += 2 + len;
    }
    if (restartInterval <= 0 || L.width <= 0 || L.height <= 0) return std::nullopt;
    const int mcuWidth = components == 1 ? 8 : 8 * hMax;
    L.mcuHeight = components == 1 ? 8 : 8 * vMax;
    const int64_t mcusPerRow = (L.width + mcuWidth - 1) / mcuWidth;
    L.mcuRows = (L.height + L.mcuHeight - 1) / L.mcuHeight;
    if (restartInterval % mcusPerRow == 0) {
        L.rowsPerBoundary = int(restartInterval / mcusPerRow);
        L.intervalsPerBoundary = 1;
    } else if (mcusPerRow % restartInterval == 0) {
        L.rowsPerBoundary = 1;
        L.intervalsPerBoundary = mcusPerRow / restartInterval;
    } else {
        return std::nullopt;
    }
    // Every restart marker of the scan, and its end; the count must be the one the size gives.
    for (size_t k = L.scanStart; k + 1 < n; ++k) {
        if (p[k] != 0xFF) continue;
        const int b = p[k + 1];
        if (b == 0x00 || b == 0xFF) continue;
        if (b >= 0xD0 && b <= 0xD7) {
            L.markers.push_back(k);
            ++k;
            continue;
        }
        L.scanEnd = k;
        break;
    }
    if (L.scanEnd == 0) L.scanEnd = n;
    const int64_t intervals = (mcusPerRow * L.mcuRows + restartInterval - 1) / restartInterval;
    if (int64_t(L.markers.size()) != intervals - 1) return std::nullopt;
    return L;
}

int BandCount(const RestartLayout& L)
{
    const int64_t sourcePixels = int64_t(L.width) * L.height;
    const int boundaries = (L.mcuRows + L.rowsPerBoundary - 1) / L.rowsPerBoundary;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::min<int64_t>({kMaxBands, cores, boundaries, sourcePixels / kMinBandPixels}));
}

// The scale factor TurboJPEG takes for a requested size.
bool ScalesExactly(int w, int h, int tw, int th)
{
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const int sw = TJSCALED(w, factors[i]), sh = TJSCALED(h, factors[i]);
        if (sw <= tw && sh <= th) return sw == tw && sh == th;
    }
    return false;
}

// Decodes the picture in bands when its restart markers allow it; false leaves the target to the
// caller, which decodes it whole. Where chroma is subsampled vertically, the smooth upsampling of a
// band's edge rows needs the rows beyond it: such a band is decoded with one boundary more on each
// side into a buffer of its own, and only its inner rows are kept, so the result is the same as
// the whole picture's decode.
bool DecodeInBands(const uint8_t* p, size_t n, int scale, PixelBuffer& target, int flags)
{
    const auto layout = FindRestartLayout(p, n);
    if (!layout) return false;
    const RestartLayout& L = *layout;
    const int boundaries = (L.mcuRows + L.rowsPerBoundary - 1) / L.rowsPerBoundary;
    const int bands = BandCount(L);
    if (bands < 2) return false;
    const int context = L.verticalChroma ? 1 : 0;

    struct Band {
        std::string jpeg;
        int top = 0, height = 0;  // kept rows of the target, from the top of the picture
        int decodedTop = 0, decodedHeight = 0;
        bool ok = false;
    };
    std::vector<Band> parts(static_cast<size_t>(bands));
    const int64_t intervalCount = int64_t(L.markers.size()) + 1;
    auto pieceStart = [&](int64_t k) { return k == 0 ? L.scanStart : L.markers[size_t(k - 1)] + 2; };
    auto pieceEnd = [&](int64_t k) { return k == intervalCount - 1 ? L.scanEnd : L.markers[size_t(k)]; };
    // Target rows from the top of the picture that start at an MCU row, and the source height of a
    // run of boundaries.
    auto rowTop = [&](int boundary) { return boundary * L.rowsPerBoundary * L.mcuHeight / scale; };
    auto sourceHeight = [&](int b0, int b1) {
        const int top = b0 * L.rowsPerBoundary * L.mcuHeight;
        return b1 >= boundaries ? L.height - top : (b1 - b0) * L.rowsPerBoundary * L.mcuHeight;
    };
    if ((L.rowsPerBoundary * L.mcuHeight) % scale != 0) return false;
    int rowsKept = 0;
    for (int b = 0; b < bands; ++b) {
        const int first = int(int64_t(boundaries) * b / bands), next = int(int64_t(boundaries) * (b + 1) / bands);
        const int from = std::max(0, first - context), to = std::min(boundaries, next + context);
        Band& band = parts[size_t(b)];
        band.top = rowTop(first);
        band.height = (sourceHeight(first, next) + scale - 1) / scale;
        band.decodedTop = rowTop(from);
        const int decodedSource = sourceHeight(from, to);
        band.decodedHeight = (decodedSource + scale - 1) / scale;
        if (decodedSource <= 0 || !ScalesExactly(L.width, decodedSource, target.Width(), band.decodedHeight))
            return false;
        const int64_t k0 = int64_t(from) * L.intervalsPerBoundary;
        const int64_t k1 = std::min(intervalCount, int64_t(to) * L.intervalsPerBoundary);
        std::string& j = band.jpeg;
        j.reserve(L.scanStart + (pieceEnd(k1 - 1) - pieceStart(k0)) + size_t(2 * (k1 - k0)) + 2);
        j.assign(reinterpret_cast<const char*>(p), L.scanStart);
        j[L.heightAt] = char(decodedSource >> 8);
        j[L.heightAt + 1] = char(decodedSource & 255);
        for (int64_t k = k0; k < k1; ++k) {
            if (k > k0) {
                j += char(0xFF);
                j += char(0xD0 + ((k - k0 - 1) & 7));  // each band counts its markers from 0
            }
            j.append(reinterpret_cast<const char*>(p) + pieceStart(k), pieceEnd(k) - pieceStart(k));
        }
        j += char(0xFF);
        j += char(0xD9);
        rowsKept += band.height;
    }
    if (rowsKept != target.Height()) return false;

    const int W = target.Width(), H = target.Height(), stride = target.Stride();
    auto decodeBand = [&](Band& band) {
        tjhandle tj = tjInitDecompress();
        if (!tj) return;
        auto decode = [&](uint8_t* rows, int bandFlags) {
            return tjDecompress2(tj, reinterpret_cast<const unsigned char*>(band.jpeg.data()),
                                 (unsigned long)band.jpeg.size(), rows, W, stride, band.decodedHeight, TJPF_BGR,
                                 bandFlags) == 0 ||
                   tjGetErrorCode(tj) == TJERR_WARNING;
        };
        if (band.decodedHeight == band.height) {
            band.ok = decode(target.bytes.data() + size_t(H - band.top - band.height) * size_t(stride), flags);
        } else {
            std::vector<uint8_t> rows;
            try {
                rows.resize(size_t(stride) * size_t(band.decodedHeight));
            } catch (const std::bad_alloc&) {
                tjDestroy(tj);
                return;
            }
            band.ok = decode(rows.data(), flags & ~TJFLAG_BOTTOMUP);
            const int skip = band.top - band.decodedTop;
            for (int y = 0; band.ok && y < band.height; ++y)
                std::memcpy(target.RowFromTop(band.top + y), rows.data() + size_t(skip + y) * size_t(stride),
                            size_t(stride));
        }
        tjDestroy(tj);
    };
    std::vector<std::thread> helpers;
    try {
        for (int b = 1; b < bands; ++b) helpers.emplace_back(decodeBand, std::ref(parts[size_t(b)]));
    } catch (const std::system_error&) {
        // No thread to be had: the remaining bands run here.
        for (int b = int(helpers.size()) + 1; b < bands; ++b) decodeBand(parts[size_t(b)]);
    }
    decodeBand(parts[0]);
    for (std::thread& t : helpers) t.join();
    for (const Band& band : parts)
        if (!band.ok) return false;
    return true;
}

}  // namespace

int JpegDecodeBands(const uint8_t* bytes, int64_t size)
{
    if (!bytes || size <= 0) return 1;
    const auto layout = FindRestartLayout(bytes, size_t(size));
    return layout ? std::max(1, BandCount(*layout)) : 1;
}

int ChooseJpegScale(int picW, int picH, int drawnW, int drawnH)
{
    for (int s : {8, 4, 2}) {
        const int64_t w = (int64_t(picW) + s - 1) / s, h = (int64_t(picH) + s - 1) / s;
        if (w >= drawnW && h >= drawnH) return s;
    }
    return 1;
}

int64_t EntrySize(const SaverSettings& s, int32_t k) { return WholeNumber(CharsAfter(s.Entries.At(k), 3)); }

int64_t EntryStart(const SaverSettings& s, int32_t k)
{
    if (k < 1) return s.PayloadStart;
    return int64_t(s.PayloadStart) + WholeNumber(s.EntryOffsets.At(k));
}

std::string EntryTag(const SaverSettings& s, int32_t k) { return FirstChars(s.Entries.At(k), 3); }

int64_t ImageBudget(int64_t fileSize) { return std::max(kMinImageBudget, kImageBytesPerInputByte * fileSize); }

std::optional<QImage> LoadPictureBytes(const std::string& bytes)
{
    return LoadPictureBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()));
}

std::optional<QImage> LoadPictureBytes(const uint8_t* bytes, int64_t size)
{
    if (!bytes || size <= 0) return std::nullopt;
    // Qt refuses every picture above 128 megabytes by itself, a 34-megapixel photo among them: the
    // budget below, which grows with the file, decides instead.
    static std::once_flag qtLimit;
    std::call_once(qtLimit, [] { QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), 4096)); });
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    QBuffer device(&data);
    if (!device.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&device);
    reader.setAutoTransform(true);  // a JPEG's EXIF orientation, as the player's decoder honours it
    const QSize claimed = reader.size();
    if (claimed.isValid()) {
        const int64_t budget = ImageBudget(size);
        if (int64_t(claimed.width()) * claimed.height() * 4 > budget) return std::nullopt;
        if (reader.format() == "jpeg" && !WholeImageBufferFits(bytes, size, budget)) return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> LoadPictureFile(const std::string& path)
{
    auto found = FindNoCase(path);
    if (!found || IsDirectory(*found)) RaiseError(err::FileNotFound);
    if (FileLength(*found) > kMaxPictureFile) RaiseError(err::OutOfMemory);
    return LoadPictureBytes(ReadWholeFile(*found));
}

namespace {
bool DecodeOrStream(SaverContext& ctx, const uint8_t* bytes, int64_t size, int scale, const JpegScaleChooser& choose,
                    const JpegRowTarget& target, bool* streamed);
}  // namespace

std::optional<QImage> LoadPackagePicture(SaverContext& ctx, int32_t k, const JpegScaleChooser& choose,
                                         const JpegRowTarget& stream, bool* streamed)
{
    try {
        const SaverSettings& s = ctx.settings;
        const int64_t start = EntryStart(s, k);
        const int64_t size = EntrySize(s, k);
        if (size > kMaxPictureFile) return std::nullopt;  // the bound of a picture file on disk
        const EntryBytes bytes = ReadExactRange(ctx.start.OwnPath, start, size);
        ctx.time.LetEventsRun();
        if (EntryKind(s, k) == PictureKind::Jpeg && !IsPreviewMode(ctx)) {
            if (DecodeOrStream(ctx, bytes.data.get(), bytes.size, 1, choose, stream, streamed))
                ctx.decode.SourceEntry = k;
            ctx.time.LetEventsRun();
            return std::nullopt;
        }
        std::optional<QImage> picture = LoadPictureBytes(bytes.data.get(), bytes.size);
        ctx.time.LetEventsRun();
        return picture;
    } catch (const RunError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

PixelBuffer* PrepareDecodeTarget(SaverContext& ctx, int w, int h, int channels)
{
    DecodeState& d = ctx.decode;
    const int bits = channels == 3 ? 24 : 32;
    const size_t needed = w > 0 && h > 0 ? size_t(RowStride(w, bits / 8)) * size_t(h) : 0;
    // The previous target's memory serves again when it is not far larger: one picture after
    // another of the same camera then costs no fresh pages.
    if (needed == 0 || d.DecodedJpeg.bytes.capacity() > 2 * needed) {
        ReleaseDecodeTarget(ctx);
    } else {
        d.HasDecodedJpeg = false;
        d.FullWidth = d.FullHeight = 0;
        d.SourceEntry = -1;
        d.SourcePath.clear();
        d.Parked = false;
    }
    if (w <= 0 || h <= 0) return nullptr;
    try {
        d.DecodedJpeg.Size(w, h, bits);
    } catch (const RunError&) {
        ctx.decode.DecodedJpeg.Free();
        return nullptr;
    }
    ctx.decode.HasDecodedJpeg = true;
    return &ctx.decode.DecodedJpeg;
}

void ReleaseDecodeTarget(SaverContext& ctx)
{
    DecodeState& d = ctx.decode;
    d.DecodedJpeg.Free();
    d.HasDecodedJpeg = false;
    d.FullWidth = d.FullHeight = 0;
    d.SourceEntry = -1;
    d.SourcePath.clear();
    d.Parked = false;
}

void ParkDecodedJpeg(SaverContext& ctx)
{
    DecodeState& d = ctx.decode;
    if (!d.HasDecodedJpeg || d.Parked || (d.SourceEntry < 0 && d.SourcePath.empty())) return;
    d.DecodedJpeg.Free();
    d.Parked = true;
}

bool UnparkDecodedJpeg(SaverContext& ctx)
{
    DecodeState& d = ctx.decode;
    if (!d.Parked) return d.HasDecodedJpeg;
    const int32_t entry = d.SourceEntry;
    const std::string path = d.SourcePath;
    const int scale = d.SourceScale;
    const JpegScaleChooser same = [scale](int, int) { return scale; };
    PixelBuffer* again = nullptr;
    try {
        if (entry >= 0) {
            const SaverSettings& s = ctx.settings;
            const EntryBytes bytes = ReadExactRange(ctx.start.OwnPath, EntryStart(s, entry), EntrySize(s, entry));
            again = DecodeJpegBuffer(ctx, bytes.data.get(), bytes.size, scale, same);
            if (again) d.SourceEntry = entry;
        } else {
            again = DecodeJpegFile(ctx, path, scale, same);
        }
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    }
    // What was there cannot be read any more: there is no last picture now.
    if (!again || d.Parked) ReleaseDecodeTarget(ctx);
    return d.HasDecodedJpeg;
}

namespace {

// The decoded picture turned as EXIF orientation O (2 to 8) asks, in tiles so that quarter turns
// read and write memory in short runs. Pixel (x, y) of the result, counted from the top, comes
// from the source pixel that Source names.
template <int O>
std::pair<int, int> Source(int x, int y, int W, int H)
{
    switch (O) {
    case 2: return {W - 1 - x, y};
    case 3: return {W - 1 - x, H - 1 - y};
    case 4: return {x, H - 1 - y};
    case 5: return {y, x};
    case 6: return {y, H - 1 - x};
    case 7: return {W - 1 - y, H - 1 - x};
    default: return {W - 1 - y, x};  // 8
    }
}

template <int O>
void TurnInto(const PixelBuffer& in, PixelBuffer& out)
{
    const int W = in.Width(), H = in.Height();
    constexpr int kTile = 64;
    // Each band of tile rows writes its own rows of the result.
    ParallelBands((out.Height() + kTile - 1) / kTile, 1, [&](int b0, int b1) {
        for (int ty = b0 * kTile; ty < std::min(b1 * kTile, out.Height()); ty += kTile)
            for (int tx = 0; tx < out.Width(); tx += kTile)
                for (int y = ty; y < std::min(ty + kTile, out.Height()); ++y) {
                    // Along a result row the source moves by one fixed step.
                    const auto [sx, sy] = Source<O>(tx, y, W, H);
                    const auto [nx, ny] = Source<O>(tx + 1, y, W, H);
                    const ptrdiff_t step = ptrdiff_t(nx - sx) * 3 - ptrdiff_t(ny - sy) * in.Stride();
                    const uint8_t* p = in.RowFromTop(sy) + size_t(sx) * 3;
                    uint8_t* d = out.RowFromTop(y) + size_t(tx) * 3;
                    for (int x = tx; x < std::min(tx + kTile, out.Width()); ++x, d += 3, p += step)
                        d[0] = p[0], d[1] = p[1], d[2] = p[2];
                }
    });
}

// False when the memory for the turned picture cannot be had; the picture then stays as stored.
bool TurnUpright(PixelBuffer& buf, int o)
{
    const bool quarter = o >= 5;
    PixelBuffer out;
    try {
        out.Size(quarter ? buf.Height() : buf.Width(), quarter ? buf.Width() : buf.Height());
    } catch (const RunError&) {
        return false;
    }
    switch (o) {
    case 2: TurnInto<2>(buf, out); break;
    case 3: TurnInto<3>(buf, out); break;
    case 4: TurnInto<4>(buf, out); break;
    case 5: TurnInto<5>(buf, out); break;
    case 6: TurnInto<6>(buf, out); break;
    case 7: TurnInto<7>(buf, out); break;
    default: TurnInto<8>(buf, out); break;
    }
    buf = std::move(out);
    return true;
}

}  // namespace

namespace {

// What a JPEG's header tells the decoder: its stored size and colours, its orientation, the scale
// and the decoded size. Nothing when the header cannot be read or the picture would cost more
// than its bytes allow.
struct JpegPlan {
    int w = 0, h = 0, colourSpace = 0, orientation = 1, scale = 1, tw = 0, th = 0;
    bool quarter = false;   // turned by a quarter: the upright size is h x w
    bool readable = false;  // a scale the decoder has
};

std::optional<JpegPlan> PlanJpeg(tjhandle tj, const uint8_t* bytes, int64_t size, int scale,
                                 const JpegScaleChooser& choose)
{
    JpegPlan plan;
    int subsampling = 0;
    if (tjDecompressHeader3(tj, bytes, (unsigned long)size, &plan.w, &plan.h, &subsampling, &plan.colourSpace) != 0)
        return std::nullopt;
    const int w = plan.w, h = plan.h;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxJpegPixels) return std::nullopt;
    // Photos are shown upright: a camera's EXIF orientation turns the decoded picture, and the
    // upright size is the one that is fitted.
    plan.orientation = ReadJpegExif(std::string_view(reinterpret_cast<const char*>(bytes), size_t(size))).orientation;
    plan.quarter = plan.orientation >= 5;
    if (choose) scale = plan.quarter ? choose(h, w) : choose(w, h);
    plan.scale = scale;
    plan.readable = scale == 1 || scale == 2 || scale == 4 || scale == 8;
    plan.tw = plan.readable ? (w + scale - 1) / scale : w;
    plan.th = plan.readable ? (h + scale - 1) / scale : h;
    const int64_t budget = DecodeBudget(size);
    if (int64_t(RowStride(plan.tw)) * plan.th > budget || !WholeImageBufferFits(bytes, size, budget))
        return std::nullopt;
    return plan;
}

bool IsCmyk(const JpegPlan& plan) { return plan.colourSpace == TJCS_CMYK || plan.colourSpace == TJCS_YCCK; }

// Errors of a whole decode jump back; warnings (a file cut short, a damaged stretch of data) go
// on, and a progressive picture of more than 500 scans fails, as they do in TurboJPEG's decode.
struct DecodeErrors {
    HeaderErrors errors;
    jpeg_progress_mgr progress;
};
constexpr int kMaxScans = 500;

void LimitScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        LeaveOnError(cinfo);
}

// Where decoded rows go: room(n) gives space for up to n rows (a row every stride bytes; fewer
// rows may be granted, never 0), given(n) hands on the rows just decoded into it.
struct RowSink {
    std::function<uint8_t*(int& n)> room;
    std::function<void(int n)> given;
    size_t stride = 0;
};

// The rows of the decode of DecodeJpegBuffer, top to bottom: the same library, colours, DCT and
// upsampling as TurboJPEG's, so the same pixels. False when the decode failed (what TurboJPEG
// reports as an error, not a warning).
bool DecodeScanlines(const uint8_t* bytes, int64_t size, const JpegPlan& plan, const RowSink& sink)
{
    jpeg_decompress_struct cinfo;
    DecodeErrors errors;
    cinfo.err = jpeg_std_error(&errors.errors.pub);
    errors.errors.pub.error_exit = LeaveOnError;
    errors.errors.pub.emit_message = NoMessage;
    errors.progress = jpeg_progress_mgr{};
    errors.progress.progress_monitor = LimitScans;
    if (setjmp(errors.errors.back) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &errors.progress;
    jpeg_mem_src(&cinfo, bytes, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(plan.scale);
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != plan.tw || int(cinfo.output_height) != plan.th) LeaveOnError(j_common_ptr(&cinfo));
    constexpr int kRun = 16;
    JSAMPROW rows[kRun];
    while (cinfo.output_scanline < cinfo.output_height) {
        int n = std::min<int>(kRun, int(cinfo.output_height - cinfo.output_scanline));
        uint8_t* at = sink.room(n);
        for (int i = 0; i < n; ++i) rows[i] = at + size_t(i) * sink.stride;
        int got = 0;
        while (got < n) {
            const int r = int(jpeg_read_scanlines(&cinfo, rows + got, JDIMENSION(n - got)));
            if (r <= 0) LeaveOnError(j_common_ptr(&cinfo));
            got += r;
        }
        sink.given(n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The decode runs on a thread of its own and hands its rows over through a small ring, while this
// thread stretches them: the two take about as long. A decode that fails gives what a black
// target gives.
void DecodeRowsInto(const uint8_t* bytes, int64_t size, const JpegPlan& plan, RowStretch& stretch)
{
    constexpr int kRingRows = 64;
    const size_t stride = size_t(plan.tw) * 3 + 4;  // the stretch reads a byte past the last pixel
    std::vector<uint8_t> ring(stride * kRingRows, 0);
    std::mutex m;
    std::condition_variable changed;
    int64_t decoded = 0, stretched = 0;
    bool finished = false;
    RowSink sink;
    sink.stride = stride;
    sink.room = [&](int& n) {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return decoded - stretched < kRingRows; });
        const int at = int(decoded % kRingRows);
        n = std::min({n, int(kRingRows - (decoded - stretched)), kRingRows - at});
        return ring.data() + size_t(at) * stride;
    };
    sink.given = [&](int n) {
        {
            std::lock_guard<std::mutex> lock(m);
            decoded += n;
        }
        changed.notify_all();
    };
    bool ok = false;
    std::thread decoder;
    try {
        decoder = std::thread([&] {
            ok = DecodeScanlines(bytes, size, plan, sink);
            {
                std::lock_guard<std::mutex> lock(m);
                finished = true;
            }
            changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread: rows are stretched as they are decoded, one run at a time.
        std::vector<uint8_t> run(stride * 16, 0);
        RowSink here;
        here.stride = stride;
        here.room = [&](int&) { return run.data(); };
        here.given = [&](int n) {
            for (int i = 0; i < n; ++i) stretch.Push(run.data() + size_t(i) * stride);
        };
        if (!DecodeScanlines(bytes, size, plan, here)) stretch.Blacken();
        return;
    }
    for (;;) {
        int64_t from = 0, to = 0;
        {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return decoded > stretched || finished; });
            if (decoded == stretched) break;
            from = stretched;
            to = decoded;
        }
        for (int64_t r = from; r < to; ++r) stretch.Push(ring.data() + size_t(r % kRingRows) * stride);
        {
            std::lock_guard<std::mutex> lock(m);
            stretched = to;
        }
        changed.notify_all();
    }
    decoder.join();
    if (!ok) stretch.Blacken();
}

// A colour or grey JPEG stored upright, decoded at a scale the decoder has, goes row by row into
// the stretch that target gives; the decoder then holds the state of a parked picture (its size,
// scale and the caller's source), without pixels. False leaves everything as it was: the caller
// decodes it whole.
bool StreamJpeg(SaverContext& ctx, const uint8_t* bytes, int64_t size, int scale, const JpegScaleChooser& choose,
                const JpegRowTarget& target)
{
    if (!bytes || size <= 0 || uint64_t(size) > uint64_t(~0ul)) return false;
    TurboHandle tj;
    if (!tj.h) return false;
    const std::optional<JpegPlan> plan = PlanJpeg(tj.h, bytes, size, scale, choose);
    if (!plan || !plan->readable || plan->orientation != 1 || IsCmyk(*plan)) return false;
    const std::unique_ptr<RowStretch> stretch = target(plan->w, plan->h, plan->tw, plan->th);
    if (!stretch) return false;
    ReleaseDecodeTarget(ctx);
    DecodeState& d = ctx.decode;
    d.HasDecodedJpeg = true;
    d.Parked = true;
    d.SourceScale = plan->scale;
    d.FullWidth = plan->w;
    d.FullHeight = plan->h;
    DecodeRowsInto(bytes, size, *plan, *stretch);
    return true;
}

// DecodeJpegBuffer, or with a target the rows straight into its stretch (streamed then true).
bool DecodeOrStream(SaverContext& ctx, const uint8_t* bytes, int64_t size, int scale, const JpegScaleChooser& choose,
                    const JpegRowTarget& target, bool* streamed)
{
    if (target && StreamJpeg(ctx, bytes, size, scale, choose, target)) {
        if (streamed) *streamed = true;
        return true;
    }
    return DecodeJpegBuffer(ctx, bytes, size, scale, choose) != nullptr;
}

// The bytes of a linked picture file: error 53 when missing, 9 when empty.
std::string ReadPictureFile(const std::string& path)
{
    auto found = FindNoCase(path);
    if (!found || IsDirectory(*found)) RaiseError(err::FileNotFound);
    const int64_t length = FileLength(*found);
    if (length <= 0) RaiseError(err::SubscriptOutOfRange);
    if (length > kMaxPictureFile) RaiseError(err::OutOfMemory);
    std::string bytes = ReadWholeFile(*found);
    if (bytes.empty()) RaiseError(err::SubscriptOutOfRange);
    return bytes;
}

}  // namespace

PixelBuffer* DecodeJpegBuffer(SaverContext& ctx, const uint8_t* bytes, int64_t size, int scale,
                              const JpegScaleChooser& choose)
{
    if (!bytes || size <= 0 || uint64_t(size) > uint64_t(~0ul)) return nullptr;
    TurboHandle tj;
    if (!tj.h) return nullptr;
    const std::optional<JpegPlan> plan = PlanJpeg(tj.h, bytes, size, scale, choose);
    if (!plan) return nullptr;
    const int w = plan->w, h = plan->h, tw = plan->tw, th = plan->th;

    PixelBuffer* target = PrepareDecodeTarget(ctx, tw, th, 3);
    if (!target) return nullptr;
    ctx.decode.SourceScale = plan->scale;
    ctx.decode.FullWidth = plan->quarter ? h : w;
    ctx.decode.FullHeight = plan->quarter ? w : h;
    if (!plan->readable) return target;
    const int flags = TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS;
    if (IsCmyk(*plan)) {
        DecodeCmyk(tj.h, bytes, size, *target, flags);
    } else if (DecodeInBands(bytes, size_t(size), plan->scale, *target, flags)) {
        // done in bands
    } else if (tjDecompress2(tj.h, bytes, (unsigned long)size, target->bytes.data(), tw, target->Stride(), th, TJPF_BGR,
                             flags) != 0 &&
               tjGetErrorCode(tj.h) != TJERR_WARNING) {
        // A failed read leaves a black target, not half a picture of garbage.
        std::fill(target->bytes.begin(), target->bytes.end(), uint8_t(0));
    }
    if (plan->orientation != 1 && !TurnUpright(*target, plan->orientation)) {
        ctx.decode.FullWidth = w;
        ctx.decode.FullHeight = h;
    }
    return target;
}

PixelBuffer* DecodeJpegFile(SaverContext& ctx, const std::string& path, int scale, const JpegScaleChooser& choose)
{
    const std::string bytes = ReadPictureFile(path);
    PixelBuffer* target =
        DecodeJpegBuffer(ctx, reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()), scale, choose);
    if (target) ctx.decode.SourcePath = path;
    return target;
}

namespace {
constexpr std::string_view kExtractPrefix = "play-";

// The process number in an extraction directory's name, 0 for a name of another kind.
pid_t ExtractDirOwner(const std::string& name)
{
    if (name.compare(0, kExtractPrefix.size(), kExtractPrefix) != 0) return 0;
    const size_t dash = name.find('-', kExtractPrefix.size());
    if (dash == std::string::npos || dash == kExtractPrefix.size() || dash - kExtractPrefix.size() > 9) return 0;
    long pid = 0;
    for (size_t i = kExtractPrefix.size(); i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid_t(pid);
}

// A directory left by a player that ended without its clean-up: its process is gone and nobody
// holds its lock (a process number seen from another namespace still holds the lock).
void RemoveStaleExtractDirs(SaverContext& ctx, const std::string& base)
{
    std::vector<std::string> stale;
    if (DIR* d = ::opendir(base.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = ExtractDirOwner(e->d_name);
            if (pid <= 0 || pid == ::getpid()) continue;
            if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
            stale.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    for (const std::string& name : stale) {
        const std::string path = base + name;
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0 || ::flock(dir.fd, LOCK_EX | LOCK_NB) != 0) continue;
        try {
            RemoveDirectoryTree(ctx, path);
        } catch (const RunError&) {
            // Someone else's leftovers must not stop this show.
        }
    }
}
}  // namespace

void MakeExtractDir(SaverContext& ctx)
{
    std::string base = ctx.start.WorkDir;
    if (!base.empty() && base.back() != '/') base += '/';
    RemoveStaleExtractDirs(ctx, base);
    std::string path = base + std::string(kExtractPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(path.data())) RaiseError(ErrorForErrno(errno), "无法创建临时目录: " + base);
    const int lock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        ::rmdir(path.c_str());
        RaiseError(err::PathFileAccess, "无法创建临时目录: " + path);
    }
    ReleaseExtractDir(ctx);
    ctx.start.WorkDirLock = lock;
    ctx.start.WorkDir = path + "/";
}

void ReleaseExtractDir(SaverContext& ctx)
{
    if (ctx.start.WorkDirLock >= 0) ::close(ctx.start.WorkDirLock);
    ctx.start.WorkDirLock = -1;
}

int64_t ExtractChunk(int64_t size, int64_t copied)
{
    const int64_t rest = size - copied;
    return rest < kExtractChunkSize ? rest : kExtractChunkSize;
}

std::string ExtractFileName(const SaverSettings& s, int32_t k, const std::string& dir, bool exportNaming)
{
    std::string name = dir + std::to_string(k);
    if (exportNaming) name += "." + SafeTag(EntryTag(s, k));
    return name;
}

std::string EntryDescription(const SaverSettings& s, int32_t k)
{
    if (k <= 0) return "背景图片";
    if (k <= s.PictureCount) return "第 " + std::to_string(k) + " 张图片";
    return "第 " + std::to_string(int64_t(k) - s.PictureCount) + " 个音乐文件";
}

RunError EntryError(const RunError& e, const SaverSettings& s, int32_t k, const std::string& path)
{
    std::string where = EntryDescription(s, k);
    if (!path.empty()) where += "（" + path + "）";
    return RunError(e.Number(), e.Description() + "：" + where);
}

void ExtractPayloadFiles(SaverContext& ctx, int32_t last, const std::string& dir)
{
    struct NamingOff {
        bool& flag;
        ~NamingOff() { flag = false; }
    } namingOff{ctx.start.ExportNaming};
    const SaverSettings& s = ctx.settings;
    const bool exportNaming = ctx.start.ExportNaming;
    const int32_t first = s.BackgroundMode == "3" ? 0 : 1;
    int64_t pos = EntryStart(s, first);
    std::vector<std::string> names;
    for (int32_t j = first; j <= last; ++j) names.push_back(ExtractFileName(s, j, dir, exportNaming));

    ctx.time.WaitTicks(5000);
    auto saver = FindNoCase(ctx.start.OwnPath);
    if (!saver) RaiseError(err::FileNotFound);
    Fd in(::open(saver->c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) RaiseError(ErrorForErrno(errno));
    struct stat st;
    if (::fstat(in.fd, &st) != 0) RaiseError(err::DeviceIo);
    const int64_t length = int64_t(st.st_size);
    std::string chunk;
    for (int32_t i = first; i <= last; ++i) try {
            const int64_t size = ExtractionSize(s, i);
            if (exportNaming || !ReadInPlace(EntryKind(s, i))) {
                if (size < 0) RaiseError(err::SubscriptOutOfRange);
                if (pos < 0 || pos > length || size > length - pos) RaiseError(err::InputPastEnd);
                // Complete files only under their final names: a full disk leaves none half written.
                PendingFile out(names[size_t(i - first)]);
                int64_t copied = 0;
                do {
                    const int64_t n = ExtractChunk(size, copied);
                    chunk.resize(size_t(n));
                    size_t got = 0;
                    while (got < size_t(n)) {
                        ssize_t r = ::pread(in.fd, chunk.data() + got, size_t(n) - got, off_t(pos + int64_t(got)));
                        if (r < 0 && errno == EINTR) continue;
                        if (r <= 0) RaiseError(err::InputPastEnd);
                        got += size_t(r);
                    }
                    out.Write(chunk);
                    pos += n;
                    copied += n;
                } while (copied < size);
                out.Commit(exportNaming);
            } else {
                pos += size;
            }
            ctx.time.LetEventsRun();
        } catch (const RunError& e) {
            // Files for the show go to a private temporary folder whose paths mean nothing to anyone;
            // an export names the file too, in the folder the user chose.
            const std::string& name = names[size_t(i - first)];
            std::string d = e.Description();
            const size_t at = d.find(name);
            if (at == std::string::npos) throw EntryError(e, s, i);
            const bool spaced = at > 0 && d[at - 1] == ' ';
            d.replace(at - (spaced ? 1 : 0), name.size() + (spaced ? 1 : 0),
                      EntryDescription(s, i) + (exportNaming ? "（" + name + "）" : std::string()));
            throw RunError(e.Number(), d);
        }
    chunk = std::string();
    ctx.start.ExportNaming = false;
    ctx.time.WaitTicks(5000);
}

void RemoveDirectoryTree(SaverContext& ctx, const std::string& pathIn)
{
    std::string path = pathIn;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) RaiseError(err::PathNotFound);
    if (!S_ISDIR(st.st_mode)) {
        // A link (or a file) where a directory was expected: remove it, never what it points to.
        if (::unlink(path.c_str()) != 0) RaiseError(err::PathFileAccess);
        return;
    }
    {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0) RaiseError(err::PathFileAccess);
        RemoveContents(ctx, dir.fd, 0);
    }
    ctx.time.LetEventsRun();
    if (::rmdir(path.c_str()) != 0) RaiseError(err::PathFileAccess);
}

int ExportSaver(SaverContext& ctx, const std::string& dirArg)
{
    if (auto failure = ReadShowPackage(ctx)) {
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1: the show package could not be read (错误 %2: %3)"),
                   ctx.start.OwnPath, std::to_string(failure->Number()), failure->Description())
                .c_str());
        return 1;
    }
    const SaverSettings& s = ctx.settings;
    if (!s.Embedded()) {
        std::fprintf(stderr, "starsail: %s\n",
                     TrFill("starsail",
                            QT_TRANSLATE_NOOP("starsail", "%1 holds no picture bytes: its entries are files on disk"),
                            ctx.start.OwnPath)
                         .c_str());
        return 1;
    }
    if (s.ExportForbidden == "1")
        std::fprintf(stderr, "starsail: %s\n",
                     TrStd("starsail", "note: this saver hides its export button; exporting anyway").c_str());
    std::string dir = dirArg.empty() ? std::string("./") : dirArg;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        // Say why it could not be made (no permission, no space…), else that a file stands there.
        if (made && made != std::errc::file_exists && made != std::errc::not_a_directory)
            std::fprintf(stderr, "starsail: %s\n",
                         TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1: the folder cannot be made: %2"), dir,
                                made.message())
                             .c_str());
        else
            std::fprintf(stderr, "starsail: %s\n",
                         TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "%1: not a directory"), dir).c_str());
        return 1;
    }
    if (dir.back() != '/') dir += '/';

    ctx.start.ExportNaming = true;
    ExtractPayloadFiles(ctx, s.EntryCount, dir);
    const int32_t first = s.BackgroundMode == "3" ? 0 : 1;
    for (int32_t k = first; k <= s.EntryCount; ++k) {
        const std::string name = ExtractFileName(s, k, dir, true);
        std::printf("%s\t%lld\n", name.c_str(), (long long)FileLength(name));
    }
    return 0;
}

namespace {
PicturePixels FromImage(SaverContext& ctx, const std::optional<QImage>& image)
{
    if (!image || image->isNull()) return {};
    ReadImagePixels(*image, ctx.sharedPixels);
    return {&ctx.sharedPixels, image->width(), image->height()};
}

PicturePixels FromDecodedJpeg(SaverContext& ctx)
{
    if (!UnparkDecodedJpeg(ctx)) return {};
    const PixelBuffer& jpeg = ctx.decode.DecodedJpeg;
    const int w = ctx.decode.FullWidth > 0 ? ctx.decode.FullWidth : jpeg.Width();
    const int h = ctx.decode.FullHeight > 0 ? ctx.decode.FullHeight : jpeg.Height();
    return {&jpeg, w, h};
}

// A linked picture's kind: the last three characters of its path.
PictureKind LinkedKind(const std::string& path)
{
    return PictureKindOfTag(QString::fromStdString(path).right(3).toStdString());
}
}  // namespace

PictureKind EntryKind(const SaverSettings& s, int32_t k) { return PictureKindOfTag(EntryTag(s, k)); }

PicturePixels LoadShowPicture(SaverContext& ctx, const std::string& picture, const JpegScaleChooser& choose,
                              const JpegRowTarget& stream)
{
    bool streamed = false;  // a streamed picture is on the canvas already; the decoder keeps only its size
    const SaverSettings& s = ctx.settings;
    if (s.Embedded()) {
        const int32_t k = WholeNumber(picture);
        switch (EntryKind(s, k)) {
        case PictureKind::Bmp:
            if (k < 1) return FromImage(ctx, LoadPackagePicture(ctx, k));
            return FromImage(ctx, LoadPictureFile(ctx.start.WorkDir + std::to_string(k)));
        case PictureKind::Jpeg: {
            std::optional<QImage> object = LoadPackagePicture(ctx, k, choose, stream, &streamed);
            if (streamed) return {nullptr, ctx.decode.FullWidth, ctx.decode.FullHeight, true};
            return object ? FromImage(ctx, object) : FromDecodedJpeg(ctx);
        }
        case PictureKind::Gif: return FromImage(ctx, LoadPackagePicture(ctx, k));
        case PictureKind::Other: break;
        }
        return {};
    }
    switch (LinkedKind(picture)) {
    case PictureKind::Bmp:
    case PictureKind::Gif: return FromImage(ctx, LoadPictureFile(picture));
    case PictureKind::Jpeg: {
        const std::string bytes = ReadPictureFile(picture);
        if (DecodeOrStream(ctx, reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()), 1, choose,
                           stream, &streamed))
            ctx.decode.SourcePath = picture;
        if (streamed) return {nullptr, ctx.decode.FullWidth, ctx.decode.FullHeight, true};
        return FromDecodedJpeg(ctx);
    }
    case PictureKind::Other: break;
    }
    return {};
}

}  // namespace starsail
