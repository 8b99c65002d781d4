#include "surfaces/Surface.h"

#include <stdexcept>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include <immintrin.h>
#include <malloc.h>
#include <sys/mman.h>

#include <QFontMetricsF>
#include <QPainter>

#include "platform/Convert.h"
#include "platform/RunError.h"
#include "surfaces/Parallel.h"
#include "surfaces/SharedPixels.h"
#include "surfaces/Stage.h"

namespace starsail {

namespace {
// Pictures and surfaces are megabytes each and come and go with every picture: mapped on their
// own, they go back to the system when freed. Left to the allocator's sliding threshold, pictures
// below 32 MB would come from the heap and stay with the process after they are freed.
const bool kLargeBuffersMapped = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;

// floor(t / 255) for two 16-bit lanes at once; exact for lane values up to 65025.
inline uint32_t Div255Lanes(uint32_t t) { return ((t + 0x00010001u + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu; }

// Rows per band for a parallel pass over rows of w pixels: about a quarter megapixel each.
int MinRowsPerBand(int w) { return std::max(1, (1 << 18) / std::max(1, w)); }

// A large pixel array lives in memory the display server can read, so the screen is shown straight
// from it. Elsewhere it asks for huge pages before its first write: transitions walk down thousands
// of rows per step, one 4 KiB page each, and page walks would outweigh the copies.
QImage NewImage(int width, int height)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (int64_t(width) * height * 4 >= int64_t(2 * kHuge)) {
        QImage shared = NewSharedImage(width, height);
        if (!shared.isNull()) return shared;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (!image.isNull() && size_t(image.sizeInBytes()) >= 2 * kHuge) {
        const uintptr_t begin = reinterpret_cast<uintptr_t>(image.constBits());
        const uintptr_t a = (begin + kHuge - 1) & ~(kHuge - 1),
                        b = (begin + size_t(image.sizeInBytes())) & ~(kHuge - 1);
        if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
    }
    return image;
}

// A new pixel array's first write faults in every page; shared pixel memory gets no huge pages, so
// a 4K screen costs a core about 15 ms of faults. Several cores share them out.
void FillNew(QImage& image, uint32_t pixel)
{
    const int w = image.width();
    const qsizetype stride = image.bytesPerLine() / 4;
    uint32_t* const base = reinterpret_cast<uint32_t*>(image.bits());
    ParallelBands(image.height(), std::max(1, (1 << 20) / std::max(1, w)), [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) std::fill_n(base + y * stride, w, pixel);
    });
}

struct Span {
    int a, b;  // half-open
};

// Clips a rectangle at (x, y) of w x h against [0, limit) on one axis, together with the matching
// source range [xs, xs + w) against [0, srcLimit). Returns the common offset range.
bool ClipAxis(int& x, int& xs, int& w, int limit, int srcLimit)
{
    if (w <= 0) return false;
    // Offsets are kept in 64 bits so that the subtractions cannot overflow. For x = -5, xs = 2, w
    // = 20, limit 10 and srcLimit 30, lo becomes 5 and hi 15, which gives x = 0, xs = 7 and w =
    // 10.
    int64_t lo = 0, hi = w;
    lo = std::max<int64_t>(lo, -int64_t(x));
    lo = std::max<int64_t>(lo, -int64_t(xs));
    hi = std::min<int64_t>(hi, int64_t(limit) - x);
    hi = std::min<int64_t>(hi, int64_t(srcLimit) - xs);
    if (lo >= hi) return false;
    x = int(x + lo);
    xs = int(xs + lo);
    w = int(hi - lo);
    return true;
}
}  // namespace

Surface::Surface(std::string name, int width, int height) : name_(std::move(name))
{
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    blankPixel_ = ToPixel(backColor_);
    KeepBlankRow();
    ApplyFont();
}

Surface::~Surface()
{
    // Leaves the stage so that its order keeps no pointer to a dead surface. When the stage dies
    // first, its destructor has already cleared stage_.
    if (stage_) stage_->Remove(*this);
}

void Surface::RefuseInBand() const
{
    throw std::logic_error("surface " + name_ +
                           ": pixels allocated or unshared inside a parallel band; call Detach before the bands");
}

void Surface::KeepBlankRow()
{
    if (!blank_) {
        blankRow_ = std::vector<uint32_t>();
        return;
    }
    blankRow_.assign(size_t(std::max(width_, 1)), blankPixel_);
}

QImage Surface::CopyPixels() const
{
    if (!blank_) return image_.copy();
    if (width_ <= 0 || height_ <= 0) return QImage();
    QImage copy(width_, height_, QImage::Format_RGB32);
    if (copy.isNull()) RaiseError(err::CannotCreateImage);
    copy.fill(blankPixel_);
    return copy;
}

void Surface::Detach()
{
    if (InsideParallelBand() && (blank_ || !image_.isDetached())) RefuseInBand();
    TakeMemory();
    if (!image_.isNull()) image_.bits();  // copies the pixels if another surface shares them
}

void Surface::TakeMemory()
{
    if (!blank_) return;
    if (width_ > 0 && height_ > 0) {
        QImage pixels = NewImage(width_, height_);
        if (pixels.isNull()) RaiseError(err::CannotCreateImage);
        FillNew(pixels, blankPixel_);
        image_ = std::move(pixels);
    }
    blank_ = false;
    KeepBlankRow();
}

// Erasing the whole surface gives its memory back: one colour needs none.
void Surface::FillAll(Colour c)
{
    width_ = Width();
    height_ = Height();
    image_ = QImage();
    blank_ = true;
    blankPixel_ = ToPixel(c);
    KeepBlankRow();
    Touch();
}

void Surface::FillRect(int x, int y, int w, int h, uint32_t pixel)
{
    if (blank_ && pixel == blankPixel_) {
        Touch(x, y, w, h);
        return;
    }
    for (int j = 0; j < h; ++j) std::fill_n(Row(y + j) + x, w, pixel);
    Touch(x, y, w, h);
}

void Surface::Resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == Width() && height == Height()) return;
    if (int64_t(width) * height > (int64_t(1) << 28)) RaiseError(err::CannotCreateImage);
    if (blank_ && blankPixel_ == ToPixel(backColor_)) {
        // What fits keeps its colour and the new parts take the same one.
        width_ = width;
        height_ = height;
        KeepBlankRow();
        moved_ = true;
        Touch();
        return;
    }
    QImage next = NewImage(width, height);
    if (width > 0 && height > 0) {
        if (next.isNull()) RaiseError(err::CannotCreateImage);
        FillNew(next, ToPixel(backColor_));
        int cw = std::min(width, Width()), chh = std::min(height, Height());
        if (blank_) {
            for (int y = 0; y < chh; ++y) std::fill_n(reinterpret_cast<uint32_t*>(next.scanLine(y)), cw, blankPixel_);
        } else {
            for (int y = 0; y < chh; ++y) std::memcpy(next.scanLine(y), image_.constScanLine(y), size_t(cw) * 4);
        }
    }
    image_ = std::move(next);
    blank_ = false;
    KeepBlankRow();
    moved_ = true;
    Touch();
}

