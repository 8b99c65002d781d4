// The EXIF orientation of a decoded JPEG, applied: the picture turned upright.
#include <utility>

#include "package/PictureParts.h"
#include "surfaces/Parallel.h"

namespace starsail::pictures {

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

}  // namespace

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

}  // namespace starsail::pictures
