// The show's music through a real audio device: SDL's disk driver writes what the device would
// play to a file, which is then measured.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MediaPlayer.h"
#include "platform/RunError.h"
#include "platform/TimeBase.h"
#include "support/Fixtures.h"
#include "support/Music.h"

namespace starsail {
namespace {

// The device of this test writes to a file; the other tests of the program keep the silent driver.
class DiskAudio {
public:
    explicit DiskAudio(const std::string& file)
    {
        CloseAudio();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        opened = OpenAudio();
    }
    ~DiskAudio()
    {
        CloseAudio();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    bool opened = false;
};

// Plays the track to its end as the show's loop sees it (current position = stop time), at most
// for the given time; returns the positions read on the way.
std::vector<double> PlayToTheEnd(MediaPlayer& player, double limitSeconds)
{
    std::vector<double> seen;
    player.PutCurrentPosition(0);
    player.Run();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (std::chrono::steady_clock::now() < until) {
        const double p = player.GetCurrentPosition();
        seen.push_back(p);
        if (p == player.GetStopTime()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return seen;
}

struct Heard {
    double seconds = 0;  // from the first to the last sound
    double rms = 0;
};

// What the device was given: 16-bit stereo at 44.1 kHz (the rate the player asks for).
Heard Measure(const std::string& raw)
{
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 300) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last) return {};
    std::vector<int16_t> sound(samples.begin() + ptrdiff_t(first), samples.begin() + ptrdiff_t(last + 1));
    return {double(sound.size()) / 2 / 44100, test::Rms(sound)};
}

TEST(MediaPlayer, ATrackSoundsForItsLengthThenReportsItsEnd)
{
    test::TempDir dir;
    const std::string song = dir.path + "5";  // as the extraction names a saver's track: no type
    ASSERT_TRUE(test::EncodeTone(song, 1.0, {"-c:a", "aac", "-f", "mp4"}));
    std::string raw;
    {
        DiskAudio audio(dir.path + "device.raw");
        ASSERT_TRUE(audio.opened);
        RealClock clock;
        TimeBase tb(clock);
        MediaPlayer player(tb);
        player.RenderFile(song);
        EXPECT_NEAR(player.GetStopTime(), 1.0, 0.1);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<double> seen = PlayToTheEnd(player, 30);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), player.GetStopTime()) << "the end is reported as exactly the stop time";
        EXPECT_GE(took, 0.9) << "the device takes the track at its pace";
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        for (size_t i = 0; i + 1 < seen.size(); ++i) ASSERT_LT(seen[i], player.GetStopTime());
        // Run at the end stays at the end, as the show's media graph does.
        player.Run();
        EXPECT_EQ(player.GetCurrentPosition(), player.GetStopTime());
    }
    raw = ReadWholeFile(dir.path + "device.raw");
    const Heard heard = Measure(raw);
    EXPECT_NEAR(heard.seconds, 1.0, 0.1);
    EXPECT_GT(heard.rms, 1000);
}

TEST(MediaPlayer, StopKeepsThePlaceAndRewindingPlaysTheTrackAgain)
{
    test::TempDir dir;
    const std::string song = dir.path + "song.ogg";
    ASSERT_TRUE(test::EncodeTone(song, 1.0, {"-c:a", "libvorbis"}));
    DiskAudio audio(dir.path + "device.raw");
    ASSERT_TRUE(audio.opened);
    RealClock clock;
    TimeBase tb(clock);
    MediaPlayer player(tb);
    player.RenderFile(song);
    player.Run();
    while (player.GetCurrentPosition() < 0.2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.Stop();
    const double kept = player.GetCurrentPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(player.GetCurrentPosition(), kept) << "a stopped track does not move";
    EXPECT_LT(kept, 0.6);
    const std::vector<double> again = PlayToTheEnd(player, 30);
    ASSERT_FALSE(again.empty());
    EXPECT_LT(again.front(), 0.2) << "from the start again";
    EXPECT_EQ(again.back(), player.GetStopTime());
}

TEST(MediaPlayer, MidiGoesToTheSynthesiserAndOtherFilesAreRefused)
{
    test::TempDir dir;
    WriteWholeFile(dir.path + "song.mid", test::MidiBytes());
    WriteWholeFile(dir.path + "notes.mp3", "not music");
    ManualClock clock;
    TimeBase tb(clock);
    MediaPlayer player(tb);
    player.RenderFile(dir.path + "song.mid");
    EXPECT_NEAR(player.GetStopTime(), 0.5, 1e-9) << "from the song's events: the synthesiser tells none";
    // On the manual clock the position follows show time.
    player.PutCurrentPosition(0);
    player.Run();
    tb.WaitTicks(10000);
    EXPECT_NEAR(player.GetCurrentPosition(), 0.1, 1e-3);
    struct Case {
        const char* name;
        int error;
    } cases[] = {{"notes.mp3", err::InvalidCall}, {"gone.mp3", err::FileNotFound}};
    for (const Case& c : cases) {
        try {
            player.RenderFile(dir.path + c.name);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const RunError& e) {
            EXPECT_EQ(e.Number(), c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace starsail
