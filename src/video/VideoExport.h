// `starsail --video FILE`: the show played on the manual clock and written as an MP4 with its
// music. Frame k is the screen at k/fps s of show time, exactly what --record writes then.
#pragma once
#include <string>

#include "show/SaverContext.h"

namespace starsail {

struct VideoRequest {
    std::string file;
    int fps = 30;
    double seconds = 0;     // 0: one whole pass over the pictures
    bool progress = false;  // "progress SHOWN FRACTION" lines on standard output, for a program
};

// ctx is prepared for play mode on the manual clock with the video's size as its screen. Writes
// FILE through a temporary file beside it; returns the exit status (0, 1 with the reason on
// standard error, 128 + signal when stopped).
int RunVideoExport(SaverContext& ctx, const VideoRequest& request);

}  // namespace starsail
