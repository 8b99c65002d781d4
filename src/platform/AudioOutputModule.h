// The plain-C table between MediaPlayer and the module that holds SDL2 and SDL2_mixer
// (MediaModule.h): the one audio device, the music hook that plays our decoded PCM, and MIDI
// through the mixer's synthesiser.
#pragma once
#include <cstddef>
#include <cstdint>

namespace starsail {

constexpr int kAudioOutputModuleVersion = 1;
constexpr const char* kAudioOutputModuleEntry = "starsail_audio_output_module";

struct AudioOutputTable {
    int version;
    // Opens the device as the environment chooses it (44.1 kHz stereo asked for): 1 when open.
    int (*open)(void);
    void (*close)(void);
    // The device's rate and channels; 1 when open with signed 16-bit samples in host order.
    int (*query)(int* rate, int* channels);
    // The device reads `feed` in place of the mixer's music; nullptr stops it. `feed` gets the
    // buffer cleared to silence.
    void (*hook)(void (*feed)(void* user, uint8_t* out, int bytes), void* user);
    // A MIDI song from an open regular file, which it takes over (closed also on failure); nullptr
    // when the synthesiser cannot read it.
    void* (*load_midi)(int fd);
    void (*free_music)(void* music);
    double (*music_duration)(void* music);  // below 0 when unknown
    int (*play_music)(void* music);         // once, from the start
    void (*halt_music)(void);
    void (*set_music_position)(double seconds);
    int (*music_playing)(void);
    double (*music_position)(void* music);  // below 0 when unknown
    // Frees the sound library's state for the calling thread, before a thread it did not start ends.
    void (*thread_cleanup)(void);
};

using AudioOutputModuleEntry = const AudioOutputTable* (*)(int version);

}  // namespace starsail
