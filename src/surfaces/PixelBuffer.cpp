#include "surfaces/PixelBuffer.h"

#include "surfaces/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/RunError.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void ReadSurfacePixels(const Surface& surface, PixelBuffer& buf)
{
    if (!surface.Blank()) return ReadImagePixels(surface.Image(), buf);
    buf.Size(surface.Width(), surface.Height());
    const uint32_t p = surface.BlankPixel();
    const uint8_t bgr[3] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
    for (int y = 0; y < surface.Height(); ++y) {
        uint8_t* d = buf.RowFromTop(y);
        for (int x = 0; x < surface.Width(); ++x, d += 3) std::memcpy(d, bgr, 3);
    }
}

namespace {
constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;

// Filter taps of a run of outputs, flattened: output c uses the taps begin[c] .. begin[c + 1] - 1,
// each a source pixel index (already clamped to the buffer) and a weight; the weights of an output
// sum to kOne. Every output has an even number of taps (a zero-weight tap pads odd counts), so the
// horizontal pass can take them two at a time.
struct Taps {
    std::vector<int32_t> begin;
    std::vector<int32_t> index;
    std::vector<int32_t> weight;
    std::vector<int32_t> first;       // first logical source index of each output (the vertical window)
    std::vector<int32_t> pairWeight;  // the weights of taps 2j and 2j + 1 as two 16-bit halves
    int maxCount = 0;
    bool nonNegative = true;
    bool onePair = true;  // every output has one or two taps: one pair each
};

// Taps of the outputs i0, i0 + step, ... (count of them) of n outputs over m logical source
// pixels: area averaging when shrinking, linear when enlarging. physical(k) maps a logical source
// index to a clamped buffer index.
template <typename Physical>
void MakeTaps(int64_t n, int64_t m, int64_t i0, int64_t step, int64_t count, Physical physical, Taps& t)
{
    t.begin.assign(1, 0);
    t.index.clear();
    t.weight.clear();
    t.first.clear();
    t.begin.reserve(size_t(count) + 1);
    t.first.reserve(size_t(count));
    const double ratio = double(m) / double(n);
    auto push = [&](int k, int w) {
        t.index.push_back(int32_t(physical(k)));
        t.weight.push_back(w);
        if (w < 0) t.nonNegative = false;
    };
    for (int64_t c = 0; c < count; ++c) {
        const int64_t i = i0 + c * step;
        int k0 = 0, taps = 0;
        if (ratio > 1.0) {
            const double a = i * ratio, b = (i + 1) * ratio;
            k0 = int(std::floor(a));
            const int k1 = std::min<int>(int(std::ceil(b)), int(m));
            auto overlap = [&](int k) { return std::max(std::min<double>(b, k + 1) - std::max<double>(a, k), 0.0); };
            double total = 0;
            for (int k = k0; k < k1; ++k) total += overlap(k);
            const size_t at = t.weight.size();
            int acc = 0;
            for (int k = k0; k < k1; ++k) {
                const int wq = int(std::lround(overlap(k) / total * kOne));
                push(k, wq);
                acc += wq;
            }
            taps = k1 - k0;
            if (taps > 0) {
                t.weight[at] += kOne - acc;
                if (t.weight[at] < 0) t.nonNegative = false;
            }
        } else {
            const double centre = (i + 0.5) * ratio - 0.5;
            const int kc = int(std::floor(centre));
            const double f = centre - kc;
            const int a = std::clamp<int>(kc, 0, int(m) - 1), b = std::clamp<int>(kc + 1, 0, int(m) - 1);
            const int wb = int(std::lround(f * kOne));
            k0 = a;
            if (a == b) {
                push(a, kOne);
                taps = 1;
            } else {
                push(a, kOne - wb);
                push(b, wb);
                taps = 2;
            }
        }
        t.first.push_back(k0);
        if (taps % 2) {
            t.index.push_back(t.index.back());
            t.weight.push_back(0);
        }
        t.maxCount = std::max(t.maxCount, taps);
        if (taps > 2) t.onePair = false;
        t.begin.push_back(int32_t(t.index.size()));
    }
    t.pairWeight.resize(t.weight.size() / 2);
    for (size_t j = 0; j < t.pairWeight.size(); ++j)
        t.pairWeight[j] = int32_t((uint32_t(t.weight[2 * j + 1]) << 16) | (uint32_t(t.weight[2 * j]) & 0xFFFFu));
}

#if !defined(__SSE2__)
// The 8.8 fixed-point value of one channel after the horizontal taps (the SSE2 pass computes it in
// its lanes).
inline uint16_t MidValue(int sum) { return uint16_t((std::max(sum, 0) + (1 << (kShift - 9))) >> (kShift - 8)); }
#endif

// Horizontal pass of one source row into nc columns of four 16-bit lanes (blue, green, red, unused).
// The row may be read four bytes at a pixel, one past its last byte: the caller pads where needed.
void HorizontalPass(const uint8_t* row, const Taps& cols, uint16_t* out)
{
    const size_t nc = cols.begin.size() - 1;
    const int32_t* index = cols.index.data();
    const int32_t* begin = cols.begin.data();
#if defined(__SSE2__)
    const int32_t* pairWeight = cols.pairWeight.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (kShift - 9));
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(short(0x8000));
    auto load4 = [&](int32_t i) {
        int32_t v;
        std::memcpy(&v, row + 3 * size_t(i), 4);
        return _mm_cvtsi32_si128(v);
    };
    // Two taps interleaved channel by channel: one multiply-add gives the four sums.
    auto pair = [&](int32_t q) {
        const __m128i p = _mm_unpacklo_epi8(_mm_unpacklo_epi8(load4(index[q]), load4(index[q + 1])), zero);
        return _mm_madd_epi16(p, _mm_set1_epi32(pairWeight[q / 2]));
    };
    auto finish = [&](__m128i acc) {
        acc = _mm_andnot_si128(_mm_srai_epi32(acc, 31), acc);  // a negative sum counts as 0
        return _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(acc, round), kShift - 8), bias32);
    };
    auto column = [&](size_t c) {
        if (cols.onePair) return finish(pair(int32_t(2 * c)));
        __m128i acc = zero;
        for (int32_t q = begin[c]; q < begin[c + 1]; q += 2) acc = _mm_add_epi32(acc, pair(q));
        return finish(acc);
    };
    size_t c = 0;
    for (; c + 2 <= nc; c += 2) {
        const __m128i two = _mm_xor_si128(_mm_packs_epi32(column(c), column(c + 1)), bias16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * c), two);
    }
    if (c < nc) {
        const __m128i one = _mm_xor_si128(_mm_packs_epi32(column(c), zero), bias16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * c), one);
    }
