// An MP4 of H.264 video (yuv420p, constant quality, index in front) and AAC sound (stereo, 48 kHz),
// encoded on a thread of its own by the media module (platform/MediaModule.h), which is opened
// for the first video only. The show draws each new picture straight into the frame's planes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "video/VideoModule.h"

namespace starsail {

class Mp4Writer {
public:
    static constexpr int kAudioRate = 48000;
    static constexpr int kAudioChannels = 2;

    struct Settings {
        std::string path;  // written as MP4 whatever its name
        int width = 1920, height = 1080, fps = 30;
        bool audio = true;
    };
    // Throws std::runtime_error with a message in words when the file or a codec cannot be opened.
    explicit Mp4Writer(const Settings& settings);
    // Stops the encoder; a file that was not finished is left as it is for the caller to remove.
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // Frame `index` of the video: draw fills the three planes (Y, U, V) of a new picture, or, when
    // the screen has not changed, the frame before is repeated. Returns false once writing failed.
    using Draw = std::function<void(uint8_t* const planes[3], const int strides[3])>;
    bool PushFrame(int64_t index, bool changed, const Draw& draw);
    // Interleaved signed 16-bit stereo at 48 kHz, following the samples pushed before.
    bool PushAudio(const int16_t* samples, int frames);
    // Flushes both encoders and writes the index; false and the reason when anything failed.
    bool Finish(std::string* why);
    // The first failure so far in words, empty when none.
    std::string Failure() const;

    // Where the time went, in seconds of thread time: drawing and converting on the show's thread,
    // encoding and writing on the writer's.
    double DrawSeconds() const;
    double EncodeSeconds() const;

private:
    std::string Words(int failure, const std::string& detail) const;
    const VideoModuleTable* module_ = nullptr;
    void* encoder_ = nullptr;
    std::string path_;
};

}  // namespace starsail