void Surface::SetSizeTwips(double widthTwips, double heightTwips)
{
    Resize(Nearest(widthTwips / kTwipsPerPixel), Nearest(heightTwips / kTwipsPerPixel));
}

namespace {
int64_t AreaOf(const QRect& r) { return int64_t(r.width()) * r.height(); }
}  // namespace

void Surface::Touch(int x, int y, int w, int h)
{
    ++generation_;
    // Fine-grained drawing touches the tiles it has just marked again and again.
    if (tileMode_ && w > 0 && h > 0 && x >= lastTiles_.left() && y >= lastTiles_.top() &&
        int64_t(x) + w <= int64_t(lastTiles_.right()) + 1 && int64_t(y) + h <= int64_t(lastTiles_.bottom()) + 1)
        return;
    QRect r = QRect(x, y, w, h) & QRect(0, 0, Width(), Height());
    if (r.isEmpty()) return;
    if (tileMode_) {
        MarkTiles(r);
        return;
    }
    // A rectangle joins another only where their bounding box covers no more than the two do: a
    // strip that grows stays one update, cells along a diagonal do not swell into the whole screen.
    const int64_t area = AreaOf(r);
    for (int k = 0; k < dirtyCount_; ++k) {
        const QRect both = dirty_[k] | r;
        if (AreaOf(both) <= AreaOf(dirty_[k]) + area) {
            dirty_[k] = both;
            return;
        }
    }
    if (dirtyCount_ < kDirtySlots) {
        dirty_[dirtyCount_++] = r;
        return;
    }
    tileMode_ = true;
    tilesAcross_ = (Width() + kTile - 1) / kTile;
    const size_t rows = size_t((Height() + kTile - 1) / kTile);
    tiles_.assign((size_t(tilesAcross_) * rows + 63) / 64, 0);
    for (int k = 0; k < dirtyCount_; ++k) MarkTiles(dirty_[k]);
    dirtyCount_ = 0;
    MarkTiles(r);
}

void Surface::MarkTiles(const QRect& r)
{
    const int c0 = r.left() / kTile, c1 = r.right() / kTile, t0 = r.top() / kTile, t1 = r.bottom() / kTile;
    lastTiles_ = QRect(QPoint(c0 * kTile, t0 * kTile), QPoint((c1 + 1) * kTile - 1, (t1 + 1) * kTile - 1));
    for (int t = t0; t <= t1; ++t) {
        // The bits of one tile row, a word at a time.
        size_t bit = size_t(t) * size_t(tilesAcross_) + size_t(c0);
        const size_t end = size_t(t) * size_t(tilesAcross_) + size_t(c1) + 1;
        while (bit < end) {
            const size_t n = std::min<size_t>(64 - bit % 64, end - bit);
            const uint64_t ones = n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1);
            tiles_[bit / 64] |= ones << (bit % 64);
            bit += n;
        }
    }
}

QRegion Surface::TakeDirty()
{
    QRegion region;
    if (tileMode_) {
        // Runs of dirty tiles row by row, and rows with the same runs as the row above joined to it:
        // sorted, disjoint and banded, as QRegion::setRects wants them.
        std::vector<QRect> rects;
        std::vector<std::pair<int, int>> runs, above;
        size_t band = 0;  // first rectangle of the band above
        const int rows = (Height() + kTile - 1) / kTile;
        auto on = [&](int t, int col) {
            const size_t bit = size_t(t) * size_t(tilesAcross_) + size_t(col);
            return (tiles_[bit / 64] >> (bit % 64)) & 1;
        };
        for (int t = 0; t < rows; ++t) {
            runs.clear();
            for (int c = 0; c < tilesAcross_;) {
                if (!on(t, c)) {
                    ++c;
                    continue;
                }
                int e = c;
                while (e < tilesAcross_ && on(t, e)) ++e;
                runs.emplace_back(c, e);
                c = e;
            }
            const int bottom = std::min((t + 1) * kTile, Height()) - 1;
            if (!runs.empty() && runs == above) {
                for (size_t k = band; k < rects.size(); ++k) rects[k].setBottom(bottom);
            } else {
                band = rects.size();
                for (const auto& [c, e] : runs)
                    rects.push_back(
                        QRect(QPoint(c * kTile, t * kTile), QPoint(std::min(e * kTile, Width()) - 1, bottom)));
            }
            std::swap(runs, above);
        }
        region.setRects(rects.data(), int(rects.size()));
        tileMode_ = false;
        lastTiles_ = QRect();
        std::fill(tiles_.begin(), tiles_.end(), 0);
    }
    for (int k = 0; k < dirtyCount_; ++k) region |= dirty_[k];
    dirtyCount_ = 0;
    return region;
}

