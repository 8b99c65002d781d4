// The video encoder of the media module: H.264 (libx264, yuv420p, constant quality) and AAC
// (stereo, 48 kHz) muxed into MP4 with the index in front, encoded on a thread of its own. The
// program draws each new picture straight into a frame's planes and hands it over; it waits only
// when the encoder is a frame behind, so drawing and encoding overlap.
#include <time.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "video/VideoModule.h"

namespace starsail {
namespace {

// Turns pictures and sound pushed by the program into one MP4 file, behind a table of plain
// functions. The Encoder's constructor opens the codecs and the file, then starts a writer thread.
// PushFrame and PushAudio put jobs on one queue, which Loop takes in order, encodes and passes to
// the muxer through Drain. The queue, the failure state and the finished flag are shared under one
// mutex; once the thread runs, encoding stays on it. Finish queues the end job that flushes the
// codecs and writes the trailer, so it must come before deletion for a complete file.
constexpr int kRate = 48000, kChannels = 2;
// Pictures drawn but not yet taken by the encoder: one keeps it busy while the program draws the
// next; each more is another 12 MB at 4K.
constexpr size_t kQueuedFrames = 1;

// hardware_concurrency may return 0 when the count is unknown; that becomes 1.
int CoreCount() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// CPU time of the calling thread alone, so time spent waiting on the queue is not counted, nor is
// the work of the codec's own threads.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string Detail(int averror)
{
    // Small negative codes are negated errno values, e.g. -28 on Linux is ENOSPC, and strerror
    // words them. FFmpeg's own codes are large negative tags and go to av_strerror.
    if (averror < 0 && averror > -4096) return std::strerror(AVUNERROR(averror));
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

int WriteFailure(int averror) { return averror == AVERROR(ENOSPC) ? kVideoDiskFull : kVideoCannotWrite; }

// Thrown only while the constructor runs; once the thread has started, errors go through Fail
// instead.
struct Failed {
    int failure;
    std::string detail;
};

class Encoder {
public:
    Encoder(const char* path, int width, int height, int fps, bool audio);
    ~Encoder();
    bool PushFrame(int64_t index, bool changed, VideoDraw draw, void* context);
    bool PushAudio(const int16_t* samples, int frames);
    bool Finish();
    int Failure(std::string* detail) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (detail) *detail = detail_;
        return failure_;
    }
    double drawSeconds = 0, encodeSeconds = 0;

private:
    // Has no destructor that frees the frame, so whoever takes a job off the queue, or refuses
    // one, must call av_frame_free on it.
    struct Job {
        AVFrame* video = nullptr;  // a reference the writer owns
        std::vector<int16_t> audio;
        bool end = false;
    };
    void Release();
    void OpenVideo();
    void OpenAudio();
    void Loop();
    bool Ok() const { return Failure(nullptr) == kVideoOk; }
    // Keeps the first failure, since later ones tend to follow from it. Returns false so that
    // callers can write return Fail(...). It locks mutex_, which is not recursive, so it must not
    // be called with the lock held.
    bool Fail(int failure, const std::string& detail = {})
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_ == kVideoOk) {
            failure_ = failure;
            detail_ = detail;
        }
        return false;
    }
    bool Enqueue(Job job);
    bool EncodeVideo(AVFrame* frame);
    bool EncodeAudio(const int16_t* samples, int frames);
    bool EncodeAudioFrame(const int16_t* samples, int frames);
    bool FlushAudio();
    bool Drain(AVCodecContext* codec, AVStream* stream);

    int width_, height_, fps_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* current_ = nullptr;         // the last picture drawn (program's thread)
    AVFrame* audioFrame_ = nullptr;      // writer's thread
    AVPacket* packet_ = nullptr;         // writer's thread
    std::vector<int16_t> pendingAudio_;  // writer's thread: samples short of a whole AAC frame
    // Samples per channel, not int16 values; it is the pts of the next audio frame.
    int64_t audioSamplesSent_ = 0;
    bool ioOpen_ = false;

