/*
 * Decodes one sound file to interleaved 16-bit PCM at the rate and channel count the caller asks
 * for, using FFmpeg, and offers this through a C-style table of function pointers. Opening yields
 * an opaque handle to a Decoder, which the other table entries take and the last one deletes.
 * Sound flows on demand: Read empties a buffer of converted samples and, when it runs dry, has the
 * decoder pull packets, decode frames and resample them until more arrives. Seeking resets that
 * chain to the start of the stream and sets a count of output frames to throw away. The handle
 * keeps its position and buffers with no locking, so calls on one handle must not overlap.
 */
#include "platform/AudioModule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace starsail {

namespace {

constexpr int kIoBuffer = 64 * 1024;
constexpr int kMaxBadPackets = 64;  // in a row: past that the rest of the file is noise

void QuietLibraries()
{
    // Users read our words, not the decoders' complaints about a damaged frame.
    static std::once_flag once;
    // The log level is global to the whole process, so one call covers every decoder.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// FFmpeg's read callback. The end of the file has to be reported as AVERROR_EOF rather than as 0
// bytes, and a read interrupted by a signal is simply tried again.
int ReadFd(void* opaque, uint8_t* buf, int size)
{
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buf, size_t(size));
        if (n > 0) return int(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekFd(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE is a question, not a move: the answer is the file's size, and the read position
    // must stay where it is.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a flag FFmpeg may add to whence. It is masked off because lseek knows only
    // the plain SEEK_ values.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Demuxers that would open further files or URLs (playlists, image sequences, references in a
// container) are told no.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Builds a tag of at most three capitals or digits from the first name in a comma-separated list,
// skipping other characters: "matroska,webm" gives "MAT". The result is empty when the first name
// has no letter or digit.
std::string Upper3(const char* name)
{
    std::string tag;
    for (const char* c = name; *c && *c != ',' && tag.size() < 3; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) tag += char(std::toupper(static_cast<unsigned char>(*c)));
    return tag;
}

// Owns everything needed to play one file. Pointers start as null and are filled in step by step
// by Open, so the destructor has to cope with any half-built state.
struct Decoder {
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // The output format asked for by the caller, not the file's own; set before anything is
    // decoded and unchanged afterwards.
    int rate = 0, channels = 0;
    // In seconds; 0 means the length is unknown.
    double duration = 0;

    // What the resampler was set up for; a stream may change it part way.
    int inFormat = -1, inRate = 0;
    AVChannelLayout inLayout{};

    std::vector<int16_t> pending;  // converted, not yet read
    // Counts single int16 values, not frames, so it moves in multiples of channels.
    size_t pendingAt = 0;          // in samples
    int64_t skipFrames = 0;        // after a seek: output frames still to drop
    // demuxed: the file has no more packets and the decoder has been sent its flush packet.
    // drained: no more sound will come until a Rewind.
    bool demuxed = false, drained = false;
    int badPackets = 0;

    ~Decoder()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
        // The format context goes first because it reads through io, but it leaves a
        // caller-supplied io alone. The buffer is freed through io->buffer, as FFmpeg may have
        // replaced the one allocated in Open, and avio_context_free does not free it.
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        if (fd >= 0) ::close(fd);
    }

    // Makes swr fit the frame's format, rate and layout. On failure swr is null, so Convert drops
    // this frame and the next one tries again.
    bool SetUpResampler(const AVFrame* f)
    {
        AVChannelLayout in{};
        // A frame may give only a channel count, or a layout that makes no sense. The default
        // layout for that count stands in, for example stereo for two channels.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
            av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
        else av_channel_layout_copy(&in, &f->ch_layout);
        // An unchanged input keeps the running resampler, whose held-back samples join one frame
        // smoothly to the next.
        if (swr && inFormat == f->format && inRate == f->sample_rate &&
            av_channel_layout_compare(&in, &inLayout) == 0) {
            av_channel_layout_uninit(&in);
            return true;
        }
        swr_free(&swr);
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels);
        const int r = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &in, AVSampleFormat(f->format),
                                          f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        av_channel_layout_uninit(&inLayout);
        // A plain struct copy hands over whatever the layout owns, so "in" must not be
        // uninitialised after this.
        inLayout = in;
        inFormat = f->format;
        inRate = f->sample_rate;
        if (r < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            return false;
        }
        return true;
    }

    // Converts one decoded frame (or, with nullptr, what the resampler still holds) into pending.
    void Convert(const AVFrame* f)
    {
        if (f && (f->sample_rate <= 0 || !SetUpResampler(f))) return;
        if (!swr) return;
        const int inSamples = f ? f->nb_samples : 0;
        // An upper bound that includes samples the resampler still holds. The buffer grows to this
        // size and is cut back to the real count after the conversion.
        const int room = swr_get_out_samples(swr, inSamples);
        if (room <= 0) return;
        const size_t at = pending.size();
        pending.resize(at + size_t(room) * size_t(channels));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pending.data() + at)};
        const int got =
            swr_convert(swr, out, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples);
        pending.resize(at + size_t(std::max(got, 0)) * size_t(channels));
        // Drops sound before a seek target, across as many frames as it takes. With skipFrames at
        // 1500 and 1024 frames per conversion, the first is dropped whole, leaving 476; the second
        // loses 476 and keeps 548.
        if (skipFrames > 0 && got > 0) {
            const size_t drop = size_t(std::min<int64_t>(skipFrames, got));
            pending.erase(pending.begin() + ptrdiff_t(at), pending.begin() + ptrdiff_t(at + drop * size_t(channels)));
            skipFrames -= int64_t(drop);
        }
    }

