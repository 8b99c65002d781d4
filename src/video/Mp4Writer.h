// An MP4 of H.264 video (libx264, yuv420p, constant quality, moov first) and AAC sound (stereo,
// 48 kHz), encoded and written on a thread of its own. The show's thread draws each new screen
// straight into a yuv420p frame and hands it over; it waits only when the encoder is a frame
// behind, so drawing and encoding overlap.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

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
    // Stops the encoder thread; a file that was not finished is left as it is for the caller to remove.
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
    // The first failure so far, empty when none.
    std::string Failure() const;

    // Where the time went, in seconds of thread time: converting on the show's thread, encoding
    // and writing on the writer's.
    double ConvertSeconds() const { return convertSeconds_; }
    double EncodeSeconds() const { return encodeSeconds_; }

private:
    struct Job {
        AVFrame* video = nullptr;  // a reference the writer owns
        std::vector<int16_t> audio;
        bool end = false;
    };
    void OpenVideo(const Settings& s);
    void OpenAudio();
    void Loop();
    bool EncodeVideo(AVFrame* frame);
    bool EncodeAudioSamples(const int16_t* samples, int frames);
    bool EncodeAudioFrameFrom(const int16_t* samples, int frames);
    bool FlushAudio();
    bool Drain(AVCodecContext* codec, AVStream* stream);
    void Fail(const std::string& why);
    bool Enqueue(Job job);

    Settings settings_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* current_ = nullptr;         // the last converted screen (show's thread)
    AVFrame* source_ = nullptr;          // wraps the screen's pixels for the converter
    AVFrame* audioFrame_ = nullptr;      // writer's thread
    AVPacket* packet_ = nullptr;         // writer's thread
    std::vector<int16_t> pendingAudio_;  // writer's thread: samples short of a whole AAC frame
    int64_t audioSamplesSent_ = 0;
    bool headerWritten_ = false;
    bool ioOpen_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    size_t queuedFrames_ = 0;
    std::string failure_;
    bool finished_ = false;
    std::thread thread_;
    double convertSeconds_ = 0, encodeSeconds_ = 0;
};

}  // namespace starsail
