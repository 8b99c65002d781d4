#include "video/Mp4Writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <thread>
#include "platform/Translations.h"

namespace starsail {

namespace {
// Pictures drawn but not yet taken by the encoder: one keeps it busy while the show draws the next;
// each more is another 12 MB at 4K.
constexpr size_t kQueuedFrames = 1;

std::string Words(int averror)
{
    if (averror == AVERROR(ENOSPC)) return TrStd("starsail", "the disk is full");
    if (averror < 0 && averror > -4096) return std::strerror(AVUNERROR(averror));
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

int CoreCount() { return int(std::max(1u, std::thread::hardware_concurrency())); }

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
}  // namespace

Mp4Writer::Mp4Writer(const Settings& settings) : settings_(settings)
{
    auto cleanUpAndThrow = [this](const std::string& why) {
        this->~Mp4Writer();
        throw std::runtime_error(why);
    };
    if (avformat_alloc_output_context2(&format_, nullptr, "mp4", settings.path.c_str()) < 0 || !format_)
        cleanUpAndThrow(TrStd("starsail", "the MP4 writer is missing"));
    try {
        OpenVideo(settings);
        if (settings.audio) OpenAudio();
    } catch (const std::runtime_error& e) {
        cleanUpAndThrow(e.what());
    }
    int ret = avio_open(&format_->pb, settings.path.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) cleanUpAndThrow(TrFill("starsail", "cannot write %1: ", settings.path) + Words(ret));
    ioOpen_ = true;
    AVDictionary* muxOptions = nullptr;
    // The index goes in front, so a phone or a browser can start playing before the whole file came.
    av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    ret = avformat_write_header(format_, &muxOptions);
    av_dict_free(&muxOptions);
    if (ret < 0) cleanUpAndThrow(TrFill("starsail", "cannot write %1: ", settings.path) + Words(ret));
    headerWritten_ = true;
    packet_ = av_packet_alloc();
    if (!packet_) cleanUpAndThrow(TrStd("starsail", "out of memory"));
    thread_ = std::thread([this] { Loop(); });
}

void Mp4Writer::OpenVideo(const Settings& s)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw std::runtime_error(TrStd("starsail", "the H.264 encoder (libx264) is missing"));
    video_ = avcodec_alloc_context3(codec);
    if (!video_) throw std::runtime_error(TrStd("starsail", "out of memory"));
    video_->width = s.width;
    video_->height = s.height;
    video_->time_base = AVRational{1, s.fps};
    video_->framerate = AVRational{s.fps, 1};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // A key frame every two seconds: players seek quickly, holds cost almost nothing.
    video_->gop_size = 2 * s.fps;
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
    video_->thread_count = std::clamp(CoreCount(), 1, 8);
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
    if (ret < 0) throw std::runtime_error(TrStd("starsail", "the H.264 encoder cannot start: ") + Words(ret));
    videoStream_ = avformat_new_stream(format_, nullptr);
    if (!videoStream_) throw std::runtime_error(TrStd("starsail", "out of memory"));
    avcodec_parameters_from_context(videoStream_->codecpar, video_);
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;
}

void Mp4Writer::OpenAudio()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) throw std::runtime_error(TrStd("starsail", "the AAC encoder is missing"));
    audio_ = avcodec_alloc_context3(codec);
    if (!audio_) throw std::runtime_error(TrStd("starsail", "out of memory"));
    audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio_->sample_rate = kAudioRate;
    av_channel_layout_default(&audio_->ch_layout, kAudioChannels);
    audio_->bit_rate = 192000;
    audio_->time_base = AVRational{1, kAudioRate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(audio_, codec, nullptr);
    if (ret < 0) throw std::runtime_error(TrStd("starsail", "the AAC encoder cannot start: ") + Words(ret));
    audioStream_ = avformat_new_stream(format_, nullptr);
    if (!audioStream_) throw std::runtime_error(TrStd("starsail", "out of memory"));
    avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    audioStream_->time_base = audio_->time_base;
    audioFrame_ = av_frame_alloc();
    if (!audioFrame_) throw std::runtime_error(TrStd("starsail", "out of memory"));
    audioFrame_->format = audio_->sample_fmt;
    audioFrame_->sample_rate = kAudioRate;
    av_channel_layout_copy(&audioFrame_->ch_layout, &audio_->ch_layout);
    audioFrame_->nb_samples = audio_->frame_size;
    if (av_frame_get_buffer(audioFrame_, 0) < 0) throw std::runtime_error(TrStd("starsail", "out of memory"));
}

Mp4Writer::~Mp4Writer()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failure_.empty()) failure_ = "stopped";
            jobs_.push_back(Job{nullptr, {}, true});
        }
        changed_.notify_all();
        thread_.join();
    }
    for (Job& j : jobs_) av_frame_free(&j.video);
    jobs_.clear();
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

std::string Mp4Writer::Failure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void Mp4Writer::Fail(const std::string& why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = why;
}