void Surface::SetLeft(float twips)
{
    // The pixels stay as they are, so no dirty rectangle is recorded; moved_ makes the stage
    // repaint the place it last showed and the new one.
    left_ = twips;
    moved_ = true;
    ++generation_;
}
void Surface::SetTop(float twips)
{
    top_ = twips;
    moved_ = true;
    ++generation_;
}
void Surface::Move(float leftTwips, float topTwips)
{
    left_ = leftTwips;
    top_ = topTwips;
    moved_ = true;
    ++generation_;
}
// Halves go to the even pixel under the default rounding mode: at 15 twips per pixel, 22.5 twips
// is 1.5 and gives 2, and 37.5 twips is 2.5 and also gives 2.
int Surface::LeftPixels() const { return int(std::nearbyint(double(left_) / kTwipsPerPixel)); }
int Surface::TopPixels() const { return int(std::nearbyint(double(top_) / kTwipsPerPixel)); }
void Surface::SetVisible(bool v)
{
    visible_ = v;
    moved_ = true;
    ++generation_;
}

void Surface::Raise()
{
    if (stage_) stage_->Raise(*this);
}

void Surface::SetBackColor(Colour c)
{
    // Only the low 24 bits are kept. Setting the colour repaints the entire surface, so earlier
    // drawing is erased.
    backColor_ = c & 0xFFFFFF;
    FillAll(backColor_);
}

void Surface::Cls() { FillAll(backColor_); }

void Surface::ShareCopy(const Surface& src)
{
    if (&src == this) return;
    const bool resized = src.Width() != Width() || src.Height() != Height();
    width_ = src.Width();
    height_ = src.Height();
    image_ = src.image_;
    blank_ = src.blank_;
    blankPixel_ = src.blankPixel_;
    KeepBlankRow();
    if (resized) moved_ = true;
    Touch();
}

void Surface::CopyAll(const Surface& src)
{
    if (&src != this && src.Width() == Width() && src.Height() == Height()) return ShareCopy(src);
    Copy(0, 0, src.Width(), src.Height(), src, 0, 0);
}

void Surface::CopyAllMarkingChanges(const Surface& src)
{
    if (&src == this) return;
    if (src.Width() != Width() || src.Height() != Height() || blank_ || src.blank_ || image_.isNull() ||
        src.image_.isNull() || image_.format() != src.image_.format())
        return CopyAll(src);
    const int W = Width(), H = Height();
    const qsizetype stride = image_.bytesPerLine(), srcStride = src.image_.bytesPerLine();
    const uchar* const a = image_.constBits();
    const uchar* const b = src.image_.constBits();
    // Each band of rows finds the columns its differing pixels span (reading only: no copy).
    constexpr int kBandRows = 32;
    const int bands = (H + kBandRows - 1) / kBandRows;
    std::vector<QRect> changed(static_cast<size_t>(bands));
    if (a != b) {
        ParallelBands(bands, 1, [&](int b0, int b1) {
            for (int band = b0; band < b1; ++band) {
                int left = W, right = -1, top = -1, bottom = -1;
                for (int y = band * kBandRows; y < std::min(H, (band + 1) * kBandRows); ++y) {
                    const auto* ra = reinterpret_cast<const uint32_t*>(a + y * stride);
                    const auto* rb = reinterpret_cast<const uint32_t*>(b + y * srcStride);
                    if (std::memcmp(ra, rb, size_t(W) * 4) == 0) continue;
                    int l = 0, r = W - 1;
                    while (ra[l] == rb[l]) ++l;
                    while (ra[r] == rb[r]) --r;
                    left = std::min(left, l);
                    right = std::max(right, r);
                    if (top < 0) top = y;
                    bottom = y;
                }
                if (top >= 0) changed[size_t(band)] = QRect(left, top, right - left + 1, bottom - top + 1);
            }
        });
    }
    image_ = src.image_;
    Touch(0, 0, 0, 0);  // the pixel memory is src's now, whatever is marked
    for (const QRect& r : changed)
        if (!r.isEmpty()) Touch(r.x(), r.y(), r.width(), r.height());
}

QImage Surface::TakePixels(Surface& from, std::optional<Colour> backColor)
{
    const int w = from.Width(), h = from.Height();
    const bool resized = w != Width() || h != Height();
    QImage old = std::move(image_);
    image_ = std::move(from.image_);
    blank_ = from.blank_;
    blankPixel_ = from.blankPixel_;
    width_ = w;
    height_ = h;
    KeepBlankRow();
    if (backColor) backColor_ = *backColor & 0xFFFFFF;
    from.image_ = QImage();
    from.blank_ = true;
    from.width_ = from.height_ = 0;
    from.KeepBlankRow();
    from.moved_ = true;
    from.Touch();
    if (resized) moved_ = true;
    Touch();
    return old;
}
void Surface::RemovePicture() { FillAll(backColor_); }

