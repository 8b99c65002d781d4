// The media player of the show: opens a music file by name, runs, stops, rewinds, and reports the
// current and end positions in seconds (equal once a track has ended). FFmpeg decodes every format
// it knows (AudioDecoder) on a thread of its own into SDL2_mixer's music hook; MIDI files go to
// SDL2_mixer's synthesiser. Both use the one audio device that OpenAudio opens; on a machine
// without a sound device it runs on SDL's silent driver. On the manual clock the position follows
// show time instead, so a virtual show and its music stay in step. The sound library lives in the
// module starsail-audio.so (MediaModule.h), mapped by the first OpenAudio.
#pragma once
#include <memory>
#include <string>

#include "platform/TimeBase.h"

namespace starsail {

class MediaPlayer {
public:
    explicit MediaPlayer(TimeBase& tb);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    void RenderFile(const std::string& path);  // error 53 when missing, 5 when it cannot be played
    void Run();
    void Stop();
    void PutCurrentPosition(double seconds);
    double GetCurrentPosition();
    double GetStopTime();

    struct Stream;  // a decoded track feeding the audio device

private:
    void Release();

    TimeBase& tb_;
    void* music_ = nullptr;           // MIDI
    std::unique_ptr<Stream> stream_;  // everything else
    double duration_ = 0;
    bool running_ = false;
    bool virtual_ = false;
    double position_ = 0;        // where Run starts from
    int64_t runStartTicks_ = 0;  // virtual clock: when Run was called
};

// Opens the audio device once per process (falls back to the silent driver). False when no audio at all.
bool OpenAudio();
void CloseAudio();
// Whether the synthesiser reads this MIDI file (OpenAudio first; false without audio).
bool MidiLoads(const std::string& path);
// Frees the sound library's state of the calling thread, before a thread it did not start ends.
void ReleaseAudioThreadState();

}  // namespace starsail
