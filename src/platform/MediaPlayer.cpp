#include "platform/MediaPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "platform/AudioDecoder.h"
#include "platform/AudioOutputModule.h"
#include "platform/Files.h"
#include "platform/MediaModule.h"
#include "platform/RunError.h"

namespace starsail {

namespace {
int gAudioState = 0;                     // 0 not tried, 1 open, -1 unavailable
MediaPlayer::Stream* gHooked = nullptr;  // the stream the mixer's music hook reads

// The sound library, mapped by the first OpenAudio; read by ReleaseAudioThreadState on any thread.
std::atomic<const AudioOutputTable*> gOutput{nullptr};
const AudioOutputTable* Out() { return gOutput.load(std::memory_order_acquire); }

// Opens only a regular file: a FIFO or a device behind a music path would block the sound
// library's open for ever. The check and the read use the same open file.
int OpenMusicFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void* LoadMidi(const std::string& path)
{
    const int fd = OpenMusicFile(path);
    return fd < 0 ? nullptr : Out()->load_midi(fd);
}

constexpr int kChunkFrames = 2048;
constexpr double kBufferSeconds = 1.5;
}  // namespace

// A decoded track: the worker thread keeps a ring of PCM filled ahead of the device, and the
// audio callback takes from it without waiting; position counts what the device has taken.
struct MediaPlayer::Stream {
    std::unique_ptr<AudioDecoder> decoder;
    int rate = 0, channels = 0;
    std::vector<int16_t> ring;
    uint64_t capacity = 0;  // frames
    std::atomic<uint64_t> written{0}, consumed{0};
    std::atomic<bool> decodedAll{false}, finished{false}, quit{false};
    double start = 0;  // seconds where the ring's first frame lies
    std::thread worker;

    ~Stream() { Halt(); }

    double Position() const { return start + double(consumed.load(std::memory_order_acquire)) / rate; }

    void Begin(double seconds)
    {
        written = 0;
        consumed = 0;
        decodedAll = finished = quit = false;
        start = seconds;
        worker = std::thread([this] { Fill(); });
    }

    void Halt()
    {
        quit = true;
        if (worker.joinable()) worker.join();
    }

