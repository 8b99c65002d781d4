#include "surfaces/PixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/RunError.h"

namespace starsail {

void PixelBuffer::Size(int w, int h, int bitCount)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    header = PixelHeader{};
    header.width = w;
    header.height = h;
    header.bitCount = int16_t(bitCount);
    int64_t total = int64_t(RowStride(w, bitCount / 8)) * h;
    if (total > (int64_t(1) << 31)) RaiseError(err::OutOfMemory);
    header.imageSize = int32_t(total);
    try {
        bytes.assign(size_t(total), 0);
    } catch (const std::bad_alloc&) {
        RaiseError(err::OutOfMemory);
    }
}

void PixelBuffer::Free()
{
    header = PixelHeader{};
    bytes.clear();
    bytes.shrink_to_fit();
}

void ReadSurfacePixels(const Surface& surface, PixelBuffer& buf)
{
    const int w = surface.Width(), h = surface.Height();
    buf.Size(w, h);
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = surface.Row(y);
        uint8_t* d = buf.RowFromTop(y);
        for (int x = 0; x < w; ++x) {
            uint32_t p = s[x];
            d[3 * x] = uint8_t(p);
            d[3 * x + 1] = uint8_t(p >> 8);
            d[3 * x + 2] = uint8_t(p >> 16);
        }
    }
}

void ReadImagePixels(const QImage& image, PixelBuffer& buf)
{
    QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    buf.Size(w, h);
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
        uint8_t* d = buf.RowFromTop(y);
        for (int x = 0; x < w; ++x) {
            uint32_t p = s[x];
            d[3 * x] = uint8_t(p);
            d[3 * x + 1] = uint8_t(p >> 8);
            d[3 * x + 2] = uint8_t(p >> 16);
        }
    }
}

namespace {
constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;

struct Tap {
    int first;                 // first source index (logical, 0-based along the source extent)
    std::vector<int> weights;  // sum kOne
};

// Filter taps for n outputs from m logical source pixels.
std::vector<Tap> MakeTaps(int64_t n, int64_t m, const std::vector<int64_t>& outputs)
{
    std::vector<Tap> taps;
    taps.reserve(outputs.size());
    const double ratio = double(m) / double(n);
    for (int64_t i : outputs) {
        Tap t;
        if (ratio > 1.0) {
            double a = i * ratio, b = (i + 1) * ratio;
            int k0 = int(std::floor(a)), k1 = std::min<int>(int(std::ceil(b)), int(m));
            t.first = k0;
            double total = 0;
            std::vector<double> wts;
            for (int k = k0; k < k1; ++k) {
                double ov = std::min<double>(b, k + 1) - std::max<double>(a, k);
                wts.push_back(std::max(ov, 0.0));
                total += wts.back();
            }
            int acc = 0;
            for (size_t q = 0; q < wts.size(); ++q) {
                int wq = int(std::lround(wts[q] / total * kOne));
                t.weights.push_back(wq);
                acc += wq;
            }
            if (!t.weights.empty()) t.weights[0] += kOne - acc;
        } else {
            double c = (i + 0.5) * ratio - 0.5;
            int k0 = int(std::floor(c));
            double f = c - k0;
            int a = std::clamp<int>(k0, 0, int(m) - 1), b = std::clamp<int>(k0 + 1, 0, int(m) - 1);
            int wb = int(std::lround(f * kOne));
            if (a == b) {
                t.first = a;
                t.weights = {kOne};
            } else {
                t.first = a;
                t.weights = {kOne - wb, wb};
            }
        }
        taps.push_back(std::move(t));
    }
    return taps;
}
}  // namespace