bool Mp4Writer::Enqueue(Job job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !failure_.empty() || job.video == nullptr || queuedFrames_ < kQueuedFrames; });
    if (!failure_.empty()) {
        av_frame_free(&job.video);
        return false;
    }
    if (job.video) ++queuedFrames_;
    jobs_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool Mp4Writer::PushFrame(int64_t index, bool changed, const Draw& draw)
{
    if (!Failure().empty()) return false;
    if (changed || !current_) {
        const double t0 = ThreadSeconds();
        // The writer may still hold the last picture: a new one gets buffers of its own.
        if (!current_ || !av_frame_is_writable(current_)) {
            av_frame_free(&current_);
            current_ = av_frame_alloc();
            if (!current_) return Fail(TrStd("starsail", "out of memory")), false;
            current_->format = AV_PIX_FMT_YUV420P;
            current_->width = settings_.width;
            current_->height = settings_.height;
            current_->color_range = AVCOL_RANGE_MPEG;
            current_->colorspace = AVCOL_SPC_BT709;
            if (av_frame_get_buffer(current_, 0) < 0) return Fail(TrStd("starsail", "out of memory")), false;
        }
        draw(current_->data, current_->linesize);
        convertSeconds_ += ThreadSeconds() - t0;
    }
    AVFrame* frame = av_frame_clone(current_);
    if (!frame) return Fail(TrStd("starsail", "out of memory")), false;
    frame->pts = index;
    return Enqueue(Job{frame, {}, false});
}

bool Mp4Writer::PushAudio(const int16_t* samples, int frames)
{
    if (!audio_ || frames <= 0) return Failure().empty();
    return Enqueue(Job{nullptr, std::vector<int16_t>(samples, samples + size_t(frames) * kAudioChannels), false});
}

bool Mp4Writer::Finish(std::string* why)
{
    Enqueue(Job{nullptr, {}, true});
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
    }
    if (thread_.joinable()) thread_.join();
    if (ioOpen_) {
        if (avio_closep(&format_->pb) < 0) Fail(TrStd("starsail", "the video file could not be closed"));
        ioOpen_ = false;
    }
    const std::string f = Failure();
    if (why) *why = f;
    return f.empty();
}

void Mp4Writer::Loop()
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
        changed_.notify_all();
        const bool ok = Failure().empty();
        if (job.end) {
            if (ok) {
                bool flushed = EncodeVideo(nullptr);
                if (flushed && audio_) flushed = FlushAudio();
                if (flushed) {
                    const int ret = av_write_trailer(format_);
                    if (ret < 0) Fail(TrFill("starsail", "cannot write %1: ", settings_.path) + Words(ret));
                }
            }
            break;
        }
        if (ok && job.video) EncodeVideo(job.video);
        if (ok && !job.audio.empty()) EncodeAudioSamples(job.audio.data(), int(job.audio.size() / kAudioChannels));
        av_frame_free(&job.video);
    }
    encodeSeconds_ = ThreadSeconds() - t0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool Mp4Writer::Drain(AVCodecContext* codec, AVStream* stream)
{
    for (;;) {
        int ret = avcodec_receive_packet(codec, packet_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) {
            Fail(TrStd("starsail", "encoding failed: ") + Words(ret));
            return false;
        }
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        ret = av_interleaved_write_frame(format_, packet_);
        if (ret < 0) {
            Fail(TrFill("starsail", "cannot write %1: ", settings_.path) + Words(ret));
            return false;
        }
    }
}

bool Mp4Writer::EncodeVideo(AVFrame* frame)
{
    const int ret = avcodec_send_frame(video_, frame);
    if (ret < 0) {
        Fail(TrStd("starsail", "encoding failed: ") + Words(ret));
        return false;
    }
    return Drain(video_, videoStream_);
}

bool Mp4Writer::EncodeAudioSamples(const int16_t* samples, int frames)
{
    pendingAudio_.insert(pendingAudio_.end(), samples, samples + size_t(frames) * kAudioChannels);
    const size_t whole = size_t(audio_->frame_size) * kAudioChannels;
    size_t used = 0;
    bool ok = true;
    while (ok && pendingAudio_.size() - used >= whole) {
        ok = EncodeAudioFrameFrom(pendingAudio_.data() + used, audio_->frame_size);
        used += whole;
    }
    pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + std::ptrdiff_t(used));
    return ok;
}

bool Mp4Writer::EncodeAudioFrameFrom(const int16_t* samples, int frames)
{
    if (av_frame_make_writable(audioFrame_) < 0) {
        Fail(TrStd("starsail", "out of memory"));
        return false;
    }
    auto* left = reinterpret_cast<float*>(audioFrame_->data[0]);
    auto* right = reinterpret_cast<float*>(audioFrame_->data[1]);
    for (int i = 0; i < frames; ++i) {
        left[i] = float(samples[2 * i]) / 32768.0f;
        right[i] = float(samples[2 * i + 1]) / 32768.0f;
    }
    audioFrame_->nb_samples = frames;
    audioFrame_->pts = audioSamplesSent_;
    audioSamplesSent_ += frames;
    const int ret = avcodec_send_frame(audio_, audioFrame_);
    audioFrame_->nb_samples = audio_->frame_size;
    if (ret < 0) {
        Fail(TrStd("starsail", "encoding failed: ") + Words(ret));
        return false;
    }
    return Drain(audio_, audioStream_);
}

// The samples short of a whole frame go as a last, shorter one (the encoder pads it).
bool Mp4Writer::FlushAudio()
{
    if (!pendingAudio_.empty() && !EncodeAudioFrameFrom(pendingAudio_.data(), int(pendingAudio_.size() / 2)))
        return false;
    pendingAudio_.clear();
    const int ret = avcodec_send_frame(audio_, nullptr);
    if (ret < 0 && ret != AVERROR_EOF) {
        Fail(TrStd("starsail", "encoding failed: ") + Words(ret));
        return false;
    }
    return Drain(audio_, audioStream_);
}

}  // namespace starsail