    void Fill()
    {
        std::vector<int16_t> chunk(size_t(kChunkFrames) * size_t(channels));
        while (!quit.load(std::memory_order_relaxed)) {
            const uint64_t w = written.load(std::memory_order_relaxed);
            if (capacity - (w - consumed.load(std::memory_order_acquire)) < uint64_t(kChunkFrames)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const int got = decoder->Read(chunk.data(), kChunkFrames);
            if (got <= 0) break;
            for (int i = 0; i < got; ++i) {
                const size_t at = size_t((w + uint64_t(i)) % capacity) * size_t(channels);
                std::memcpy(&ring[at], &chunk[size_t(i) * size_t(channels)], size_t(channels) * sizeof(int16_t));
            }
            written.store(w + uint64_t(got), std::memory_order_release);
        }
        decodedAll.store(true, std::memory_order_release);
    }

    static void Feed(void* self, uint8_t* out, int len)
    {
        auto* s = static_cast<Stream*>(self);
        auto* dst = reinterpret_cast<int16_t*>(out);
        const uint64_t frames = uint64_t(len) / (sizeof(int16_t) * uint64_t(s->channels));
        const bool all = s->decodedAll.load(std::memory_order_acquire);
        const uint64_t r = s->consumed.load(std::memory_order_relaxed);
        const uint64_t w = s->written.load(std::memory_order_acquire);
        const uint64_t n = std::min(frames, w - r);
        for (uint64_t i = 0; i < n; ++i) {
            const size_t at = size_t((r + i) % s->capacity) * size_t(s->channels);
            std::memcpy(dst + i * uint64_t(s->channels), &s->ring[at], size_t(s->channels) * sizeof(int16_t));
        }
        // The rest stays as the mixer cleared it: silence while the worker catches up or after the end.
        s->consumed.store(r + n, std::memory_order_release);
        if (all && r + n == w) s->finished.store(true, std::memory_order_release);
    }
};

namespace {
void Hook(MediaPlayer::Stream* s)
{
    Out()->hook(&MediaPlayer::Stream::Feed, s);
    gHooked = s;
}

void Unhook(MediaPlayer::Stream* s)
{
    if (!s || gHooked != s) return;
    Out()->hook(nullptr, nullptr);
    gHooked = nullptr;
}
}  // namespace

bool OpenAudio()
{
    if (gAudioState != 0) return gAudioState > 0;
    if (!std::getenv("SDL_SOUNDFONTS")) {
        const char* sf = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        if (FileExists(sf)) setenv("SDL_SOUNDFONTS", sf, 0);
    }
    // A machine without sound hardware would only print the sound library's complaints first.
    if (!std::getenv("SDL_AUDIODRIVER") && !FileExists("/dev/snd") && !std::getenv("PULSE_SERVER"))
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why;
    auto entry =
        reinterpret_cast<AudioOutputModuleEntry>(ModuleEntry(kAudioOutputModuleName, kAudioOutputModuleEntry, &why));
    gOutput.store(entry ? entry(kAudioOutputModuleVersion) : nullptr, std::memory_order_release);
    if (!Out()) {
        gAudioState = -1;
        return false;
    }
    auto tryOpen = [] { return Out()->open() != 0; };
    bool ok = tryOpen();
    if (!ok) {
        // No sound device: the show plays in silence on the dummy driver.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok = tryOpen();
    }
    gAudioState = ok ? 1 : -1;
    return ok;
}

void CloseAudio()
{
    if (gAudioState > 0) {
        Unhook(gHooked);
        Out()->close();
    }
    gAudioState = 0;
}

bool MidiLoads(const std::string& path)
{
    if (!OpenAudio()) return false;
    void* music = LoadMidi(path);
    if (music) Out()->free_music(music);
    return music != nullptr;
}

void ReleaseAudioThreadState()
{
    if (const AudioOutputTable* out = Out()) out->thread_cleanup();
}

MediaPlayer::MediaPlayer(TimeBase& tb) : tb_(tb), virtual_(tb.clock.IsManual()) {}

MediaPlayer::~MediaPlayer() { Release(); }

void MediaPlayer::Release()
{
    if (music_) {
        Out()->halt_music();
        Out()->free_music(music_);
        music_ = nullptr;
    }
    if (stream_) {
        Unhook(stream_.get());
        stream_.reset();
    }
    running_ = false;
}

void MediaPlayer::RenderFile(const std::string& path)
{
    auto found = FindNoCase(path);
    if (!found) RaiseError(err::FileNotFound, "音乐文件未找到");
    Release();
    if (!OpenAudio()) RaiseError(err::InvalidCall, "无法打开音频设备");
    if (IsMidiFile(*found)) {
        music_ = LoadMidi(*found);
        if (!music_) RaiseError(err::InvalidCall, "无法播放音乐文件");
        duration_ = Out()->music_duration(music_);
        // The synthesiser reports no length: without one the show would start the song over at
        // every picture.
        if (!(duration_ > 0)) duration_ = MidiDurationSeconds(*found);
    } else {
        int rate = 0, channels = 0;
        if (!Out()->query(&rate, &channels)) RaiseError(err::InvalidCall, "无法打开音频设备");
        auto stream = std::make_unique<Stream>();
        std::string why;
        stream->decoder = AudioDecoder::Open(*found, rate, channels, &why);
        if (!stream->decoder) RaiseError(err::InvalidCall, "无法播放音乐文件");
        stream->rate = rate;
        stream->channels = channels;
        stream->capacity = uint64_t(kBufferSeconds * rate);
        stream->ring.resize(size_t(stream->capacity) * size_t(channels));
        duration_ = stream->decoder->DurationSeconds();
        // The show never hears a virtual track: nothing to decode ahead.
        if (!virtual_) stream->Begin(0);
        stream_ = std::move(stream);
    }
    if (!(duration_ > 0)) duration_ = 0;
    position_ = 0;
}

void MediaPlayer::Run()
{
    if ((!music_ && !stream_) || running_) return;
    running_ = true;
    if (virtual_) {
        runStartTicks_ = tb_.NowTicks();
        return;
    }
    if (stream_) {
        Hook(stream_.get());
        return;
    }
    Unhook(gHooked);
    runStartTicks_ = tb_.NowTicks();
    Out()->play_music(music_);
    if (position_ > 0) Out()->set_music_position(position_);
}

void MediaPlayer::Stop()
{
    if (!music_ && !stream_) return;
    position_ = GetCurrentPosition();
    running_ = false;
    if (virtual_) return;
    if (stream_) Unhook(stream_.get());
    else Out()->halt_music();
}

void MediaPlayer::PutCurrentPosition(double seconds)
{
    position_ = std::clamp(seconds, 0.0, duration_);
    if (stream_ && !virtual_) {
        const bool hooked = running_;
        if (hooked) Unhook(stream_.get());
        stream_->Halt();
        stream_->decoder->Seek(position_);
        stream_->Begin(position_);
        if (hooked) Hook(stream_.get());
        return;
    }
    if (running_) {
        if (virtual_) runStartTicks_ = tb_.NowTicks();
        else Out()->set_music_position(position_);
    }
}

double MediaPlayer::GetCurrentPosition()
{
    if (!music_ && !stream_) return 0;
    if (virtual_) {
        if (!running_) return position_;
        return std::min(duration_, position_ + double(tb_.NowTicks() - runStartTicks_) / 100000.0);
    }
    // A finished track reports exactly its end, which is how the show loop notices it; until then
    // it stays short of the end, even where the header's length was a little short.
    const double beforeEnd = duration_ > 0 ? std::nextafter(duration_, 0.0) : std::numeric_limits<double>::max();
    if (stream_) {
        if (stream_->finished.load(std::memory_order_acquire)) return duration_;
        return std::min(stream_->Position(), beforeEnd);
    }
    if (!running_) return position_;
    if (!Out()->music_playing()) return duration_;
    double p = Out()->music_position(music_);
    // The synthesiser tells no position either: the time it has played.
    if (p < 0) p = position_ + double(tb_.NowTicks() - runStartTicks_) / 100000.0;
    return std::min(p, beforeEnd);
}

double MediaPlayer::GetStopTime() { return music_ || stream_ ? duration_ : 0; }

}  // namespace starsail
