// The audio output of starsail-audio.so: SDL2 and SDL2_mixer behind the plain-C table.
#include "platform/AudioOutputModule.h"

#include <unistd.h>
#include <cstdio>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

namespace {

// Returns 1 on success and 0 on failure. When the device cannot be opened, the audio subsystem is
// released again, so a failed call leaves nothing to close.
int Open()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    Mix_Init(MIX_INIT_MID);
    return 1;
}

void Close()
{
    // Detaching the feed first means the audio thread no longer calls it, or touches its user
    // pointer, during the teardown.
    Mix_HookMusic(nullptr, nullptr);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int Query(int* rate, int* channels)
{
    Uint16 format = 0;
    if (!Mix_QuerySpec(rate, &format, channels)) return 0;
    // Only signed 16-bit samples in native byte order count as usable; on another format rate and
    // channels are still filled in.
    return format == AUDIO_S16SYS ? 1 : 0;
}

void Hook(void (*feed)(void*, uint8_t*, int), void* user)
{
    if (feed) Mix_HaltMusic();
    // A null feed gives the music channel back to the mixer's own player, which PlayMusic needs.
    Mix_HookMusic(feed, user);
}

// Takes ownership of fd on every path: close, then fclose once the stream owns it, then the RWops,
// which the loader frees even on failure.
void* LoadMidi(int fd)
{
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_TRUE);
    if (!rw) {
        std::fclose(f);
        return nullptr;
    }
    return Mix_LoadMUSType_RW(rw, MUS_MID, 1);
}

void FreeMusic(void* music) { Mix_FreeMusic(static_cast<Mix_Music*>(music)); }
double MusicDuration(void* music) { return Mix_MusicDuration(static_cast<Mix_Music*>(music)); }
int PlayMusic(void* music) { return Mix_PlayMusic(static_cast<Mix_Music*>(music), 1) == 0 ? 1 : 0; }
void HaltMusic() { Mix_HaltMusic(); }
void SetMusicPosition(double seconds) { Mix_SetMusicPosition(seconds); }
int MusicPlaying() { return Mix_PlayingMusic(); }
double MusicPosition(void* music) { return Mix_GetMusicPosition(static_cast<Mix_Music*>(music)); }
void ThreadCleanup() { SDL_TLSCleanup(); }

constexpr starsail::AudioOutputTable kTable = {
    starsail::kAudioOutputModuleVersion,
    Open,
    Close,
    Query,
    Hook,
    LoadMidi,
    FreeMusic,
    MusicDuration,
    PlayMusic,
    HaltMusic,
    SetMusicPosition,
    MusicPlaying,
    MusicPosition,
    ThreadCleanup,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const starsail::AudioOutputTable* starsail_audio_output_module(
    int version)
{
    return version == starsail::kAudioOutputModuleVersion ? &kTable : nullptr;
}
