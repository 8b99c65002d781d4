// Decodes one music file of any format FFmpeg reads (MP3, AAC/M4A, WMA, Ogg Vorbis, Opus, FLAC,
// WAV, tracker modules, …) into interleaved signed 16-bit PCM at the rate and channel count asked
// for. The show's media player and the video export both read music through it.
//
// MIDI files hold notes, not sound: FFmpeg does not render them. The media player recognises them
// by content (IsMidiFile) and plays them through SDL2_mixer's synthesiser instead; this class
// refuses them like any other file without decodable audio.
//
// Only the file itself is read: a name that looks like a URL or protocol is just a name, and a
// playlist or container that points at other files is not followed.
//
// FFmpeg lives in the module starsail-media.so (beside the program, else in the installed library
// folder), opened on the first Open: a program that decodes no music never maps it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace starsail {

class AudioDecoder {
public:
    // NameAndContent lets the extension help recognise the type; ContentOnly judges the bytes alone,
    // as for an extracted entry of a saver, which lies on disk without its name.
    enum class Probe { NameAndContent, ContentOnly };

    // nullptr and a reason in words when the file holds no playable audio.
    static std::unique_ptr<AudioDecoder> Open(const std::string& path, int rate, int channels, std::string* why,
                                              Probe probe = Probe::NameAndContent);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int Read(int16_t* out, int frames);  // frames written; 0 at the end
    double DurationSeconds() const;      // as the player reports it as stop time
    bool Seek(double seconds);           // the next Read starts there (clamped to the track)
    int Rate() const;
    int Channels() const;
    // The type as a saver's entry names it: "MP3", "WMA", "M4A", "OGG", "FLA", "WAV", …
    std::string TypeTag() const;

private:
    struct Impl;
    explicit AudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

// A standard MIDI file ("MThd") or a RIFF MIDI file ("RMID"), judged by its first bytes.
bool IsMidiFile(const std::string& path);

// A MIDI file's playing time from its events and tempo changes, to its last event; 0 when it
// cannot be read. The synthesiser itself tells no length.
double MidiDurationSeconds(const std::string& path);

}  // namespace starsail
