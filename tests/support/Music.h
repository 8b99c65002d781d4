// Music files for the tests, made when a test runs: tones encoded by the ffmpeg program, and a
// small MIDI song written byte by byte.
#pragma once
#include <string>
#include <vector>

namespace starsail::test {

// A 440 Hz stereo tone of the given length written to path by ffmpeg with its encoder arguments
// (e.g. {"-c:a", "wmav2", "-f", "asf"}). False when ffmpeg failed.
bool EncodeTone(const std::string& path, double seconds, const std::vector<std::string>& encoder);

// A format-0 MIDI file that plays one note for about half a second.
std::string MidiBytes();

// Root mean square of 16-bit samples.
double Rms(const std::vector<int16_t>& samples);

}  // namespace starsail::test
