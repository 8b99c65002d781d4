// CMYK and YCCK JPEGs: TurboJPEG decodes their four channels, which become RGB here.
#include <cstring>
#include <memory>
#include <vector>

#include "package/PictureParts.h"

namespace starsail::pictures {

namespace {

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

}  // namespace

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

}  // namespace starsail::pictures
