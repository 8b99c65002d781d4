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

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include "platform/AudioDecoder.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail {

namespace {
int gAudioState = 0;                     // 0 not tried, 1 open, -1 unavailable
MediaPlayer::Stream* gHooked = nullptr;  // the stream the mixer's music hook reads

// Opens only a regular file: a FIFO or a device behind a music path would block the sound
// library's open for ever. The check and the read use the same open file.
SDL_RWops* OpenMusicFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_TRUE);
    if (!rw) std::fclose(f);
    return rw;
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

    static void SDLCALL Feed(void* self, Uint8* out, int len)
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
    Mix_HaltMusic();
    Mix_HookMusic(&MediaPlayer::Stream::Feed, s);
    gHooked = s;
}

void Unhook(MediaPlayer::Stream* s)
{
    if (!s || gHooked != s) return;
    Mix_HookMusic(nullptr, nullptr);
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
    auto tryOpen = [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    };
    bool ok = tryOpen();
    if (!ok) {
        // No sound device: the show plays in silence on the dummy driver.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok = tryOpen();
    }
    if (ok) Mix_Init(MIX_INIT_MID);
    gAudioState = ok ? 1 : -1;
    return ok;
}

void CloseAudio()
{
    if (gAudioState > 0) {
        Unhook(gHooked);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    gAudioState = 0;
}

MediaPlayer::MediaPlayer(TimeBase& tb) : tb_(tb), virtual_(tb.clock.IsManual()) {}

MediaPlayer::~MediaPlayer() { Release(); }

void MediaPlayer::Release()
{
    if (music_) {
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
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
        if (SDL_RWops* rw = OpenMusicFile(*found)) music_ = Mix_LoadMUSType_RW(rw, MUS_MID, 1);
        if (!music_) RaiseError(err::InvalidCall, "无法播放音乐文件");
        duration_ = Mix_MusicDuration(music_);
        // The synthesiser reports no length: without one the show would start the song over at
        // every picture.
        if (!(duration_ > 0)) duration_ = MidiDurationSeconds(*found);
    } else {
        int rate = 0, channels = 0;
        Uint16 format = 0;
        if (!Mix_QuerySpec(&rate, &format, &channels) || format != AUDIO_S16SYS)
            RaiseError(err::InvalidCall, "无法打开音频设备");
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
    Mix_PlayMusic(music_, 1);
    if (position_ > 0) Mix_SetMusicPosition(position_);
}

void MediaPlayer::Stop()
{
    if (!music_ && !stream_) return;
    position_ = GetCurrentPosition();
    running_ = false;
    if (virtual_) return;
    if (stream_) Unhook(stream_.get());
    else Mix_HaltMusic();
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
        else Mix_SetMusicPosition(position_);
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
    if (!Mix_PlayingMusic()) return duration_;
    double p = Mix_GetMusicPosition(music_);
    // The synthesiser tells no position either: the time it has played.
    if (p < 0) p = position_ + double(tb_.NowTicks() - runStartTicks_) / 100000.0;
    return std::min(p, beforeEnd);
}

double MediaPlayer::GetStopTime() { return music_ || stream_ ? duration_ : 0; }

}  // namespace starsail