    // Guards jobs_, queuedFrames_, failure_, detail_ and finished_. The single condition variable
    // serves waits on both threads, hence notify_all throughout.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    size_t queuedFrames_ = 0;
    int failure_ = kVideoOk;
    std::string detail_;
    bool finished_ = false;
    std::thread thread_;
};

Encoder::Encoder(const char* path, int width, int height, int fps, bool audio)
    : width_(width), height_(height), fps_(fps)
{
    // The libraries' notes on their settings mean nothing to a user; failures come back as codes.
    av_log_set_level(AV_LOG_ERROR);
    try {
        if (avformat_alloc_output_context2(&format_, nullptr, "mp4", path) < 0 || !format_)
            throw Failed{kVideoNoMuxer, {}};
        OpenVideo();
        if (audio) OpenAudio();
        int ret = avio_open(&format_->pb, path, AVIO_FLAG_WRITE);
        if (ret < 0) throw Failed{WriteFailure(ret), Detail(ret)};
        ioOpen_ = true;
        AVDictionary* options = nullptr;
        // The index goes in front, so a phone or a browser starts playing before the whole file came.
        av_dict_set(&options, "movflags", "+faststart", 0);
        ret = avformat_write_header(format_, &options);
        av_dict_free(&options);
        if (ret < 0) throw Failed{WriteFailure(ret), Detail(ret)};
        packet_ = av_packet_alloc();
        if (!packet_) throw Failed{kVideoOutOfMemory, {}};
    } catch (const Failed& f) {
        // A constructor that throws gets no destructor call, so whatever was opened so far is
        // released here.
        Release();
        throw;
    }
    // Started last, so that Loop finds the codecs, the header and the packet ready.
    thread_ = std::thread([this] { Loop(); });
}

void Encoder::OpenVideo()
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw Failed{kVideoNoH264, {}};
    video_ = avcodec_alloc_context3(codec);
    if (!video_) throw Failed{kVideoOutOfMemory, {}};
    video_->width = width_;
    video_->height = height_;
    // One tick is one frame, so a picture's index serves as its pts: index 90 at 30 fps is shown
    // at 3 seconds.
    video_->time_base = AVRational{1, fps_};
    video_->framerate = AVRational{fps_, 1};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // A key frame every two seconds: players seek quickly, holds cost almost nothing.
    video_->gop_size = 2 * fps_;
    // These four only label the stream and convert nothing; the planes filled by the draw callback
    // must already be limited-range BT.709.
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
    video_->thread_count = std::clamp(CoreCount(), 1, 8);
    // MP4 keeps the codec headers once in the file's index instead of in the packets. The flag has
    // to be set before avcodec_open2 to take effect.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // Constant quality that looks like the screen; a slideshow's holds and slow fades are cheap.
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "18", 0);
    // Slices of one frame on several threads, no look-ahead and no B-frames: x264 then holds about
    // two frames, where frame threads with a look-ahead hold dozens (1.7 GB at 4K). The files are
    // larger for the same quality, still a few megabits a second at 1080p.
    av_dict_set(&options, "x264-params", "sliced-threads=1:rc-lookahead=0:sync-lookahead=0:bframes=0", 0);
    const int ret = avcodec_open2(video_, codec, &options);
    av_dict_free(&options);
    if (ret < 0) throw Failed{kVideoCannotStart, Detail(ret)};
    videoStream_ = avformat_new_stream(format_, nullptr);
    if (!videoStream_) throw Failed{kVideoOutOfMemory, {}};
    avcodec_parameters_from_context(videoStream_->codecpar, video_);
    // Only a request: avformat_write_header may choose another time base, which is why Drain
    // rescales each packet.
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;
}

