// Pictures of the show: entry geometry, the system picture loader, the JPEG decode into the
// context's DecodedJpeg (whole, in bands, turned upright, or streamed into a stretch) and the
// dispatch from a picture reference by kind. The concerns live in files of their own beside this.
#include "package/Pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

#include <csetjmp>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "package/PictureImport.h"
#include "package/PictureParts.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail {

namespace pictures {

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

void LeaveOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<HeaderErrors*>(cinfo->err)->back, 1); }
void NoMessage(j_common_ptr, int) {}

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

}  // namespace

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

}  // namespace pictures

using namespace pictures;

namespace {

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

}  // namespace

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
