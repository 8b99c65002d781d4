// Screen pixels (32-bit 0xAARRGGBB words) to the limited-range BT.709 yuv420p that H.264 players
// expect: full resolution luma, chroma from the average of each 2 x 2 block.
#pragma once
#include <cstddef>
#include <cstdint>

namespace starsail {

// Converts rows [0, rows) of rgb (rows even, width even) into the planes' rows from yRow (even);
// strides are in pixels for rgb and in bytes for the planes.
void ConvertToYuv420(const uint32_t* rgb, int rgbStride, int width, int rows, uint8_t* y, int yStride, uint8_t* u,
                     uint8_t* v, int chromaStride);

}  // namespace starsail