    // Decodes until more PCM is pending; false at the end of the stream.
    bool DecodeMore()
    {
        const size_t before = pending.size();
        // Tests for growth rather than for a decoded frame, as a frame may add nothing: the
        // resampler can hold it back, or the skip after a seek can swallow it.
        while (!drained && pending.size() == before) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                Convert(frame);
                av_frame_unref(frame);
                continue;
            }
            if (r == AVERROR_EOF) {
                // The resampler's last held samples come out here, so this final call can still
                // return true.
                Convert(nullptr);
                drained = true;
                break;
            }
            if (r != AVERROR(EAGAIN)) {
                if (++badPackets > kMaxBadPackets) drained = true;
                continue;
            }
            if (demuxed) {
                // The decoder wants input after the flush packet: nothing more will come.
                drained = true;
                break;
            }
            const int rr = av_read_frame(fmt, packet);
            if (rr < 0) {
                // Any read failure counts as the end of the file. The null packet makes the
                // decoder give up the frames it still holds, after which it reports AVERROR_EOF.
                demuxed = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                const int s = avcodec_send_packet(codec, packet);
                if (s < 0 && s != AVERROR(EAGAIN)) {
                    if (++badPackets > kMaxBadPackets) drained = true;
                } else badPackets = 0;
            }
            // Needed for packets of other streams too, since the same packet object is reused for
            // each read.
            av_packet_unref(packet);
        }
        return pending.size() > before;
    }

    // The length from the packets themselves, for files whose header gives none or only a guess.
    double ScanDuration()
    {
        // Reads every packet without decoding, which leaves the demuxer at the end of the file;
        // the caller must Rewind before decoding.
        const AVStream* st = fmt->streams[stream];
        int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
        while (av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE) {
                // Packets may be stored out of time order, so the lowest start and the highest end
                // are kept. With a time base of 1/1000, a first pts of 0 and a last packet at 1000
                // lasting 20, the result is 1.02 seconds.
                if (first == AV_NOPTS_VALUE || packet->pts < first) first = packet->pts;
                end = std::max(end == AV_NOPTS_VALUE ? packet->pts : end, packet->pts + packet->duration);
            }
            av_packet_unref(packet);
        }
        if (first == AV_NOPTS_VALUE) return 0;
        return double(end - first) * av_q2d(st->time_base);
    }

    // Containers place a seek only roughly (Ogg lands a page off, with the page's time), so a seek
    // starts the stream over and drops the decoded sound before the target: exact in every format.
    bool Rewind(double seconds)
    {
        // Three ways back to the start, each tried only if the one before fails: the stream's own
        // start time, any position at or before 0 in the whole file, then byte 0.
        if (av_seek_frame(fmt, stream,
                          fmt->streams[stream]->start_time == AV_NOPTS_VALUE ? 0 : fmt->streams[stream]->start_time,
                          AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(fmt, -1, INT64_MIN, 0, INT64_MAX, 0) < 0 && avio_seek(fmt->pb, 0, SEEK_SET) < 0)
            return false;
        // Also takes the decoder out of its flushed state; without this it would accept no packets
        // after the end had been reached.
        avcodec_flush_buffers(codec);
        // Discards samples held from the old position. The next frame builds a new resampler.
        swr_free(&swr);
        pending.clear();
        pendingAt = 0;
        demuxed = drained = false;
        badPackets = 0;
        // In output frames, since the drop happens after resampling: 1.5 seconds at 44100 gives
        // 66150. The cost of a seek therefore grows with the distance from the start.
        skipFrames = int64_t(std::llround(seconds * rate));
        return true;
    }
};