void Surface::Copy(int x, int y, int w, int h, const Surface& src, int xs, int ys)
{
    if (!ClipAxis(x, xs, w, Width(), src.Width()) || !ClipAxis(y, ys, h, Height(), src.Height())) return;
    if (src.blank_) return FillRect(x, y, w, h, src.blankPixel_);
    Own();
    const size_t bytes = size_t(w) * 4;
    // One detach and plain stride arithmetic: small copies are dominated by per-row overhead.
    uint32_t* d = reinterpret_cast<uint32_t*>(image_.bits());
    const uint32_t* s = &src == this ? d : reinterpret_cast<const uint32_t*>(src.image_.constBits());
    const qsizetype ds = image_.bytesPerLine() / 4, ss = src.image_.bytesPerLine() / 4;
    d += y * ds + x;
    s += ys * ss + xs;
    if (w <= 4 && &src != this) {
        for (int j = 0; j < h; ++j, d += ds, s += ss)
            for (int i = 0; i < w; ++i) d[i] = s[i];
    } else if (&src == this && y > ys) {
        for (int j = h - 1; j >= 0; --j) std::memmove(d + j * ds, s + j * ss, bytes);
    } else if (&src != this || y == ys) {
        // Rows are independent here, so large copies are shared out by rows.
        ParallelBands(h, MinRowsPerBand(w), [&](int j0, int j1) {
            for (int j = j0; j < j1; ++j) std::memmove(d + j * ds, s + j * ss, bytes);
        });
    } else {
        for (int j = 0; j < h; ++j) std::memmove(d + j * ds, s + j * ss, bytes);
    }
    Touch(x, y, w, h);
}

void Surface::Blacken(int x, int y, int w, int h)
{
    int xs = x, ys = y;
    if (!ClipAxis(x, xs, w, Width(), Width()) || !ClipAxis(y, ys, h, Height(), Height())) return;
    FillRect(x, y, w, h, 0xFF000000u);
}

void Surface::StretchCopy(int x, int y, int w, int h, const Surface& src, int xs, int ys, int ws, int hs)
{
    if (w == 0 || h == 0 || ws == 0 || hs == 0) return;
    if (&src == this) {
        Surface copy;
        copy.image_ = Image().copy();
        copy.blank_ = false;
        StretchCopy(x, y, w, h, copy, xs, ys, ws, hs);
        return;
    }
    const int64_t aw = std::llabs(int64_t(w)), ah = std::llabs(int64_t(h));
    const int64_t aws = std::llabs(int64_t(ws)), ahs = std::llabs(int64_t(hs));
    // Column map: only destination columns inside this surface whose source lies inside src.
    std::vector<std::pair<int, int>> cols;
    {
        int64_t i0 = 0, i1 = aw;
        // Restrict i to destination columns inside [0, Width()).
        if (w > 0) {
            i0 = std::max<int64_t>(i0, -int64_t(x));
            i1 = std::min<int64_t>(i1, int64_t(Width()) - x);
        } else {
            i0 = std::max<int64_t>(i0, int64_t(x) - (Width() - 1));
            i1 = std::min<int64_t>(i1, int64_t(x) + 1);
        }
        for (int64_t i = i0; i < i1; ++i) {
            int64_t j = ((2 * i + 1) * aws) / (2 * aw);
            int64_t sx = ws > 0 ? xs + j : xs - j;
            if (sx < 0 || sx >= src.Width()) continue;
            int64_t dx = w > 0 ? x + i : x - i;
            cols.emplace_back(int(dx), int(sx));
        }
    }
    if (cols.empty()) return;
    int64_t r0 = 0, r1 = ah;
    if (h > 0) {
        r0 = std::max<int64_t>(r0, -int64_t(y));
        r1 = std::min<int64_t>(r1, int64_t(Height()) - y);
    } else {
        r0 = std::max<int64_t>(r0, int64_t(y) - (Height() - 1));
        r1 = std::min<int64_t>(r1, int64_t(y) + 1);
    }
    // At 1:1 across, the columns are one run: a block copy, or a reversed one when mirrored.
    const bool oneToOne = aw == aws;
    const bool mirrored = (w > 0) != (ws > 0);
    const size_t runLength = cols.size();
    const int runDst = std::min(cols.front().first, cols.back().first);
    const int runSrc = mirrored ? std::max(cols.front().second, cols.back().second)
                                : std::min(cols.front().second, cols.back().second);
    for (int64_t i = r0; i < r1; ++i) {
        int64_t j = ((2 * i + 1) * ahs) / (2 * ah);
        int64_t sy = hs > 0 ? ys + j : ys - j;
        if (sy < 0 || sy >= src.Height()) continue;
        int64_t dy = h > 0 ? y + i : y - i;
        uint32_t* d = Row(int(dy));
        if (src.blank_) {  // one colour: nothing to read
            for (const auto& c : cols) d[c.first] = src.blankPixel_;
            continue;
        }
        const uint32_t* s = src.Row(int(sy));
        if (oneToOne && !mirrored) {
            std::memcpy(d + runDst, s + runSrc, runLength * 4);
        } else if (oneToOne) {
            uint32_t* out = d + runDst;
            const uint32_t* in = s + runSrc;
            for (size_t k = 0; k < runLength; ++k) out[k] = in[-int64_t(k)];
        } else {
            for (const auto& [dx, sx] : cols) d[dx] = s[sx];
        }
    }
    const int dxMax = std::max(cols.front().first, cols.back().first);
    Touch(runDst, int(h > 0 ? y + r0 : y - r1 + 1), dxMax - runDst + 1, int(r1 - r0));
}

