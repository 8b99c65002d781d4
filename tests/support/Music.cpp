/*
 * Produces audio input and measures sample loudness. Tones come from ffmpeg run as a child process
 * and land in a file, while the MIDI song is assembled in memory as raw bytes. The functions share
 * no state.
 */
#include "support/Music.h"

#include <cmath>
#include <cstdint>

#include <QProcess>
#include <QStringList>

namespace starsail::test {

bool EncodeTone(const std::string& path, double seconds, const std::vector<std::string>& encoder)
{
    QStringList args = {
        "-nostdin", "-v",    "error", "-y",
        "-f",       "lavfi", "-i",    QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
        "-ac",      "2"};
    // Placed after the input and before the path, these options apply to the output file.
    for (const std::string& a : encoder) args << QString::fromStdString(a);
    args << QString::fromStdString(path);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    // Also false when ffmpeg could not start. The second wait lets a killed process end before its
    // QProcess is destroyed.
    if (!ffmpeg.waitForFinished(60000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        return false;
    }
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

std::string MidiBytes()
{
    // The explicit lengths keep the embedded zero bytes. The delay 83 60 is 3 * 128 + 96 = 480
    // ticks, one beat.
    const std::string track = std::string("\x00\xC0\x00", 3)               // piano
                              + std::string("\x00\x90\x45\x64", 4)         // A4 on
                              + std::string("\x83\x60\x80\x45\x40", 5)     // after 480 ticks, off
                              + std::string("\x00\xFF\x2F\x00", 4);        // end of track
    std::string midi("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);  // one track, 480 ticks a beat
    midi += "MTrk";
    const auto n = uint32_t(track.size());
    // The chunk length is big-endian: 16 bytes of track give 00 00 00 10.
    midi += char(n >> 24);
    midi += char(n >> 16);
    midi += char(n >> 8);
    midi += char(n);
    return midi + track;
}

double Rms(const std::vector<int16_t>& samples)
{
    if (samples.empty()) return 0;
    double sum = 0;
    for (int16_t s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

}  // namespace starsail::test