// Builds a Decoder ready for Read, or returns null with a short reason in why, when given. Each
// early return destroys the partly built Decoder, which releases what was acquired so far.
std::unique_ptr<Decoder> Open(const std::string& path, int rate, int channels, std::string* why, bool contentOnly)
{
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return std::unique_ptr<Decoder>();
    };
    if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8) return fail("unsupported output format");
    QuietLibraries();
    auto d = std::make_unique<Decoder>();
    d->rate = rate;
    d->channels = channels;
    // Only a regular file: a FIFO or a device behind a music path would block the open for ever.
    // The check and the reads use the same open file.
    d->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d->fd < 0) return fail("cannot be read");
    struct stat st;
    if (::fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("is not a regular file");
    ::fcntl(d->fd, F_SETFL, ::fcntl(d->fd, F_GETFL) & ~O_NONBLOCK);
    if (st.st_size == 0) return fail("is empty");

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!buffer) return fail("out of memory");
    // The callbacks get the address of the fd field. It stays valid because the Decoder lives on
    // the heap and only the pointer to it is moved.
    d->io = avio_alloc_context(buffer, kIoBuffer, 0, &d->fd, ReadFd, nullptr, SeekFd);
    if (!d->io) {
        // No io exists yet to own the buffer, so the destructor would not free it.
        av_free(buffer);
        return fail("out of memory");
    }
    d->fmt = avformat_alloc_context();
    if (!d->fmt) return fail("out of memory");
    d->fmt->pb = d->io;
    d->fmt->io_open = RefuseNestedOpen;
    // Demuxers that open files of their own (concat) inherit this list: no protocol at all.
    d->fmt->protocol_whitelist = av_strdup("none");
    // The name only hints at the type; with custom input it is never opened as a URL.
    const std::string hint = contentOnly ? std::string() : path;
    if (avformat_open_input(&d->fmt, hint.c_str(), nullptr, nullptr) < 0) {
        d->fmt = nullptr;  // freed by the failed open
        return fail("is not a sound file of a known kind");
    }
    if (avformat_find_stream_info(d->fmt, nullptr) < 0) return fail("is damaged");
    const AVCodec* decoder = nullptr;
    d->stream = av_find_best_stream(d->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (d->stream < 0 || !decoder)
        return fail(d->stream == AVERROR_DECODER_NOT_FOUND ? "holds sound of an unknown kind" : "holds no sound");
    // Lets the demuxer skip other streams, such as cover pictures.
    for (unsigned i = 0; i < d->fmt->nb_streams; ++i)
        if (int(i) != d->stream) d->fmt->streams[i]->discard = AVDISCARD_ALL;
    AVStream* as = d->fmt->streams[d->stream];
    d->codec = avcodec_alloc_context3(decoder);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->codec || !d->packet || !d->frame) return fail("out of memory");
    if (avcodec_parameters_to_context(d->codec, as->codecpar) < 0) return fail("holds sound of an unknown kind");
    d->codec->thread_count = 1;
    d->codec->pkt_timebase = as->time_base;
    if (avcodec_open2(d->codec, decoder, nullptr) < 0) return fail("holds sound that cannot be decoded");

    // Stop time: the header's length unless it is only a guess from the bit rate, else the packets'.
    if (d->fmt->duration > 0 && d->fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        d->duration = double(d->fmt->duration) / AV_TIME_BASE;
    else if (as->duration > 0 && d->fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        d->duration = double(as->duration) * av_q2d(as->time_base);
    else {
        d->duration = d->ScanDuration();
        // The scan used up the packets, so decoding has to start over.
        if (!d->Rewind(0)) return fail("cannot be read again from the start");
    }
    // Written as a negated test so that NaN also ends up as 0, the value for an unknown length.
    if (!(d->duration > 0) || !std::isfinite(d->duration)) d->duration = 0;

    // The first sound proves the file plays; it stays pending for the first Read.
    if (!d->DecodeMore()) return fail("holds no sound that can be decoded");
    return d;
}

// Fills out with up to frames frames and returns how many were written; fewer than asked means the
// stream has ended. For a stereo request of 1000 with 600 pending and 1024 decoded next, it copies
// 600, then 400, and leaves pendingAt at 800.
int Read(Decoder* d, int16_t* out, int frames)
{
    int done = 0;
    const size_t ch = size_t(d->channels);
    while (done < frames) {
        if (d->pendingAt >= d->pending.size()) {
            d->pending.clear();
            d->pendingAt = 0;
            if (!d->DecodeMore()) break;
            continue;
        }
        const size_t have = (d->pending.size() - d->pendingAt) / ch;
        const size_t take = std::min(have, size_t(frames - done));
        std::memcpy(out + size_t(done) * ch, d->pending.data() + d->pendingAt, take * ch * sizeof(int16_t));
        d->pendingAt += take * ch;
        done += int(take);
    }
    return done;
}

bool Seek(Decoder* d, double seconds)
{
    if (!std::isfinite(seconds)) return false;
    // Clamps to the known length: with a duration of 180, 200 becomes 180 and -5 becomes 0. With
    // an unknown length only the lower bound applies, and a target past the end leaves nothing to
    // read.
    seconds = std::max(0.0, d->duration > 0 ? std::min(seconds, d->duration) : seconds);
    return d->Rewind(seconds);
}

// The codec decides first, then the container. AAC and ALAC give M4A in the "mov" family of
// containers and otherwise the container's own tag; codecs not listed fall through to the
// container name, so a "wav" file gives WAV.
std::string TypeTag(const Decoder* d)
{
    switch (d->codec->codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: return "MP3";
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE: return "WMA";
    case AV_CODEC_ID_VORBIS: return "OGG";
    case AV_CODEC_ID_OPUS: return "OPU";
    case AV_CODEC_ID_FLAC: return "FLA";
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_ALAC:
        return std::strncmp(d->fmt->iformat->name, "mov", 3) == 0 ? "M4A" : Upper3(d->fmt->iformat->name);
    default: break;
    }
    const char* name = d->fmt->iformat->name;
    if (std::strcmp(name, "libopenmpt") == 0) return "MOD";
    const std::string tag = Upper3(name);
    return tag.empty() ? "MUS" : tag;
}

// Passes ownership of the Decoder to the caller as a bare pointer. The reason is cut to fit and
// always terminated: "is empty" in 8 bytes becomes "is empt". On success why is left untouched.
void* ModuleOpen(const char* path, int rate, int channels, int contentOnly, char* why, size_t whyBytes)
{
    std::string reason;
    std::unique_ptr<Decoder> d = Open(path, rate, channels, &reason, contentOnly != 0);
    if (!d && why && whyBytes > 0) {
        const size_t n = std::min(reason.size(), whyBytes - 1);
        std::memcpy(why, reason.data(), n);
        why[n] = '\0';
    }
    return d.release();
}

// The entries rely on a non-null handle from ModuleOpen and do not check it. The lambdas capture
// nothing, which is what lets them convert to plain function pointers.
const AudioModuleTable kTable = {
    kAudioModuleVersion,
    ModuleOpen,
    [](void* d, int16_t* out, int frames) { return Read(static_cast<Decoder*>(d), out, frames); },
    [](void* d) { return static_cast<Decoder*>(d)->duration; },
    [](void* d, double seconds) { return Seek(static_cast<Decoder*>(d), seconds) ? 1 : 0; },
    [](void* d, char out[8]) {
        // At most 7 characters, so that the terminator still fits in the 8 bytes of out.
        const std::string tag = TypeTag(static_cast<const Decoder*>(d)).substr(0, 7);
        std::memcpy(out, tag.c_str(), tag.size() + 1);
    },
    [](void* d) { delete static_cast<Decoder*>(d); },
};

}  // namespace
}  // namespace starsail

// The one exported entry point, with C linkage so it can be looked up by its plain name. A caller
// built for another table version gets null rather than a table whose layout it would misread.
extern "C" __attribute__((visibility("default"))) const starsail::AudioModuleTable* starsail_audio_module(int version)
{
    return version == starsail::kAudioModuleVersion ? &starsail::kTable : nullptr;
}