namespace {
// Eight pixels at a time in 16-bit lanes, the same arithmetic as the SSE2 and scalar paths.
__attribute__((target("avx2"))) int BlendSpanAvx2(uint32_t* d, const uint32_t* s, int n, uint32_t a, uint32_t na)
{
    // Both weights are at most 255 and add up to 255, so the sum of the two products fits an
    // unsigned 16-bit lane and the low halves kept by mullo are exact.
    const __m256i va = _mm256_set1_epi16(short(a)), vna = _mm256_set1_epi16(short(na));
    const __m256i one = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int i = 0;
    // Handles whole groups of eight and returns how many pixels are done; BlendSpan finishes the
    // rest.
    for (; i + 8 <= n; i += 8) {
        const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sp, zero), va),
                                            _mm256_mullo_epi16(_mm256_unpacklo_epi8(dp, zero), vna));
        const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sp, zero), va),
                                            _mm256_mullo_epi16(_mm256_unpackhi_epi8(dp, zero), vna));
        // unpack and pack both work within 128-bit halves, so the pixels come back in their order.
        const __m256i qlo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, one), _mm256_srli_epi16(lo, 8)), 8);
        const __m256i qhi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, one), _mm256_srli_epi16(hi, 8)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_or_si256(_mm256_packus_epi16(qlo, qhi), opaque));
    }
    return i;
}

// The AVX2 routine is compiled for that instruction set on its own, so it must not be called on a
// processor without it. The test is made once and its result reused for each span.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
}  // namespace

namespace {
// The blends with alpha first, first + step, ..., last, one after another, on the pixels of whole
// groups of four from the start; returns how many pixels that is. Each pixel is read and written
// once: in 16-bit lanes s * a + d * (255 - a) <= 65025, and (t + 1 + (t >> 8)) >> 8 is floor(t / 255)
// on that range.
int BlendQuads(uint32_t* d, const uint32_t* s, int n, int first, int last, int step)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    auto div255 = [&](__m128i t) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i slo = _mm_unpacklo_epi8(sp, zero), shi = _mm_unpackhi_epi8(sp, zero);
        __m128i lo = _mm_unpacklo_epi8(dp, zero), hi = _mm_unpackhi_epi8(dp, zero);
        for (int a = first; a <= last; a += step) {
            const __m128i va = _mm_set1_epi16(short(a)), vna = _mm_set1_epi16(short(255 - a));
            lo = div255(_mm_add_epi16(_mm_mullo_epi16(slo, va), _mm_mullo_epi16(lo, vna)));
            hi = div255(_mm_add_epi16(_mm_mullo_epi16(shi, va), _mm_mullo_epi16(hi, vna)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
#else
    (void)d, (void)s, (void)n, (void)first, (void)last, (void)step;
#endif
    return i;
}
}  // namespace

void BlendSpan(uint32_t* d, const uint32_t* s, int n, int alpha)
{
    const uint32_t a = uint32_t(alpha & 255), na = 255u - a;
    int i = kHasAvx2 ? BlendSpanAvx2(d, s, n, a, na) : 0;
    i += BlendQuads(d + i, s + i, n - i, int(a), int(a), 1);
    for (; i < n; ++i) {
        uint32_t sp = s[i], dp = d[i];
        uint32_t rb = (sp & 0x00FF00FFu) * a + (dp & 0x00FF00FFu) * na;
        uint32_t g = ((sp >> 8) & 0xFFu) * a + ((dp >> 8) & 0xFFu) * na;
        d[i] = 0xFF000000u | Div255Lanes(rb) | (Div255Lanes(g) << 8);
    }
}

void BlendSpanAlphas(uint32_t* d, const uint32_t* s, int n, int first, int last, int step)
{
    if (step < 1) return;
    const int i = BlendQuads(d, s, n, first, last, step);
    if (i < n)
        for (int a = first; a <= last; a += step) BlendSpan(d + i, s + i, n - i, a);
}

void Surface::Blend(int x, int y, int w, int h, const Surface& src, int xs, int ys, int alpha)
{
    if ((alpha & 255) == 0) return;  // (s * 0 + d * 255) / 255 = d
    if (!ClipAxis(x, xs, w, Width(), src.Width()) || !ClipAxis(y, ys, h, Height(), src.Height())) return;
    // A blank source is one row of its colour, read again for every row.
    std::vector<uint32_t> blankRow;
    if (&src != this && src.blank_) blankRow.assign(size_t(w), src.blankPixel_);
    Own();
    uint32_t* const base = reinterpret_cast<uint32_t*>(image_.bits());
    const qsizetype ds = image_.bytesPerLine() / 4, ss = blankRow.empty() ? src.image_.bytesPerLine() / 4 : 0;
    uint32_t* d = base + y * ds + x;
    const uint32_t* s = !blankRow.empty() ? blankRow.data()
                        : &src == this    ? base + ys * ss + xs
                                          : reinterpret_cast<const uint32_t*>(src.image_.constBits()) + ys * ss + xs;
    auto rows = [&](int j0, int j1) {
        for (int j = j0; j < j1; ++j) BlendSpan(d + j * ds, s + j * ss, w, alpha);
    };
    // Each pixel reads its own source and destination only, so rows can go to several cores unless
    // a blend of a surface with itself lets a band read rows that another band writes.
    if (&src != this || y == ys) ParallelBands(h, MinRowsPerBand(w) / 2, rows);
    else rows(0, h);
    Touch(x, y, w, h);
}

Colour Surface::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return kInvalidColour;
    if (blank_) return FromPixel(blankPixel_);
    return FromPixel(Row(y)[x]);
}

void Surface::SetPixel(int x, int y, Colour c)
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    Row(y)[x] = ToPixel(c);
    Touch(x, y, 1, 1);
}