void Encoder::OpenAudio()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) throw Failed{kVideoNoAac, {}};
    audio_ = avcodec_alloc_context3(codec);
    if (!audio_) throw Failed{kVideoOutOfMemory, {}};
    audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio_->sample_rate = kRate;
    av_channel_layout_default(&audio_->ch_layout, kChannels);
    audio_->bit_rate = 192000;
    audio_->time_base = AVRational{1, kRate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(audio_, codec, nullptr);
    if (ret < 0) throw Failed{kVideoCannotStart, Detail(ret)};
    audioStream_ = avformat_new_stream(format_, nullptr);
    if (!audioStream_) throw Failed{kVideoOutOfMemory, {}};
    avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    audioStream_->time_base = audio_->time_base;
    audioFrame_ = av_frame_alloc();
    if (!audioFrame_) throw Failed{kVideoOutOfMemory, {}};
    audioFrame_->format = audio_->sample_fmt;
    audioFrame_->sample_rate = kRate;
    av_channel_layout_copy(&audioFrame_->ch_layout, &audio_->ch_layout);
    // The encoder sets frame_size when it opens; the buffer below is sized from it.
    audioFrame_->nb_samples = audio_->frame_size;
    if (av_frame_get_buffer(audioFrame_, 0) < 0) throw Failed{kVideoOutOfMemory, {}};
}

// A thread still joinable means that Finish has not completed. The failure makes Loop drop the
// remaining jobs unencoded and skip the trailer. The end job goes straight onto the queue because
// Enqueue refuses everything after a failure.
Encoder::~Encoder()
{
    if (thread_.joinable()) {
        Fail(kVideoStopped);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(Job{nullptr, {}, true});
        }
        changed_.notify_all();
        thread_.join();
    }
    Release();
}

// Works on a half-built encoder too, as the FFmpeg free functions used here accept null. It
// touches jobs_ without the lock, so the writer's thread must have been joined or never started.
void Encoder::Release()
{
    for (Job& j : jobs_) av_frame_free(&j.video);
    jobs_.clear();
    // avformat_free_context does not close the file, so this has to come before it.
    if (ioOpen_) avio_closep(&format_->pb);
    ioOpen_ = false;
    av_frame_free(&current_);
    av_frame_free(&audioFrame_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_free_context(format_);
    format_ = nullptr;
}

bool Encoder::Enqueue(Job job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Only pictures wait for room; sound and the end job go in at once. With one slot, a picture
    // being encoded and another queued make the third wait until Loop takes the second.
    changed_.wait(lock, [&] { return failure_ != kVideoOk || job.video == nullptr || queuedFrames_ < kQueuedFrames; });
    if (failure_ != kVideoOk) {
        // The job's frame belongs to Enqueue even when it is refused, so callers never free it.
        av_frame_free(&job.video);
        return false;
    }
    if (job.video) ++queuedFrames_;
    jobs_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool Encoder::PushFrame(int64_t index, bool changed, VideoDraw draw, void* context)
{
    if (!Ok()) return false;
    // An unchanged picture is not drawn again: the same planes are queued once more under a new
    // pts.
    if (changed || !current_) {
        const double t0 = ThreadSeconds();
        // The writer may still hold the last picture: a new one gets buffers of its own.
        if (!current_ || !av_frame_is_writable(current_)) {
            av_frame_free(&current_);
            current_ = av_frame_alloc();
            if (!current_) return Fail(kVideoOutOfMemory);
            current_->format = AV_PIX_FMT_YUV420P;
            current_->width = width_;
            current_->height = height_;
            current_->color_range = AVCOL_RANGE_MPEG;
            current_->colorspace = AVCOL_SPC_BT709;
            if (av_frame_get_buffer(current_, 0) < 0) return Fail(kVideoOutOfMemory);
        }
        // The planes may be fresh buffers without the previous picture, so the callback must fill
        // them completely, not just the parts that changed.
        draw(context, current_->data, current_->linesize);
        drawSeconds += ThreadSeconds() - t0;
    }
    // The clone shares the pixel buffers by reference count but has its own pts, so setting it
    // does not disturb a frame still queued.
    AVFrame* frame = av_frame_clone(current_);
    if (!frame) return Fail(kVideoOutOfMemory);
    frame->pts = index;
    return Enqueue(Job{frame, {}, false});
}

bool Encoder::PushAudio(const int16_t* samples, int frames)
{
    // Without an audio track, sound is dropped and the result only tells whether the encoder is
    // still working.
    if (!audio_ || frames <= 0) return Ok();
    return Enqueue(Job{nullptr, std::vector<int16_t>(samples, samples + size_t(frames) * kChannels), false});
}

bool Encoder::Finish()
{
    Enqueue(Job{nullptr, {}, true});
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
    }
    if (thread_.joinable()) thread_.join();
    if (ioOpen_) {
        // Closing writes out what is still buffered, so a full disk may show only here.
        const int ret = avio_closep(&format_->pb);
        ioOpen_ = false;
        if (ret < 0) Fail(WriteFailure(ret), Detail(ret));
    }
    return Ok();
}

void Encoder::Loop()
{
    const double t0 = ThreadSeconds();
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            if (job.video) --queuedFrames_;
        }
        // Wakes a PushFrame waiting for the slot just freed. Jobs are still taken and freed after
        // a failure, so a waiting caller gets to see it.
        changed_.notify_all();
        const bool ok = Ok();
        if (job.end) {
            // A null frame flushes the video encoder. Both codecs must be flushed before the
            // trailer, which writes the index of all packets and, with faststart, moves it to the
            // front.
            if (ok && EncodeVideo(nullptr) && (!audio_ || FlushAudio())) {
                const int ret = av_write_trailer(format_);
                if (ret < 0) Fail(WriteFailure(ret), Detail(ret));
            }
            break;
        }
        if (ok && job.video) EncodeVideo(job.video);
        if (ok && !job.audio.empty()) EncodeAudio(job.audio.data(), int(job.audio.size() / kChannels));
        av_frame_free(&job.video);
    }
    // Set before finished_ is raised under the lock, so a reader that has waited in Finish sees
    // the final value; until then it is 0.
    encodeSeconds = ThreadSeconds() - t0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

