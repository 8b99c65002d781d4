// Process-wide picture state: the last decoded JPEG (the decoder owns it; callers draw from it) and
// the shared pixel buffer of the player and the preview.
#pragma once
#include <string>

#include "surfaces/PixelBuffer.h"

namespace starsail {

struct DecodeState {
    PixelBuffer DecodedJpeg;  // upright picture as a bottom-up 24-bit image
    bool HasDecodedJpeg = false;
    // The JPEG's own size: DecodedJpeg is smaller when the decoder scaled it in the DCT.
    int32_t FullWidth = 0, FullHeight = 0;
    // Where DecodedJpeg came from (an entry of the package, else a file; neither: a buffer) and at
    // which scale. Once drawn, a picture from a known place lets its pixels go (Parked) and is
    // decoded again, the same, when it is asked for once more.
    int32_t SourceEntry = -1;
    std::string SourcePath;
    int SourceScale = 1;
    bool Parked = false;
};

}  // namespace starsail