void Surface::FillBox(double x1, double y1, double x2, double y2, Colour c)
{
    int xa = int(std::nearbyint(std::min(x1, x2))), xb = int(std::nearbyint(std::max(x1, x2)));
    int ya = int(std::nearbyint(std::min(y1, y2))), yb = int(std::nearbyint(std::max(y1, y2)));
    xa = std::max(xa, 0);
    ya = std::max(ya, 0);
    xb = std::min(xb, Width() - 1);
    yb = std::min(yb, Height() - 1);
    if (xa > xb || ya > yb) return;
    FillRect(xa, ya, xb - xa + 1, yb - ya + 1, ToPixel(c));
}

namespace {
// floor(z) for |z| < 2^62 without a library call.
inline int64_t FloorOf(double z)
{
    // The cast truncates towards zero, which is one too high for negative fractions: -1.5 becomes
    // -1, and as -1.5 < -1 one is subtracted to give -2.
    const int64_t t = int64_t(z);
    return t - (z < double(t));
}

inline void FillSpan(uint32_t* d, int n, uint32_t p)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(p));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
#endif
    for (; i < n; ++i) d[i] = p;
}
}  // namespace

void Surface::Line(double x1, double y1, double x2, double y2, Colour c)
{
    // ThickLine takes the address of row 0, so an empty surface has to be turned away here.
    if (Width() == 0 || Height() == 0) return;
    if (drawWidth_ <= 1) ThinLine(x1, y1, x2, y2, ToPixel(c));
    else ThickLine(x1, y1, x2, y2, ToPixel(c));
}

void Surface::ThinLine(double x1, double y1, double x2, double y2, uint32_t p)
{
    const int W = Width(), H = Height();
    const int x0 = int(std::nearbyint(x1)), y0 = int(std::nearbyint(y1));
    const int xb = int(std::nearbyint(x2)), yb = int(std::nearbyint(y2));
    int xa = x0, ya = y0;
    // Bresenham's walk over the rounded end points, with dy kept negative so that e combines both
    // errors. From (0, 0) to (3, 1), e starts at 2 and the pixels are (0, 0), (1, 0), (2, 1) and
    // (3, 1).
    int64_t dx = std::llabs(int64_t(xb) - xa), dy = -std::llabs(int64_t(yb) - ya);
    int sx = xa < xb ? 1 : -1, sy = ya < yb ? 1 : -1;
    int64_t e = dx + dy;
    // Bounds the number of passes by the sum of both distances plus 2, which is enough since a
    // pass advances at least one axis.
    int64_t guard = dx - dy + 2;
    while (guard-- > 0) {
        // Points outside are stepped over without being drawn, so the visible part keeps the
        // pattern of the full line.
        if (xa >= 0 && ya >= 0 && xa < W && ya < H) Row(ya)[xa] = p;
        if (xa == xb && ya == yb) break;
        int64_t e2 = 2 * e;
        if (e2 >= dy) {
            e += dy;
            xa += sx;
        }
        if (e2 <= dx) {
            e += dx;
            ya += sy;
        }
    }
    Touch(std::min(x0, xb), std::min(y0, yb), std::abs(xb - x0) + 1, std::abs(yb - y0) + 1);
}