// Writes out every packet the codec has ready. EAGAIN means it wants more input and EOF that it is
// fully flushed, so both count as success.
bool Encoder::Drain(AVCodecContext* codec, AVStream* stream)
{
    for (;;) {
        int ret = avcodec_receive_packet(codec, packet_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return Fail(kVideoEncodeFailed, Detail(ret));
        // For example, pts 45 in a time base of 1/30 becomes 23040 if the muxer chose 1/15360;
        // both are 1.5 seconds.
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // Takes over the packet's data and leaves packet_ blank for the next round. It may hold
        // packets back to order the two streams by time.
        ret = av_interleaved_write_frame(format_, packet_);
        if (ret < 0) return Fail(WriteFailure(ret), Detail(ret));
    }
}

bool Encoder::EncodeVideo(AVFrame* frame)
{
    // Since Drain empties the codec after each send, it has room for the next frame here.
    const int ret = avcodec_send_frame(video_, frame);
    if (ret < 0) return Fail(kVideoEncodeFailed, Detail(ret));
    return Drain(video_, videoStream_);
}

// Cuts chunks of any length into whole codec frames. With a frame_size of 1024, a chunk of 2500
// sends two frames and keeps 452 for the next call.
bool Encoder::EncodeAudio(const int16_t* samples, int frames)
{
    pendingAudio_.insert(pendingAudio_.end(), samples, samples + size_t(frames) * kChannels);
    const size_t whole = size_t(audio_->frame_size) * kChannels;
    size_t used = 0;
    bool ok = true;
    while (ok && pendingAudio_.size() - used >= whole) {
        ok = EncodeAudioFrame(pendingAudio_.data() + used, audio_->frame_size);
        used += whole;
    }
    pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + std::ptrdiff_t(used));
    return ok;
}