#else
    const int32_t* weight = cols.weight.data();
    for (size_t c = 0; c < nc; ++c) {
        int b = 0, g = 0, r = 0;
        for (int32_t q = begin[c]; q < begin[c + 1]; ++q) {
            const uint8_t* p = row + 3 * size_t(index[q]);
            b += p[0] * weight[q];
            g += p[1] * weight[q];
            r += p[2] * weight[q];
        }
        out[4 * c] = MidValue(b);
        out[4 * c + 1] = MidValue(g);
        out[4 * c + 2] = MidValue(r);
        out[4 * c + 3] = 0;
    }
#endif
}

inline uint32_t OutValue(int64_t sum)
{
    const int64_t half = int64_t(1) << (kShift + 7);
    return uint32_t(std::clamp<int64_t>((sum + half) >> (kShift + 8), 0, 255));
}

// Vertical pass: the taps' rows of 16-bit lanes into nc destination pixels.
void VerticalPass(const uint16_t* const* rows, const int32_t* weight, int count, size_t nc, bool nonNegative,
                  uint32_t* out)
{
    size_t c = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    if (count == 1 && weight[0] == kOne) {
        // One whole tap: (m * kOne + half) >> (kShift + 8) is (m + 128) >> 8.
        const __m128i half = _mm_set1_epi16(128);
        for (; c + 4 <= nc; c += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + 4 * c));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + 4 * c + 8));
            // m <= 65280 + a little, so m + 128 may pass 65535: shift first, then add the carry.
            const __m128i ha = _mm_add_epi16(
                _mm_srli_epi16(a, 8), _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, _mm_set1_epi16(255)), half), 8));
            const __m128i hb = _mm_add_epi16(
                _mm_srli_epi16(b, 8), _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, _mm_set1_epi16(255)), half), 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_or_si128(_mm_packus_epi16(ha, hb), opaque));
        }
    } else if (nonNegative) {
        // Products of 16-bit lanes and weights <= kOne as 32-bit sums (at most 65280 * kOne).
        const __m128i half = _mm_set1_epi32(1 << (kShift + 7));
        for (; c + 2 <= nc; c += 2) {
            __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
            for (int q = 0; q < count; ++q) {
                const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[q] + 4 * c));
                const __m128i w = _mm_set1_epi16(short(weight[q]));
                const __m128i pl = _mm_mullo_epi16(m, w), ph = _mm_mulhi_epu16(m, w);
                lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(pl, ph));
                hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(pl, ph));
            }
            lo = _mm_srli_epi32(_mm_add_epi32(lo, half), kShift + 8);
            hi = _mm_srli_epi32(_mm_add_epi32(hi, half), kShift + 8);
            const __m128i px = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_or_si128(px, opaque));
        }
    }