void StretchPixels(Surface& dst, int x, int y, int w, int h, const PixelBuffer& buf, int xs, int ys, int ws, int hs)
{
    if (w == 0 || h == 0 || ws == 0 || hs == 0 || buf.Width() == 0 || buf.Height() == 0) return;
    const int64_t aw = std::llabs(int64_t(w)), ah = std::llabs(int64_t(h));
    const int64_t aws = std::llabs(int64_t(ws)), ahs = std::llabs(int64_t(hs));
    if (aw > (1 << 20) || ah > (1 << 20)) return;
    // Output indices that land inside dst.
    std::vector<int64_t> outCols, outRows;
    for (int64_t i = 0; i < aw; ++i) {
        int64_t dx = w > 0 ? x + i : x - i;
        if (dx >= 0 && dx < dst.Width()) outCols.push_back(i);
    }
    for (int64_t i = 0; i < ah; ++i) {
        int64_t dy = h > 0 ? y + i : y - i;
        if (dy >= 0 && dy < dst.Height()) outRows.push_back(i);
    }
    if (outCols.empty() || outRows.empty()) return;
    const std::vector<Tap> colTaps = MakeTaps(aw, aws, outCols);
    const std::vector<Tap> rowTaps = MakeTaps(ah, ahs, outRows);
    auto srcX = [&](int k) { return std::clamp<int64_t>(ws > 0 ? xs + k : xs - k, 0, buf.Width() - 1); };
    auto srcY = [&](int k) { return std::clamp<int64_t>(hs > 0 ? ys + k : ys - k, 0, buf.Height() - 1); };

    // Horizontal pass for every source row the vertical taps need, kept in 8.8 fixed point.
    int kMin = rowTaps.front().first, kMax = kMin;
    for (const Tap& t : rowTaps) {
        kMin = std::min(kMin, t.first);
        kMax = std::max(kMax, t.first + int(t.weights.size()) - 1);
    }
    const size_t nc = outCols.size();
    std::vector<uint16_t> mid(size_t(kMax - kMin + 1) * nc * 3);
    std::vector<int> colSrc;
    for (int k = kMin; k <= kMax; ++k) {
        const uint8_t* row = buf.RowFromTop(int(srcY(k)));
        uint16_t* out = mid.data() + size_t(k - kMin) * nc * 3;
        for (size_t c = 0; c < nc; ++c) {
            const Tap& t = colTaps[c];
            int b = 0, g = 0, r = 0;
            for (size_t q = 0; q < t.weights.size(); ++q) {
                const uint8_t* p = row + 3 * srcX(t.first + int(q));
                b += p[0] * t.weights[q];
                g += p[1] * t.weights[q];
                r += p[2] * t.weights[q];
            }
            out[3 * c] = uint16_t((b + (1 << (kShift - 9))) >> (kShift - 8));
            out[3 * c + 1] = uint16_t((g + (1 << (kShift - 9))) >> (kShift - 8));
            out[3 * c + 2] = uint16_t((r + (1 << (kShift - 9))) >> (kShift - 8));
        }
    }
    // Vertical pass straight into the destination.
    for (size_t ri = 0; ri < outRows.size(); ++ri) {
        const Tap& t = rowTaps[ri];
        int64_t dy = h > 0 ? y + outRows[ri] : y - outRows[ri];
        uint32_t* drow = dst.Row(int(dy));
        for (size_t c = 0; c < nc; ++c) {
            int64_t b = 0, g = 0, r = 0;
            for (size_t q = 0; q < t.weights.size(); ++q) {
                const uint16_t* p = mid.data() + (size_t(t.first + int(q) - kMin) * nc + c) * 3;
                b += int64_t(p[0]) * t.weights[q];
                g += int64_t(p[1]) * t.weights[q];
                r += int64_t(p[2]) * t.weights[q];
            }
            const int64_t half = int64_t(1) << (kShift + 7);
            uint32_t bb = uint32_t(std::min<int64_t>(255, (b + half) >> (kShift + 8)));
            uint32_t gg = uint32_t(std::min<int64_t>(255, (g + half) >> (kShift + 8)));
            uint32_t rr = uint32_t(std::min<int64_t>(255, (r + half) >> (kShift + 8)));
            int64_t dx = w > 0 ? x + outCols[c] : x - outCols[c];
            drow[dx] = 0xFF000000u | (rr << 16) | (gg << 8) | bb;
        }
    }
    dst.Touch();
}

}  // namespace starsail
