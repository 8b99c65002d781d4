// Process-wide picture state: the last decoded JPEG (the decoder owns it; callers draw from it) and
// the shared pixel buffer of the player and the preview.
#pragma once
#include "surfaces/PixelBuffer.h"

namespace starsail {

struct DecodeState {
    PixelBuffer DecodedJpeg;  // upright picture as a bottom-up 24-bit image
    bool HasDecodedJpeg = false;
    // The JPEG's own size: DecodedJpeg is smaller when the decoder scaled it in the DCT.
    int32_t FullWidth = 0, FullHeight = 0;
};

}  // namespace starsail