#endif
    for (; c < nc; ++c) {
        int64_t b = 0, g = 0, r = 0;
        for (int q = 0; q < count; ++q) {
            const uint16_t* p = rows[q] + 4 * c;
            b += int64_t(p[0]) * weight[q];
            g += int64_t(p[1]) * weight[q];
            r += int64_t(p[2]) * weight[q];
        }
        out[c] = 0xFF000000u | (OutValue(r) << 16) | (OutValue(g) << 8) | OutValue(b);
    }
}

// Large stretches are shared out to a few threads by output rows. Every part writes its own rows
// and reads only shared inputs, so the result is the same however the rows are split.
constexpr int kMaxParts = 8;
constexpr int64_t kTapsPerPart = int64_t(1) << 18;  // below this a thread costs more than it saves

int PartsFor(int64_t rows, int64_t taps)
{
    const int64_t cores = CoreCount();
    return int(std::clamp<int64_t>(std::min({taps / kTapsPerPart, rows, cores}), 1, kMaxParts));
}

// Runs body(0) .. body(parts - 1) at the same time on the shared worker pool.
template <typename Body>
void RunParts(int parts, const Body& body)
{
    if (parts <= 1) {
        body(0);
        return;
    }
    ParallelBands(
        parts, 1,
        [&](int begin, int end) {
            for (int p = begin; p < end; ++p) body(p);
        },
        parts);
}

// The outputs i in [0, extent) of one axis whose destination lies in [0, limit): the first such i
// and how many.
struct OutputRun {
    int64_t i0 = 0, count = 0;
};

OutputRun OutputsInside(int64_t origin, int64_t extent, bool positive, int64_t limit)
{
    int64_t lo = 0, hi = extent;
    if (positive) {
        lo = std::max<int64_t>(lo, -origin);
        hi = std::min<int64_t>(hi, limit - origin);
    } else {
        lo = std::max<int64_t>(lo, origin - (limit - 1));
        hi = std::min<int64_t>(hi, origin + 1);
    }
    return hi > lo ? OutputRun{lo, hi - lo} : OutputRun{};
}

// The taps of both axes and the destination rows of a stretch, clipped to dst.
struct StretchPlan {
    Taps cols, rows;
    int64_t nc = 0;
    std::vector<uint32_t*> outRows;  // per output row, at its leftmost drawn column
    int srcH = 0;
};

// False when nothing is drawn.
bool MakePlan(Surface& dst, int x, int y, int w, int h, int bufW, int bufH, int xs, int ys, int ws, int hs,
              StretchPlan& plan)
{
    if (w == 0 || h == 0 || ws == 0 || hs == 0 || bufW == 0 || bufH == 0) return false;
    const int64_t aw = std::llabs(int64_t(w)), ah = std::llabs(int64_t(h));
    const int64_t aws = std::llabs(int64_t(ws)), ahs = std::llabs(int64_t(hs));
    if (aw > (1 << 20) || ah > (1 << 20)) return false;
    const OutputRun colRun = OutputsInside(x, aw, w > 0, dst.Width());
    const OutputRun rowRun = OutputsInside(y, ah, h > 0, dst.Height());
    if (colRun.count == 0 || rowRun.count == 0) return false;
    auto srcX = [&](int k) { return std::clamp<int64_t>(ws > 0 ? xs + int64_t(k) : xs - int64_t(k), 0, bufW - 1); };
    auto srcY = [&](int k) { return std::clamp<int64_t>(hs > 0 ? ys + int64_t(k) : ys - int64_t(k), 0, bufH - 1); };

    // Columns in destination order (left to right), whichever way the extent runs.
    const int64_t nc = colRun.count;
    const int64_t colStart = w > 0 ? colRun.i0 : colRun.i0 + nc - 1;
    MakeTaps(aw, aws, colStart, w > 0 ? 1 : -1, nc, srcX, plan.cols);
    const int64_t dxLeft = w > 0 ? x + colRun.i0 : x - (colRun.i0 + nc - 1);
    // Rows in the order of their taps, so that each source row is filtered across once.
    MakeTaps(ah, ahs, rowRun.i0, 1, rowRun.count, srcY, plan.rows);
    plan.nc = nc;
    // Destination rows are fetched here: the row pointer of a shared image detaches it, which only
    // this thread may do.
    plan.outRows.resize(size_t(rowRun.count));
    for (int64_t r = 0; r < rowRun.count; ++r) {
        const int64_t i = rowRun.i0 + r;
        plan.outRows[size_t(r)] = dst.Row(int(h > 0 ? y + i : y - i)) + dxLeft;
    }
    return true;
}

