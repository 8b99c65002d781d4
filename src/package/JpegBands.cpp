// Restart markers split the entropy data of a JPEG into pieces that decode on their own. Where
// they fall on MCU-row boundaries (as many cameras write them), the picture is decoded as a few
// horizontal bands at the same time: each band becomes a small JPEG of its own (the headers with
// the band's height, its pieces with the markers renumbered), decoded straight into its rows of
// the target.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "package/PictureParts.h"
#include "surfaces/Parallel.h"

namespace starsail {

namespace pictures {

namespace {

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
    return int(std::min<int64_t>({kMaxBands, CoreCount(), boundaries, sourcePixels / kMinBandPixels}));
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

}  // namespace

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
    // One band a part; while the pool serves another thread, this one decodes them all.
    ParallelBands(
        bands, 1,
        [&](int b0, int b1) {
            for (int b = b0; b < b1; ++b) decodeBand(parts[size_t(b)]);
        },
        bands);
    for (const Band& band : parts)
        if (!band.ok) return false;
    return true;
}

}  // namespace pictures

int JpegDecodeBands(const uint8_t* bytes, int64_t size)
{
    if (!bytes || size <= 0) return 1;
    const auto layout = pictures::FindRestartLayout(bytes, size_t(size));
    return layout ? std::max(1, pictures::BandCount(*layout)) : 1;
}

}  // namespace starsail
