/*
 * Converts 32-bit RGB pixels to yuv420p planes in integer arithmetic: one Y for each pixel, one U
 * and V for each 2 by 2 block. It writes only to the caller's buffers, so DrawYuv can run it on
 * several bands at once.
 */
#include "video/Yuv.h"

namespace starsail {

namespace {
// BT.709 (Kr 0.2126, Kb 0.0722) scaled to 219 luma and 224 chroma steps, in 1/65536.
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;    // 0.2126, 0.7152, 0.0722 x 219/255
// The three chroma factors sum to zero, here and for V, so grey gives exactly 128.
constexpr int kUr = -6596, kUg = -22188, kUb = 28784;  // -0.114572, -0.385428, 0.5 x 224/255
constexpr int kVr = 28784, kVg = -26145, kVb = -2639;  // 0.5, -0.454153, -0.045847 x 224/255

inline int R(uint32_t p) { return int((p >> 16) & 255); }
inline int G(uint32_t p) { return int((p >> 8) & 255); }
inline int B(uint32_t p) { return int(p & 255); }
// 16 << 16 lifts black to 16 and 32768 rounds; white gives 15433764 >> 16 = 235, so no clamp is
// needed.
inline uint8_t Luma(uint32_t p) { return uint8_t((kYr * R(p) + kYg * G(p) + kYb * B(p) + (16 << 16) + 32768) >> 16); }
}  // namespace

void ConvertToYuv420(const uint32_t* rgb, int rgbStride, int width, int rows, uint8_t* y, int yStride, uint8_t* u,
                     uint8_t* v, int chromaStride)
{
    // Strides count pixels for rgb and bytes for the planes. An odd last row is left out.
    for (int r = 0; r + 1 < rows; r += 2) {
        const uint32_t* top = rgb + ptrdiff_t(r) * rgbStride;
        const uint32_t* bottom = top + rgbStride;
        uint8_t* y0 = y + ptrdiff_t(r) * yStride;
        uint8_t* y1 = y0 + yStride;
        uint8_t* cu = u + ptrdiff_t(r / 2) * chromaStride;
        uint8_t* cv = v + ptrdiff_t(r / 2) * chromaStride;
        for (int x = 0; x < width; ++x) {
            y0[x] = Luma(top[x]);
            y1[x] = Luma(bottom[x]);
        }
        for (int x = 0; x + 1 < width; x += 2) {
            const uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
            // Sums of four: the coefficients take the average's quarter in the shift.
            const int rs = R(a) + R(b) + R(c) + R(d), gs = G(a) + G(b) + G(c) + G(d), bs = B(a) + B(b) + B(c) + B(d);
            // Two extra bits of shift divide the sum by four: pure blue gives U = 63045184 >> 18 =
            // 240.
            cu[x / 2] = uint8_t((kUr * rs + kUg * gs + kUb * bs + (128 << 18) + (1 << 17)) >> 18);
            cv[x / 2] = uint8_t((kVr * rs + kVg * gs + kVb * bs + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

}  // namespace starsail