// Scratch of one output row's vertical taps.
struct TapScratch {
    std::vector<const uint16_t*> rows;
    std::vector<int32_t> weights;
    explicit TapScratch(int ringSize) : rows(size_t(ringSize) + 1), weights(size_t(ringSize) + 1) {}
};

// Output row r of the plan from the filtered logical rows that filtered(k) gives.
template <typename Filtered>
void OutputRow(const StretchPlan& plan, int64_t r, const Filtered& filtered, TapScratch& scratch)
{
    const Taps& rows = plan.rows;
    // The taps of a row cover consecutive logical rows from its first one.
    const int32_t b = rows.begin[size_t(r)], e = rows.begin[size_t(r) + 1];
    int count = 0;
    for (int32_t q = b; q < e; ++q) {
        if (rows.weight[size_t(q)] == 0 && q > b) continue;  // padding or an empty tap
        scratch.rows[size_t(count)] = filtered(rows.first[size_t(r)] + (q - b));
        scratch.weights[size_t(count)] = rows.weight[size_t(q)];
        ++count;
    }
    VerticalPass(scratch.rows.data(), scratch.weights.data(), count, size_t(plan.nc), rows.nonNegative,
                 plan.outRows[size_t(r)]);
}
}  // namespace

void StretchPixels(Surface& dst, int x, int y, int w, int h, const PixelBuffer& buf, int xs, int ys, int ws, int hs)
{
    StretchPlan plan;
    if (!MakePlan(dst, x, y, w, h, buf.Width(), buf.Height(), xs, ys, ws, hs, plan)) return;
    const Taps& cols = plan.cols;
    const Taps& rows = plan.rows;
    const int64_t nc = plan.nc;
    const int64_t rowCount = int64_t(plan.outRows.size());
    auto srcY = [&](int k) {
        return std::clamp<int64_t>(hs > 0 ? ys + int64_t(k) : ys - int64_t(k), 0, buf.Height() - 1);
    };

    // A row is read four bytes at a time, one past its last pixel; only the last row in memory
    // (the top one) has no padding or next row there.
    std::vector<uint8_t> paddedTop;
    if (buf.Stride() == 3 * buf.Width()) {
        paddedTop.assign(size_t(buf.Stride()) + 4, 0);
        std::memcpy(paddedTop.data(), buf.RowFromTop(0), size_t(buf.Stride()));
    }
    auto sourceRow = [&](int64_t physical) -> const uint8_t* {
        return physical == 0 && !paddedTop.empty() ? paddedTop.data() : buf.RowFromTop(int(physical));
    };

    // The work: every source row in the windows filtered across, every output summed down.
    const int64_t windowRows = int64_t(rows.first.back()) - rows.first.front() + rows.maxCount;
    const int64_t taps = windowRows * int64_t(cols.index.size()) + rowCount * nc * rows.maxCount;
    const int parts = PartsFor(rowCount, taps);
    // Each part of the output rows keeps a ring of filtered source rows, enough for the widest
    // vertical window; all memory is taken before the parts run, so they cannot fail.
    const int ringSize = std::max(rows.maxCount, 1);
    struct Part {
        std::vector<uint16_t> ring;
        std::vector<int32_t> ringRow;
        TapScratch scratch;
        explicit Part(int ringSize) : scratch(ringSize) {}
    };
    std::vector<Part> state;
    state.reserve(size_t(parts));
    for (int p = 0; p < parts; ++p) {
        Part& part = state.emplace_back(ringSize);
        part.ring.resize(size_t(ringSize) * size_t(nc) * 4 + 8);
        part.ringRow.assign(size_t(ringSize), INT32_MIN);
    }
    auto runPart = [&](int p) {
        Part& part = state[size_t(p)];
        auto filtered = [&](int k) -> const uint16_t* {
            const size_t slot = size_t(((k % ringSize) + ringSize) % ringSize);
            uint16_t* out = part.ring.data() + slot * size_t(nc) * 4;
            if (part.ringRow[slot] != k) {
                HorizontalPass(sourceRow(srcY(k)), cols, out);
                part.ringRow[slot] = k;
            }
            return out;
        };
        const int64_t r0 = rowCount * p / parts, r1 = rowCount * (p + 1) / parts;
        for (int64_t r = r0; r < r1; ++r) OutputRow(plan, r, filtered, part.scratch);
    };
    RunParts(parts, runPart);
    dst.Touch();
}

