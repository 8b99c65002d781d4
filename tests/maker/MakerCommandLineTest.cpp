/*
 * Checks the maker's command line at two levels. The first test calls ParseMakerCommandLine
 * directly and compares the action, path and presence of an error text for a table of argument
 * lists. The second starts the built starsail-maker as a child process with the display variables
 * removed, then compares its exit code and its output.
 */
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include "MakerCommandLine.h"

using starsail::maker::MakerCommand;
using starsail::maker::ParseMakerCommandLine;

TEST(MakerCommandLine, OptionsPathsAndTheirErrors)
{
    // A bare "--" ends the options, so "--help" after it is a path to open.
    struct Case {
        std::vector<std::string> args;
        MakerCommand::Action action;
        std::string path;
    } cases[] = {
        {{}, MakerCommand::Open, ""},
        {{"Sea.scr"}, MakerCommand::Open, "Sea.scr"},
        {{"Sea.scr", "--help"}, MakerCommand::Help, ""},
        {{"-h"}, MakerCommand::Help, ""},
        {{"--version"}, MakerCommand::Version, ""},
        {{"--bogus"}, MakerCommand::Usage, ""},
        {{"a.scr", "b.scr"}, MakerCommand::Usage, ""},
        {{"--", "--help"}, MakerCommand::Open, "--help"},
        {{"--", "-odd.scr"}, MakerCommand::Open, "-odd.scr"},
    };
    for (const Case& c : cases) {
        const MakerCommand cmd = ParseMakerCommandLine(c.args);
        EXPECT_EQ(cmd.action, c.action) << ::testing::PrintToString(c.args);
        EXPECT_EQ(cmd.path, c.path) << ::testing::PrintToString(c.args);
        // The error text is filled exactly when the action is Usage.
        EXPECT_EQ(cmd.error.empty(), c.action != MakerCommand::Usage) << ::testing::PrintToString(c.args);
    }
}

// The built program: help and usage errors need no display, and without one it says so instead of
// aborting inside Qt.
TEST(MakerCommandLine, TheProgramAnswersWithoutADisplay)
{
    struct Case {
        QStringList args;
        int status;
        const char* inOutput;
    } cases[] = {
        {{"--help"}, 0, "Usage: starsail-maker"},
        {{"Sea.scr", "--nope"}, 2, "unknown option --nope"},
        {{}, 1, "no display"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the rest of the environment; with these gone it finds no display to
    // connect to.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("LANG", "C.UTF-8");
    // LANGUAGE, LC_ALL and LC_MESSAGES would take precedence over LANG and could translate the
    // texts compared below.
    env.remove("LANGUAGE");
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    for (const Case& c : cases) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(STARSAIL_BINARY_DIR "/starsail-maker", c.args);
        // Stops the test here, since a child that did not start or still runs has no meaningful
        // exit code.
        ASSERT_TRUE(p.waitForFinished(60000)) << c.args.join(' ').toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // An abort would count as CrashExit, which the exit code alone does not tell.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.status) << out.toStdString();
        EXPECT_TRUE(out.contains(c.inOutput)) << out.toStdString();
    }
}
