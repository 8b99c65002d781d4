#include "platform/MediaPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail {

namespace {
int gAudioState = 0;  // 0 not tried, 1 open, -1 unavailable

// The type the sound library would guess from the name; the contents decide for anything else.
Mix_MusicType TypeFromName(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return MUS_NONE;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (ext == "WAV") return MUS_WAV;
    if (ext == "MID" || ext == "MIDI" || ext == "KAR") return MUS_MID;
    if (ext == "OGG") return MUS_OGG;
    if (ext == "OPUS") return MUS_OPUS;
    if (ext == "FLAC") return MUS_FLAC;
    if (ext == "MP3" || ext == "MPG" || ext == "MPEG" || ext == "MAD") return MUS_MP3;
    return MUS_NONE;
}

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
    if (ok) Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC | MIX_INIT_MID);
    gAudioState = ok ? 1 : -1;
    return ok;
}

void CloseAudio()
{
    if (gAudioState > 0) {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    gAudioState = 0;
}

MediaPlayer::MediaPlayer(TimeBase& tb) : tb_(tb), virtual_(tb.clock.IsManual()) {}

MediaPlayer::~MediaPlayer()
{
    if (music_) {
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
    }
}

void MediaPlayer::RenderFile(const std::string& path)
{
    auto found = FindNoCase(path);
    if (!found) RaiseError(err::FileNotFound, "音乐文件未找到");
    if (music_) {
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
    running_ = false;
    if (!OpenAudio()) RaiseError(err::InvalidCall, "无法打开音频设备");
    if (SDL_RWops* rw = OpenMusicFile(*found)) music_ = Mix_LoadMUSType_RW(rw, TypeFromName(*found), 1);
    if (!music_) RaiseError(err::InvalidCall, "无法播放音乐文件");
    duration_ = Mix_MusicDuration(music_);
    if (!(duration_ > 0)) duration_ = 0;
    position_ = 0;
}

void MediaPlayer::Run()
{
    if (!music_ || running_) return;
    running_ = true;
    if (virtual_) {
        runStartTicks_ = tb_.NowTicks();
        return;
    }
    Mix_PlayMusic(music_, 1);
    if (position_ > 0) Mix_SetMusicPosition(position_);
}

void MediaPlayer::Stop()
{
    if (!music_) return;
    position_ = GetCurrentPosition();
    running_ = false;
    if (!virtual_) Mix_HaltMusic();
}

void MediaPlayer::PutCurrentPosition(double seconds)
{
    position_ = std::clamp(seconds, 0.0, duration_);
    if (running_) {
        if (virtual_) runStartTicks_ = tb_.NowTicks();
        else Mix_SetMusicPosition(position_);
    }
}

double MediaPlayer::GetCurrentPosition()
{
    if (!music_) return 0;
    if (!running_) return position_;
    if (virtual_) return std::min(duration_, position_ + double(tb_.NowTicks() - runStartTicks_) / 100000.0);
    // A finished track reports exactly its end, which is how the show loop notices it.
    if (!Mix_PlayingMusic()) return duration_;
    double p = Mix_GetMusicPosition(music_);
    return p < 0 ? position_ : std::min(p, duration_);
}

double MediaPlayer::GetStopTime() { return music_ ? duration_ : 0; }

}  // namespace starsail