// Rows arrive in order, and the outputs' windows move down with them: output r is drawn once the
// last row it needs has come. Its window is at most ringSize rows, and no later output reaches
// above an earlier one's first row, so a ring of ringSize filtered rows serves every output.
struct RowStretch::State {
    Surface* dst = nullptr;
    StretchPlan plan;
    std::vector<int32_t> drawAt;  // per output row: the source row after which it is drawn
    std::vector<uint16_t> ring;
    int ringSize = 1;
    TapScratch scratch{1};
    int64_t next = 0;  // the next output row to draw
    int pushed = 0;
};

RowStretch::RowStretch(Surface& dst, int x, int y, int w, int h, int srcW, int srcH) : s_(std::make_unique<State>())
{
    State& s = *s_;
    s.dst = &dst;
    s.plan.srcH = srcH;
    if (w < 1 || h < 1 || srcW < 1 || srcH < 1 || !MakePlan(dst, x, y, w, h, srcW, srcH, 0, 0, srcW, srcH, s.plan))
        return;
    const Taps& rows = s.plan.rows;
    s.ringSize = std::max(rows.maxCount, 1);
    s.scratch = TapScratch(s.ringSize);
    s.ring.resize(size_t(s.ringSize) * size_t(s.plan.nc) * 4 + 8);
    // The last row each output reads (zero-weight taps past the first are not read), kept rising.
    const size_t n = s.plan.outRows.size();
    s.drawAt.resize(n);
    int32_t highest = 0;
    for (size_t r = 0; r < n; ++r) {
        int32_t last = rows.first[r];
        for (int32_t q = rows.begin[r] + 1; q < rows.begin[r + 1]; ++q)
            if (rows.weight[size_t(q)] != 0) last = rows.first[r] + (q - rows.begin[r]);
        highest = std::max(highest, std::min(last, srcH - 1));
        s.drawAt[r] = highest;
    }
}

RowStretch::~RowStretch() = default;

int RowStretch::Pushed() const { return s_->pushed; }

bool RowStretch::WantsMore() const { return s_->next < int64_t(s_->drawAt.size()); }

void RowStretch::Push(const uint8_t* row)
{
    State& s = *s_;
    const int k = s.pushed++;
    if (!WantsMore() || k < s.plan.rows.first[size_t(s.next)]) return;
    const size_t width = size_t(s.plan.nc) * 4;
    HorizontalPass(row, s.plan.cols, s.ring.data() + size_t(k % s.ringSize) * width);
    auto filtered = [&](int j) -> const uint16_t* { return s.ring.data() + size_t(j % s.ringSize) * width; };
    while (WantsMore() && s.drawAt[size_t(s.next)] <= k) OutputRow(s.plan, s.next++, filtered, s.scratch);
    if (!WantsMore()) s.dst->Touch();
}

void RowStretch::Blacken()
{
    State& s = *s_;
    for (uint32_t* out : s.plan.outRows) std::fill(out, out + s.plan.nc, 0xFF000000u);
    s.next = int64_t(s.drawAt.size());
    if (!s.plan.outRows.empty()) s.dst->Touch();
}

}  // namespace starsail