// A thick line is the set of pixel centres within half the width of the segment (round ends),
// filled row by row.
void Surface::ThickLine(double x1, double y1, double x2, double y2, uint32_t p)
{
    const int W = Width(), H = Height();
    const double r = drawWidth_ / 2.0;
    const double dx = x2 - x1, dy = y2 - y1;
    const double len2 = dx * dx + dy * dy;
    int ya = int(std::floor(std::min(y1, y2) - r)), yb = int(std::ceil(std::max(y1, y2) + r));
    // Only the part of the segment within r of the columns can draw: its rows, with one to spare,
    // bound the loop (a ray leaving through a side costs nothing beyond it).
    if (dx != 0) {
        // t runs from 0 to 1 along the segment, and t0 and t1 are where it crosses the widened
        // left and right borders. With W = 100, r = 2 and x from 0 to 1000, t1 is 0.102, so only
        // the rows of about the first tenth are visited.
        double t0 = (-1 - r - x1) / dx, t1 = (W + r - x1) / dx;
        if (t0 > t1) std::swap(t0, t1);
        t0 = std::max(t0, 0.0);
        t1 = std::min(t1, 1.0);
        if (t0 > t1) return;
        const double ys0 = y1 + t0 * dy, ys1 = y1 + t1 * dy;
        ya = std::max(ya, int(std::floor(std::min(ys0, ys1) - r)) - 1);
        yb = std::min(yb, int(std::ceil(std::max(ys0, ys1) + r)) + 1);
    } else if (x1 + r < -1 || x1 - r > W) {
        return;
    }
    ya = std::max(ya, 0);
    yb = std::min(yb, H - 1);
    if (ya > yb) return;
    uint32_t* const pixels = Row(0);
    const qsizetype stride = image_.bytesPerLine() / 4;
    const double rr = r * r;
    const double len = std::sqrt(len2);
    // Scaling the limits by the length spares dividing each cross product by it.
    const double lower = -r * len, upper = r * len;  // signed distance from the line, times len
    const double m1Base = -dx * x1, m2Base = dy * x1;
    const double ndy = -dy;
    auto fillRow = [&](int yy, double lo, double hi) {
        // Pixel centres from ceil(lo) to floor(hi), with a hair of slack, clipped to the row.
        const double zl = std::max(lo - 1e-9, -2.0), zh = std::min(hi + 1e-9, double(W) + 1);
        const int64_t fl = FloorOf(zl);
        // This is the ceiling of zl, made from its floor by adding one when there is a fraction.
        const int xa = int(std::max<int64_t>(0, fl + (double(fl) < zl)));
        const int xb = int(std::min<int64_t>(W - 1, FloorOf(zh)));
        if (xa <= xb) FillSpan(pixels + yy * stride + xa, xb - xa + 1, p);
    };
    // Rows more than r + 1 from both ends and between them: no round end reaches them, and the
    // projection bounds lie at least len2 / |dx dy| >= 2 pixels outside the band, so the band
    // alone gives the same span.
    int midA = yb + 1, midB = yb;
    if (dy != 0 && dx != 0) {
        midA = std::max(ya, int(std::ceil(std::min(y1, y2) + r + 1)));
        midB = std::min(yb, int(std::floor(std::max(y1, y2) - r - 1)));
        // When no such middle rows exist, the pair is reset to an empty range just past yb, so
        // that the last loop never meets midA and treats each row in full.
        if (midA > midB) {
            midA = yb + 1;
            midB = yb;
        }
    }
    for (int yy = midA; yy <= midB; ++yy) {
        // The cross product for pixel x in this row is ndy * x + m2, so dividing the limits less
        // m2 by ndy gives the two edges of the band. Their order depends on the sign of ndy, hence
        // the minimum and maximum.
        const double m2 = dx * (yy - y1) + m2Base;
#if defined(__SSE2__)
        const __m128d q = _mm_div_pd(_mm_set_pd(upper - m2, lower - m2), _mm_set1_pd(ndy));
        const __m128d swapped = _mm_shuffle_pd(q, q, 1);
        fillRow(yy, _mm_cvtsd_f64(_mm_min_sd(q, swapped)), _mm_cvtsd_f64(_mm_max_sd(q, swapped)));
#else
        double u = (lower - m2) / ndy, v = (upper - m2) / ndy;
        if (u > v) std::swap(u, v);
        fillRow(yy, u, v);
#endif
    }
    for (int yy = ya; yy <= yb; ++yy) {
        if (yy == midA) {
            // Jumps over the rows already filled; the loop's increment then continues at midB + 1.
            yy = midB;
            continue;
        }
        // The span starts inverted, so a row that no part reaches is recognised by lo > hi.
        double lo = 1e300, hi = -1e300;
        // The round ends.
        const double e1 = yy - y1, e2 = yy - y2;
        double t = rr - e1 * e1;
        if (t >= 0) {
            // Half the chord of the round end in this row: with r = 5 and a row 3 away from the
            // centre it is 4, so the span is x1 - 4 to x1 + 4.
            const double s = std::sqrt(t);
            lo = x1 - s;
            hi = x1 + s;
        }
        t = rr - e2 * e2;
        if (t >= 0) {
            const double s = std::sqrt(t);
            lo = std::min(lo, x2 - s);
            hi = std::max(hi, x2 + s);
        }
        // The band: points X with 0 <= (X - P1).d <= len2 and |cross(d, X - P1)| <= r * len, each
        // condition lower <= k * x + m <= upper solved for x.
        if (len2 > 0) {
            // m1 belongs to the projection onto the segment and m2 to the distance from it. A
            // segment of zero length has no direction and is drawn from its round ends alone, as a
            // disc.
            const double m1 = m1Base + dy * e1;
            const double m2 = dx * e1 + m2Base;
            double a = -1e300, b = 1e300;
            bool empty = false;
#if defined(__SSE2__)
            if (dx != 0 && ndy != 0) {
                // Both pairs of quotients at once; every lane is the same IEEE division.
                const __m128d q1 = _mm_div_pd(_mm_set_pd(len2 - m1, 0 - m1), _mm_set1_pd(dx));
                const __m128d q2 = _mm_div_pd(_mm_set_pd(upper - m2, lower - m2), _mm_set1_pd(ndy));
                const __m128d lo1 = _mm_min_sd(q1, _mm_shuffle_pd(q1, q1, 1)),
                              hi1 = _mm_max_sd(q1, _mm_shuffle_pd(q1, q1, 1));
                const __m128d lo2 = _mm_min_sd(q2, _mm_shuffle_pd(q2, q2, 1)),
                              hi2 = _mm_max_sd(q2, _mm_shuffle_pd(q2, q2, 1));
                a = _mm_cvtsd_f64(_mm_max_sd(lo1, lo2));
                b = _mm_cvtsd_f64(_mm_min_sd(hi1, hi2));
            } else
#endif
            {
                if (dx == 0) {
                    // For a vertical segment the projection is the same across the row, so the row
                    // passes or fails as a whole. The distance is treated likewise below when the
                    // segment is horizontal.
                    empty = m1 < 0 || m1 > len2;
                } else {
                    double u = (0 - m1) / dx, v = (len2 - m1) / dx;
                    if (u > v) std::swap(u, v);
                    a = u;
                    b = v;
                }
                if (ndy == 0) {
                    empty = empty || m2 < lower || m2 > upper;
                } else {
                    double u = (lower - m2) / ndy, v = (upper - m2) / ndy;
                    if (u > v) std::swap(u, v);
                    a = std::max(a, u);
                    b = std::min(b, v);
                }
            }
            if (!empty && a <= b) {
                // One span can stand for the band and both ends together because the outline is
                // convex, so a row crosses it without gaps.
                lo = std::min(lo, a);
                hi = std::max(hi, b);
            }
        }
        if (lo > hi) continue;
        fillRow(yy, lo, hi);
    }
    // The box is a little wider than the line to allow for rounding and the slack in fillRow;
    // Touch trims it to the surface.
    Touch(int(std::floor(std::min(x1, x2) - r)) - 1, ya, int(std::ceil(std::abs(x2 - x1) + 2 * r)) + 3, yb - ya + 1);
}