bool Encoder::EncodeAudioFrame(const int16_t* samples, int frames)
{
    // The encoder may still hold the last frame's buffer, in which case this gives the frame a new
    // one; the plane pointers must therefore be fetched afterwards.
    if (av_frame_make_writable(audioFrame_) < 0) return Fail(kVideoOutOfMemory);
    auto* left = reinterpret_cast<float*>(audioFrame_->data[0]);
    auto* right = reinterpret_cast<float*>(audioFrame_->data[1]);
    for (int i = 0; i < frames; ++i) {
        left[i] = float(samples[2 * i]) / 32768.0f;
        right[i] = float(samples[2 * i + 1]) / 32768.0f;
    }
    audioFrame_->nb_samples = frames;
    // Sound is timed purely by the samples sent, 48000 to the second, so a gap has to be pushed as
    // silence.
    audioFrame_->pts = audioSamplesSent_;
    audioSamplesSent_ += frames;
    const int ret = avcodec_send_frame(audio_, audioFrame_);
    // av_frame_make_writable sizes a new buffer by nb_samples, so the full length is restored
    // after a shorter frame.
    audioFrame_->nb_samples = audio_->frame_size;
    if (ret < 0) return Fail(kVideoEncodeFailed, Detail(ret));
    return Drain(audio_, audioStream_);
}

// The samples short of a whole frame go as a last, shorter one (the encoder pads it).
bool Encoder::FlushAudio()
{
    if (!pendingAudio_.empty() && !EncodeAudioFrame(pendingAudio_.data(), int(pendingAudio_.size() / kChannels)))
        return false;
    pendingAudio_.clear();
    const int ret = avcodec_send_frame(audio_, nullptr);
    if (ret < 0 && ret != AVERROR_EOF) return Fail(kVideoEncodeFailed, Detail(ret));
    return Drain(audio_, audioStream_);
}

// Cuts a long text to fit and always ends it with a zero: with 8 bytes, 7 characters remain.
// Without a buffer it does nothing.
void CopyDetail(const std::string& detail, char* out, size_t bytes)
{
    if (!out || bytes == 0) return;
    const size_t n = std::min(detail.size(), bytes - 1);
    std::memcpy(out, detail.data(), n);
    out[n] = 0;
}

Encoder* Of(void* e) { return static_cast<Encoder*>(e); }

const VideoModuleTable kTable = {
    kVideoModuleVersion,
    [](const char* path, int width, int height, int fps, int audio, int* failure, char* detail,
       size_t detailBytes) -> void* {
        // Failures to start leave as a code and a null handle, as C++ exceptions should not cross
        // the table's plain function pointers.
        try {
            auto* e = new Encoder(path, width, height, fps, audio != 0);
            *failure = kVideoOk;
            return e;
        } catch (const Failed& f) {
            *failure = f.failure;
            CopyDetail(f.detail, detail, detailBytes);
        } catch (const std::bad_alloc&) {
            *failure = kVideoOutOfMemory;
        } catch (const std::system_error& e) {
            *failure = kVideoCannotStart;
            CopyDetail(e.what(), detail, detailBytes);
        }
        return nullptr;
    },
    [](void* e, int64_t index, int changed, VideoDraw draw, void* context) {
        return int(Of(e)->PushFrame(index, changed != 0, draw, context));
    },
    [](void* e, const int16_t* samples, int frames) { return int(Of(e)->PushAudio(samples, frames)); },
    [](void* e) { return Of(e)->Finish() ? 0 : -1; },
    [](void* e, char* detail, size_t bytes) {
        std::string d;
        const int f = Of(e)->Failure(&d);
        CopyDetail(d, detail, bytes);
        return f;
    },
    [](void* e, double* drawing, double* encoding) {
        *drawing = Of(e)->drawSeconds;
        *encoding = Of(e)->encodeSeconds;
    },
    [](void* e) { delete Of(e); },
};

}  // namespace
}  // namespace starsail

extern "C" __attribute__((visibility("default"))) const starsail::VideoModuleTable* starsail_video_module(int version)
{
    // The layout of the table depends on the version, so any other version gets null.
    return version == starsail::kVideoModuleVersion ? &starsail::kTable : nullptr;
}
