// Two real players of one user at once, each holding a picture for 99 seconds on the real clock:
// TERM ends one at once with its clean-up while the other plays on from its own directory; INT
// ends the other. Only bounded waits as hang guards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "package/Writer.h"
#include "platform/Files.h"
#include "platform/StopSignal.h"
#include "support/Fixtures.h"

extern char** environ;

namespace starsail {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t StartPlayer(const std::string& saver, const std::string& log)
{
    std::vector<std::string> args = {STARSAIL_BINARY_DIR "/starsail", "--screen", "64x48", saver, "/s"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 when the process has not ended within the guard (it is then killed).
int WaitForEnd(pid_t pid)
{
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// The extraction directories in dir that hold the music (entry 2), by their player's process.
std::map<pid_t, std::string> PlayerDirs(const std::string& dir)
{
    std::map<pid_t, std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("play-", 0) != 0 || !fs::exists(e.path() / "2")) continue;
        found[pid_t(std::stol(name.substr(5)))] = e.path().string();
    }
    return found;
}

TEST(StopSignalPlay, TermEndsAHeldShowAtOnceWithItsCleanUpAndLeavesTheOtherPlayerAlone)
{
    test::TempHome home("signal");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PackSpec pack;
    PackPicture picture;
    picture.file.bytes = test::PictureBytes(64, 48, qRgb(200, 30, 30));
    picture.file.tag = "JPG";
    pack.pictures.push_back(picture);
    pack.music.push_back(PackFile{"", test::WavBytes(1), "WAV"});
    pack.intervalSeconds = "99";
    pack.captionEvery = "";
    pack.styles[27] = true;
    const std::string saver = home.Path("Hold.scr");
    WriteSaverFile(pack, saver);
    const std::string log = home.Path("players.log");

    const pid_t first = StartPlayer(saver, log), second = StartPlayer(saver, log);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const std::string run = home.Path("run/starsail");
    std::map<pid_t, std::string> dirs;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         dirs.size() < 2 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
        dirs = PlayerDirs(run);
    }
    if (dirs.size() < 2) {
        ::kill(first, SIGKILL);
        ::kill(second, SIGKILL);
        WaitForEnd(first);
        WaitForEnd(second);
        FAIL() << "the players did not extract their music: " << ReadWholeFile(log);
    }
    ASSERT_TRUE(dirs.count(first) && dirs.count(second));
    // The first transition (the fade, 1.83 s of show time) starts after the extraction; past it the
    // show holds its picture for 99 s. Should a loaded machine still be fading then, TERM must end
    // the show at once all the same.
    std::this_thread::sleep_for(2500ms);

    const auto termSent = std::chrono::steady_clock::now();
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitForEnd(first), SignalExitStatus(SIGTERM)) << ReadWholeFile(log);
    // At once: seconds at most, where the hold would last 99.
    EXPECT_LT(std::chrono::steady_clock::now() - termSent, 10s) << "TERM waited for the hold";
    EXPECT_FALSE(fs::exists(dirs[first]));
    ASSERT_EQ(::kill(second, 0), 0) << "the other player went with it";
    EXPECT_EQ(ReadWholeFile(dirs[second] + "/2"), pack.music[0].bytes);

    ::kill(second, SIGINT);
    EXPECT_EQ(WaitForEnd(second), SignalExitStatus(SIGINT)) << ReadWholeFile(log);
    EXPECT_TRUE(fs::is_empty(run)) << "left in the temporary folder";
    EXPECT_TRUE(fs::is_empty(home.Path("data/starsail"))) << "left in the data folder";
}

}  // namespace
}  // namespace starsail
