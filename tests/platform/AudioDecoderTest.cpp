// Music of every kind a phone or a Windows machine records, decoded to PCM; and what is refused.
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/AudioDecoder.h"
#include "platform/Files.h"
#include "support/Fixtures.h"
#include "support/Music.h"

namespace starsail {
namespace {

namespace fs = std::filesystem;

// Everything the decoder gives, as interleaved samples.
std::vector<int16_t> ReadAll(AudioDecoder& d)
{
    std::vector<int16_t> all, chunk(size_t(1000) * size_t(d.Channels()));
    while (int n = d.Read(chunk.data(), 1000)) all.insert(all.end(), chunk.begin(), chunk.begin() + n * d.Channels());
    return all;
}

struct Format {
    const char* name;  // the file's name: its extension is what a user's file would have
    std::vector<std::string> encoder;
    const char* tag;
};

const Format kFormats[] = {
    {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, "MP3"},
    {"tone.m4a", {"-c:a", "aac", "-b:a", "64k"}, "M4A"},
    {"tone.aac", {"-c:a", "aac", "-f", "adts"}, "AAC"},  // no length in a header: counted from the packets
    {"tone.wma", {"-c:a", "wmav2", "-b:a", "64k"}, "WMA"},
    {"tone.ogg", {"-c:a", "libvorbis"}, "OGG"},
    {"tone.opus", {"-c:a", "libopus"}, "OPU"},
    {"tone.flac", {}, "FLA"},
    {"tone.wav", {}, "WAV"},
    {"Track 05", {"-c:a", "wmav2", "-f", "asf"}, "WMA"},  // a Windows saver's entry, without a name
};

TEST(AudioDecoder, EveryFormatOpensWithItsLengthAndDecodesSound)
{
    test::TempDir dir;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.path + f.name;
        ASSERT_TRUE(test::EncodeTone(path, 1.0, f.encoder));
        for (auto probe : {AudioDecoder::Probe::NameAndContent, AudioDecoder::Probe::ContentOnly}) {
            std::string why;
            auto d = AudioDecoder::Open(path, 44100, 2, &why, probe);
            ASSERT_TRUE(d) << why;
            EXPECT_EQ(d->TypeTag(), f.tag);
            // Encoders pad a little (AAC and Opus most): within a tenth of a second.
            EXPECT_NEAR(d->DurationSeconds(), 1.0, 0.1);
            const std::vector<int16_t> pcm = ReadAll(*d);
            EXPECT_NEAR(double(pcm.size()) / 2 / 44100, 1.0, 0.1);
            // ffmpeg's tone has an RMS of about 2000 where it sounds; silence has 0.
            EXPECT_GT(test::Rms(pcm), 1000);
            EXPECT_EQ(d->Read(std::vector<int16_t>(200).data(), 100), 0) << "the end stays the end";
        }
    }
}

TEST(AudioDecoder, ConvertsToTheAskedRateAndChannelsAndSeeks)
{
    test::TempDir dir;
    const std::string path = dir.path + "tone.ogg";
    ASSERT_TRUE(test::EncodeTone(path, 2.0, {"-c:a", "libvorbis"}));
    std::string why;
    auto d = AudioDecoder::Open(path, 22050, 1, &why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->Rate(), 22050);
    EXPECT_EQ(d->Channels(), 1);
    EXPECT_NEAR(double(ReadAll(*d).size()) / 22050, 2.0, 0.05);
    struct Case {
        double to, left;
    } cases[] = {{1.5, 0.5}, {0, 2.0}, {0.25, 1.75}, {99, 0}, {-3, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_TRUE(d->Seek(c.to));
        EXPECT_NEAR(double(ReadAll(*d).size()) / 22050, c.left, 0.05);
    }
}

TEST(AudioDecoder, RefusesWhatHoldsNoPlayableSoundAndSaysWhy)
{
    test::TempDir dir;
    ASSERT_TRUE(test::EncodeTone(dir.path + "song.m4a", 1.0, {"-c:a", "aac"}));
    ASSERT_TRUE(test::EncodeTone(dir.path + "song.wav", 0.5, {}));
    const std::string m4a = ReadWholeFile(dir.path + "song.m4a");
    std::string noise(20000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = char((x = x * 1103515245 + 12345) >> 24);
    WriteWholeFile(dir.path + "notes.mp3", "Just some words, not a song at all.\n");
    WriteWholeFile(dir.path + "noise.mp3", noise);
    WriteWholeFile(dir.path + "cut.m4a", m4a.substr(0, m4a.size() / 3));  // the index is at the end: lost
    WriteWholeFile(dir.path + "empty.ogg", "");
    WriteWholeFile(dir.path + "photo.jpg", test::PictureBytes(16, 16, 0x336699));
    WriteWholeFile(dir.path + "song.mid", test::MidiBytes());
    // A playlist or a reference would make the decoder open other files: not followed.
    WriteWholeFile(dir.path + "list.m3u8", "#EXTM3U\n#EXTINF:1,\nsong.wav\n");
    WriteWholeFile(dir.path + "list.ffconcat", "ffconcat version 1.0\nfile song.wav\n");
    ASSERT_EQ(::mkfifo((dir.path + "pipe.mp3").c_str(), 0600), 0);  // would block a plain open
    fs::create_directory(dir.path + "folder.mp3");
    for (const char* name : {"notes.mp3", "noise.mp3", "cut.m4a", "empty.ogg", "photo.jpg", "song.mid", "list.m3u8",
                             "list.ffconcat", "pipe.mp3", "folder.mp3", "missing.mp3"}) {
        SCOPED_TRACE(name);
        std::string why;
        EXPECT_FALSE(AudioDecoder::Open(dir.path + name, 44100, 2, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(AudioDecoder, TellsMidiFilesByTheirContent)
{
    test::TempDir dir;
    const std::string rmid = "RIFF" + std::string("\x20\x00\x00\x00", 4) + "RMID" + "data";
    struct Case {
        const char* name;
        std::string bytes;
        bool midi;
    } cases[] = {
        {"song.mid", test::MidiBytes(), true},    {"entry12", test::MidiBytes(), true}, {"song.rmi", rmid, true},
        {"song.wav", test::WavBytes(0.1), false}, {"song.midi", "MTh", false},
    };
    for (const Case& c : cases) {
        WriteWholeFile(dir.path + c.name, c.bytes);
        EXPECT_EQ(IsMidiFile(dir.path + c.name), c.midi) << c.name;
    }
}

TEST(AudioDecoder, AMidiSongLastsToItsLastEventAtItsTempo)
{
    test::TempDir dir;
    // One track of 480 ticks a beat: a note of one beat, then at 60 beats a minute (a tempo
    // change) two more beats, then an end 480 ticks later given with running status.
    const std::string track = std::string("\x00\x90\x45\x64", 4) + std::string("\x83\x60\x80\x45\x40", 5) +
                              std::string("\x00\xFF\x51\x03\x0F\x42\x40", 7) + std::string("\x87\x40\x90\x45\x64", 5) +
                              std::string("\x83\x60\x45\x00", 4) + std::string("\x00\xFF\x2F\x00", 4);
    std::string tempo("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk", 18);
    tempo += std::string({'\0', '\0', '\0', char(track.size())}) + track;
    const std::string riff =
        "RIFF" + std::string("\x00\x01\x00\x00", 4) + "RMIDdata" + std::string(4, '\0') + test::MidiBytes();
    struct Case {
        const char* name;
        std::string bytes;
        double seconds;
    } cases[] = {
        {"song.mid", test::MidiBytes(), 0.5},
        {"tempo.mid", tempo, 0.5 + 3.0},
        {"song.rmi", riff, 0.5},
        {"cut.mid", test::MidiBytes().substr(0, 30), 0},  // cut inside the note: up to what is there
        {"head.mid", "MThd", 0},
    };
    for (const Case& c : cases) {
        WriteWholeFile(dir.path + c.name, c.bytes);
        EXPECT_NEAR(MidiDurationSeconds(dir.path + c.name), c.seconds, 1e-9) << c.name;
    }
}

}  // namespace
}  // namespace starsail
