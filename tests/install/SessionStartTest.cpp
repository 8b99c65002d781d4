/*
 * Exercises what puts the idle program into a user's session and takes it out again: quoting the
 * command, writing the autostart entry, the unit with its wants link and the config, and removing
 * the start once no other saver remains. The tests that touch files work in a temporary home. The
 * last one also changes environment variables and the spawn hook, which belong to the whole
 * process, so it undoes that at its end.
 */
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "install/SessionStart.h"
#include "platform/Files.h"
#include "platform/Spawn.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SessionStart, ExecArgumentsAreQuoted)
{
    EXPECT_EQ(QuoteExecArgument("/usr/bin/starsail-idle"), "\"/usr/bin/starsail-idle\"");
    // The quote, dollar, backtick and backslash get a backslash before them, while the percent
    // sign is doubled, because % starts a field code in a desktop entry's Exec line.
    EXPECT_EQ(QuoteExecArgument("/home/a b/x\"y$z`w\\v%u"), "\"/home/a b/x\\\"y\\$z\\`w\\\\v%%u\"");
}

TEST(SessionStart, IdleStartWrittenAndRemoved)
{
    test::TempHome home("idlestart");
    const IdleStartFiles f = IdleStartPaths();
    EXPECT_EQ(f.autostart, home.Path("config/autostart/starsail-idle.desktop"));

    WriteIdleStart("/opt/star sail/starsail-idle", true);
    const std::string entry = Read(f.autostart);
    // The newlines in the searched text demand a whole line, with nothing after the closing quote.
    EXPECT_NE(entry.find("\nExec=\"/opt/star sail/starsail-idle\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nNotShowIn=MATE;\n"), std::string::npos);
    const std::string unit = Read(f.unit);
    EXPECT_NE(unit.find("\nExecStart=\"/opt/star sail/starsail-idle\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=graphical-session.target"), std::string::npos);
    // canonical follows links and throws for a path that does not exist, so this also proves that
    // both are there.
    EXPECT_EQ(std::filesystem::canonical(f.wants), std::filesystem::canonical(f.unit));
    EXPECT_NE(Read(f.config).find("\ntimeout=10m\n"), std::string::npos);

    // A time the user chose is kept; without MATE the entry runs everywhere.
    std::ofstream(f.config) << "timeout=3m\n";
    WriteIdleStart("/usr/bin/starsail-idle", false);
    EXPECT_EQ(Read(f.config), "timeout=3m\n");
    EXPECT_EQ(Read(f.autostart).find("NotShowIn"), std::string::npos);

    RemoveIdleStart();
    // symlink_status looks at the link itself; exists on the plain path would follow a dangling
    // wants link and report it as gone.
    for (const std::string& p : {f.autostart, f.unit, f.wants})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(p))) << p;
    EXPECT_EQ(Read(f.config), "timeout=3m\n");
}

TEST(SessionStart, OtherInstalledSavers)
{
    test::TempHome home("othersavers");
    const std::string dir = SystemDirectory();
    std::ofstream(dir + "Sea.Scr") << "x";
    std::ofstream(dir + "Sea.Set") << "x";
    // Its own .Set file beside it does not count as another saver.
    EXPECT_FALSE(OtherInstalledSaver(dir + "Sea.Scr"));
    std::ofstream(dir + "LAKE.SCR") << "x";
    EXPECT_TRUE(OtherInstalledSaver(dir + "Sea.Scr"));
    EXPECT_TRUE(OtherInstalledSaver(dir + "Gone.scr"));
}

// Without xscreensaver or MATE: starsail-idle's start is written and it is started for the session.
TEST(SessionStart, InstallStartsIdleProgram)
{
    test::TempHome home("startidle");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (std::string(STARSAIL_BINARY_DIR) + ":" + path).c_str(), 1);
    ::setenv("XDG_DATA_DIRS", home.Path("nodata").c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    // A later setenv may invalidate the pointer from getenv, so the text is copied first; display
    // then just tells whether the variable was set.
    const std::string savedDisplay = display ? display : "";
    ::setenv("DISPLAY", ":97", 1);
    std::vector<std::vector<std::string>> started;
    SetSpawnHook([&](const std::vector<std::string>& argv) { started.push_back(argv); });

    const std::string installed = SystemDirectory() + "Sea.Scr";
    std::ofstream(installed) << "x";
    const std::string message = StartShowOnThisDesktop("key");
    ASSERT_EQ(started.size(), 1u) << message;
    EXPECT_EQ(started[0], std::vector<std::string>{std::string(STARSAIL_BINARY_DIR) + "/starsail-idle"});
    EXPECT_NE(message.find("starsail-idle"), std::string::npos);
    EXPECT_NE(message.find(IdleStartPaths().config), std::string::npos) << message;
    EXPECT_NE(message.find("已在当前会话中启动"), std::string::npos) << message;
    EXPECT_TRUE(FileExists(IdleStartPaths().autostart));

    // Another saver left: the start stays; the last one gone: it goes.
    std::ofstream(SystemDirectory() + "Lake.Scr") << "x";
    // Sea.Scr stays on disk through both calls, but as the saver being stopped it does not count;
    // Lake.Scr decides.
    StopShowOnThisDesktop(installed, "key");
    EXPECT_TRUE(FileExists(IdleStartPaths().autostart));
    std::filesystem::remove(SystemDirectory() + "Lake.Scr");
    StopShowOnThisDesktop(installed, "key");
    EXPECT_FALSE(FileExists(IdleStartPaths().autostart));

    // The hook refers to the local vector started, so it has to go before the test returns.
    SetSpawnHook({});
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("XDG_DATA_DIRS");
    if (display) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace starsail