// ---- fonts and text ----

// MapFontFace lives in FontFaces.cpp.

void Surface::ApplyFont()
{
    QFont f(MapFontFace(fontName_));
    f.setStyleHint(QFont::AnyStyle, QFont::PreferAntialias);
    // Converts points to pixels at 96 per inch: 9 points become 12 pixels. Very small sizes are
    // held at one pixel, as QFont needs a positive size.
    f.setPixelSize(std::max(1, int(std::nearbyint(fontSize_ * 96.0 / 72.0))));
    // Bold is carried over from the current font, so SetFontBold has to change font_ before
    // calling ApplyFont. Other traits of a font set by SelectFont, such as its stretch, are lost
    // in the rebuild.
    f.setBold(font_.bold());
    f.setLetterSpacing(QFont::AbsoluteSpacing, charExtra_);
    font_ = f;
}

void Surface::SetFontName(const std::string& face)
{
    if (Trim(face).empty()) RaiseError(err::InvalidPropertyValue);
    fontName_ = face;
    ApplyFont();
}

void Surface::SetFontSize(double points)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    if (!(points > 0) || points > 2160) RaiseError(err::InvalidPropertyValue);
    fontSize_ = points;
    ApplyFont();
}

void Surface::SetFontBold(bool bold)
{
    font_.setBold(bold);
    ApplyFont();
}

QFont Surface::FontFromCell(const QString& family, int cellHeight, int averageWidth, bool bold)
{
    QFont probe(family);
    probe.setBold(bold);
    probe.setPixelSize(100);
    QFontMetricsF pm(probe);
    // The cell is ascent plus descent, measured at 100 pixels and scaled from there. If it is 120
    // and cellHeight is 24, the pixel size becomes 20.
    double cell100 = pm.ascent() + pm.descent();
    QFont f(family);
    f.setBold(bold);
    int px = cell100 > 0 ? int(std::nearbyint(cellHeight * 100.0 / cell100)) : cellHeight;
    f.setPixelSize(std::max(1, px));
    if (averageWidth > 0) {
        QFontMetricsF fm(f);
        double natural = fm.averageCharWidth();
        // The stretch is a percentage of the natural average width: 8 wanted against 10 natural
        // gives 80. The clamp keeps it within what QFont accepts, and an averageWidth of zero or
        // less leaves the natural width.
        if (natural > 0) f.setStretch(std::clamp(int(std::nearbyint(100.0 * averageWidth / natural)), 1, 4000));
    }
    return f;
}

void Surface::SelectFont(const QFont& font)
{
    // fontName_ and fontSize_ are not updated, so the next call that goes through ApplyFont
    // replaces this font. The stored character spacing overrides whatever spacing the given font
    // had.
    font_ = font;
    font_.setLetterSpacing(QFont::AbsoluteSpacing, charExtra_);
}

void Surface::SetCharacterExtra(int pixels)
{
    charExtra_ = pixels;
    font_.setLetterSpacing(QFont::AbsoluteSpacing, charExtra_);
}

double Surface::TextWidth(const QString& text) const
{
    QFontMetricsF fm(font_);
    double widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

double Surface::TextHeight(const QString& text) const
{
    QFontMetricsF fm(font_);
    // Ascent and descent are rounded up separately, as in DrawText, so that both agree on the line
    // height: 11.2 and 2.3 give 15, not 14. Empty text still counts as one line.
    double lineHeight = std::ceil(fm.ascent()) + std::ceil(fm.descent());
    return lineHeight * double(text.count('\n') + 1);
}

void Surface::DrawText(const QString& text, TextRect& rect, TextAlign align, bool singleLine, bool measureOnly)
{
    QString flat = text;
    if (singleLine) flat.replace('\r', ' ').replace('\n', ' ');
    else flat.remove('\r');
    QStringList lines = singleLine ? QStringList{flat} : flat.split('\n');
    QFontMetricsF fm(font_);
    const double lineHeight = std::ceil(fm.ascent()) + std::ceil(fm.descent());
    if (measureOnly) {
        double widest = 0;
        for (const QString& l : lines) widest = std::max(widest, fm.horizontalAdvance(l));
        rect.right = rect.left + int(std::ceil(widest));
        rect.bottom = rect.top + int(std::ceil(lineHeight * lines.size()));
        return;
    }
    if (Width() == 0 || Height() == 0 || rect.right <= rect.left || rect.bottom <= rect.top) return;
    QPainter painter(&Image());
    painter.setFont(font_);
    painter.setPen(QColor(RedOf(foreColor_), GreenOf(foreColor_), BlueOf(foreColor_)));
    painter.setClipRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
    double y = rect.top + std::ceil(fm.ascent());
    for (const QString& l : lines) {
        double w = fm.horizontalAdvance(l);
        double x = rect.left;
        if (align == TextAlign::Centre) x = rect.left + ((rect.right - rect.left) - w) / 2.0;
        else if (align == TextAlign::Right) x = rect.right - w;
        painter.drawText(QPointF(std::floor(x + 0.5), y), l);
        y += lineHeight;
    }
    painter.end();
    Touch(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace starsail
