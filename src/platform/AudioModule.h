// The plain-C table between AudioDecoder and the media module that holds FFmpeg (MediaModule.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace starsail {

constexpr int kAudioModuleVersion = 1;
constexpr const char* kAudioModuleEntry = "starsail_audio_module";

struct AudioModuleTable {
    int version;
    // A decoder, or nullptr with a reason in words written to why (at most whyBytes, terminated).
    void* (*open)(const char* path, int rate, int channels, int contentOnly, char* why, size_t whyBytes);
    int (*read)(void* decoder, int16_t* out, int frames);
    double (*duration)(void* decoder);
    int (*seek)(void* decoder, double seconds);
    void (*tag)(void* decoder, char out[8]);
    void (*close)(void* decoder);
};

using AudioModuleEntry = const AudioModuleTable* (*)(int version);

}  // namespace starsail
