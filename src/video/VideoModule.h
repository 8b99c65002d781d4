// The plain-C table between Mp4Writer and the encoder in the media module (platform/MediaModule.h):
// H.264 (libx264) and AAC in MP4, written on a thread of the module's own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace starsail {

constexpr int kVideoModuleVersion = 1;
constexpr const char* kVideoModuleEntry = "starsail_video_module";

// What went wrong, for the words the program says; detail holds the system's part (strerror) or
// the library's, when there is one.
enum VideoFailure : int {
    kVideoOk = 0,
    kVideoNoMuxer,      // the MP4 writer is missing
    kVideoNoH264,       // the H.264 encoder (libx264) is missing
    kVideoNoAac,        // the AAC encoder is missing
    kVideoCannotStart,  // an encoder refused its settings
    kVideoCannotWrite,  // the file could not be written (detail: why)
    kVideoDiskFull,
    kVideoEncodeFailed,
    kVideoOutOfMemory,
    kVideoStopped,
};

using VideoDraw = void (*)(void* context, uint8_t* const planes[3], const int strides[3]);

struct VideoModuleTable {
    int version;
    // An encoder writing path, or nullptr with the failure and its detail.
    void* (*open)(const char* path, int width, int height, int fps, int audio, int* failure, char* detail,
                  size_t detailBytes);
    // Frame index: draw fills a new yuv420p picture, or the one before repeats (changed 0).
    int (*pushFrame)(void* encoder, int64_t index, int changed, VideoDraw draw, void* context);
    // Interleaved signed 16-bit stereo at 48 kHz.
    int (*pushAudio)(void* encoder, const int16_t* samples, int frames);
    // Flushes, writes the index and closes the file; 0 when all went well.
    int (*finish)(void* encoder);
    // The first failure so far (kVideoOk when none), with its detail.
    int (*failure)(void* encoder, char* detail, size_t detailBytes);
    // Thread seconds spent drawing and converting, and encoding and writing.
    void (*times)(void* encoder, double* drawing, double* encoding);
    // Ends the thread; an unfinished file is left for the caller to remove.
    void (*close)(void* encoder);
};

using VideoModuleEntry = const VideoModuleTable* (*)(int version);

}  // namespace starsail
