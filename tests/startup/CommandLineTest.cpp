// The command line: our options anywhere and "--" ending them, the saver's switch dispatched as
// Windows would, window ids in decimal and hexadecimal, and what the built player does with a
// misplaced --help, an unknown option and files that are not (complete) savers.
#include <sys/resource.h>
#include <csignal>

#include <fstream>

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>

#include "package/Writer.h"
#include "platform/Files.h"
#include "startup/CommandLine.h"
#include "startup/SaverMain.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, OptionsAnywhereAndTheSaversSwitchAsWindowsPassesIt)
{
    // Expected results for one argument list. The first five fields are given in every row, while
    // help, info and seconds fall back to their defaults. A `handle` of 0 means that no usable
    // window id was found: "/P1234" and "/p 1234" give 1234, but "/p:1234", "0x", "-5" and a
    // hexadecimal number too long for 64 bits give 0.
    struct Case {
        std::vector<std::string> args;
        std::string saver, commandLine;
        SaverMode mode;
        uint64_t handle;
        bool help = false, info = false;
        double seconds = 0;
    } cases[] = {
        {{"Sea.scr"}, "Sea.scr", "", SaverMode::Settings, 0},
        {{"Sea.scr", "/s"}, "Sea.scr", "/s", SaverMode::Play, 0},
        {{"--seconds", "5", "Sea.scr", "/s"}, "Sea.scr", "/s", SaverMode::Play, 0, false, false, 5},
        {{"Sea.scr", "/s", "--seconds", "5"}, "Sea.scr", "/s", SaverMode::Play, 0, false, false, 5},
        {{"Sea.scr", "/s", "--seconds=2.5"}, "Sea.scr", "/s", SaverMode::Play, 0, false, false, 2.5},
        {{"Sea.scr", "--info"}, "Sea.scr", "", SaverMode::Settings, 0, false, true},
        {{"Sea.scr", "--help"}, "Sea.scr", "", SaverMode::Settings, 0, true},
        {{"Sea.scr", "/s", "-h"}, "Sea.scr", "/s", SaverMode::Play, 0, true},
        {{"Sea.scr", "/c:1234"}, "Sea.scr", "/c:1234", SaverMode::Settings, 0},
        {{"Sea.scr", "/x"}, "Sea.scr", "/x", SaverMode::Play, 0},
        {{"Sea.scr", "-s"}, "Sea.scr", "-s", SaverMode::Play, 0},  // any other switch plays
        {{"Sea.scr", "/u"}, "Sea.scr", "/u", SaverMode::Uninstall, 0},
        {{"Sea.scr", "/p", "1234"}, "Sea.scr", "/p 1234", SaverMode::Preview, 1234},
        {{"Sea.scr", "/P1234"}, "Sea.scr", "/P1234", SaverMode::Preview, 1234},
        {{"Sea.scr", "/p:1234"}, "Sea.scr", "/p:1234", SaverMode::Preview, 0},
        {{"Sea.scr", "/p", "0x400001"}, "Sea.scr", "/p 0x400001", SaverMode::Preview, 0x400001},
        {{"Sea.scr", "/P0X3a00007"}, "Sea.scr", "/P0X3a00007", SaverMode::Preview, 0x3a00007},
        {{"Sea.scr", "/p", "0x"}, "Sea.scr", "/p 0x", SaverMode::Preview, 0},
        {{"Sea.scr", "/p", "0x1ffffffffffffffff"}, "Sea.scr", "/p 0x1ffffffffffffffff", SaverMode::Preview, 0},
        {{"Sea.scr", "/a", "0x10", "--seconds", "1"}, "Sea.scr", "/a 0x10", SaverMode::Password, 16, false, false, 1},
        {{"Sea.scr", "/p", "-5"}, "Sea.scr", "/p -5", SaverMode::Preview, 0},
        {{"--", "--odd.scr", "/s", "--info"}, "--odd.scr", "/s --info", SaverMode::Play, 0},
        {{"Sea.exe"}, "Sea.exe", "", SaverMode::Play, 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const ParsedCommandLine p = ParseCommandLine(c.args);
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.saver, c.saver);
        EXPECT_EQ(p.commandLine, c.commandLine);
        EXPECT_EQ(p.help, c.help);
        EXPECT_EQ(p.info, c.info);
        EXPECT_EQ(p.seconds, c.seconds);
        StartupValues st;
        // The extension matters when there is no switch: Sea.scr alone opens the settings, while
        // Sea.exe alone plays.
        st.OwnPath = "/s/" + p.saver;
        st.CommandLine = p.commandLine;
        // The parser's output is fed on as the player's start values, so the row checks parsing
        // and dispatch together.
        EXPECT_EQ(DispatchTarget(st), c.mode) << ModeName(DispatchTarget(st));
        // Called for every row, whatever its mode, so switches without a number have to give 0 as
        // well.
        EXPECT_EQ(HandleFromCommandLine(p.commandLine), c.handle);
    }
}

TEST(CommandLine, TheDaemonsFormsOnlyEverPlay)
{
    const ParsedCommandLine hack = ParseCommandLine({"Sea.scr", "/c", "--window-id", "0x400001"});
    EXPECT_EQ(hack.error, "");
    EXPECT_TRUE(hack.hack);
    EXPECT_EQ(hack.hostWindow, 0x400001u);
    EXPECT_EQ(hack.saver, "Sea.scr");
    // The "/c" that was passed is replaced: with a host window given, the command line becomes
    // "/s".
    EXPECT_EQ(hack.commandLine, "/s");
    const ParsedCommandLine current = ParseCommandLine({"--current", "/c"});
    EXPECT_EQ(current.error, "");
    EXPECT_TRUE(current.current);
    // --current stands in for the saver's name, so the missing file is no error, and here "/c" is
    // kept as it was given.
    EXPECT_EQ(current.saver, "");
    EXPECT_EQ(current.commandLine, "/c");
    // A file URL becomes a plain path with its percent escapes decoded as UTF-8: %E6%B5%B7 is 海
    // and %20 a blank.
    EXPECT_EQ(ParseCommandLine({"file:///home/u/%E6%B5%B7%20Sea.scr", "/s"}).saver, "/home/u/海 Sea.scr");
}

TEST(CommandLine, UsageErrors)
{
    // Unknown options before and after the saver, a missing or unreadable value, a screen size
    // without a height, a value on an option that takes none, no saver at all, and window ids that
    // are zero or negative.
    const std::vector<std::string> cases[] = {
        {"--bogus", "Sea.scr", "/s"},
        {"Sea.scr", "/s", "--bogus"},
        {"Sea.scr", "--seconds"},
        {"Sea.scr", "--seconds", "soon"},
        {"Sea.scr", "--screen", "1024"},
        {"Sea.scr", "--info=yes"},
        {},
        {"--seconds", "5"},
        {"--window-id", "0", "Sea.scr"},
        {"Sea.scr", "--window-id", "-1"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        // Any message will do. The wording is checked below, on the built player.
        EXPECT_NE(ParseCommandLine(args).error, "") << shown;
    }
}

using Outcome = test::ProgramRun;

// fileLimit > 0: the player runs with files limited to that many bytes, as a shell's ulimit -f
// leaves it (SIGXFSZ as the system sets it).
Outcome Player(const QStringList& args, const char* lang = "C", rlim_t fileLimit = 0)
{
    // The player runs as a separate process, so the tests see what a user would: exit status,
    // output and error text. `lang` selects the language of the messages, English for "C".
    std::vector<std::string> words;
    for (const QString& a : args) words.push_back(a.toStdString());
    return test::RunProgram(STARSAIL_BINARY_DIR "/starsail", words, lang, fileLimit, 60000);
}

// Gives each test its own home folder and a small complete saver in it: one picture, half a second
// of sound and two caption lines. Tests that need a damaged saver make a copy under another name.
class PlayerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, because the path of the saver lies inside this home.
        home_ = std::make_unique<test::TempHome>("cli");
        PackPicture picture;
        picture.file.bytes = test::PictureBytes(32, 24, qRgb(1, 2, 3));
        picture.file.tag = "JPG";
        pack_.pictures.push_back(picture);
        pack_.music.push_back(PackFile{"", test::WavBytes(0.5), "WAV"});
        pack_.captionLines = {"一", "二"};
        saver_ = home_->Path("Sea.scr");
        WriteSaverFile(pack_, saver_);
    }
    QString Saver() const { return QString::fromStdString(saver_); }
    std::unique_ptr<test::TempHome> home_;
    PackSpec pack_;
    std::string saver_;
};

TEST_F(PlayerRun, HelpAfterTheSaverAndUnknownOptionsNeverStartAShow)
{
    Outcome help = Player({Saver(), "/s", "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 tests for a prefix: the usage text must be the very first output.
    EXPECT_EQ(help.out.rfind("Usage: starsail", 0), 0u) << help.out;
    Outcome zh = Player({Saver(), "--help"}, "zh_CN.UTF-8");
    EXPECT_EQ(zh.status, 0);
    EXPECT_EQ(zh.out.rfind("用法: starsail", 0), 0u) << zh.out;

    // Ten minutes, so a show started in spite of the bad option would not pass for a quick exit.
    // Errors go to the error stream with status 2, while requested help goes to standard output
    // with status 0.
    Outcome unknown = Player({Saver(), "/s", "--bogus", "--seconds", "600"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--bogus"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("Usage: starsail"), std::string::npos) << unknown.err;
    Outcome zhUnknown = Player({"--bogus", Saver()}, "zh_CN.UTF-8");
    EXPECT_EQ(zhUnknown.status, 2);
    EXPECT_NE(zhUnknown.err.find("未知选项 --bogus"), std::string::npos) << zhUnknown.err;
    // Looked at before the last run of this test, which really plays and could leave something
    // there.
    const std::string run = home_->Path("run/starsail");
    EXPECT_TRUE(!fs::exists(run) || fs::is_empty(run)) << "a show was started";

    // Shows that the same saver does play once the options are right, so the refusals above are
    // not due to the file.
    Outcome played = Player({Saver(), "/s", "--virtual-time", "--seconds", "2", "--screen", "32x24"});
    EXPECT_EQ(played.status, 0) << played.err;
}

// A file size limit fails the write with a message naming the entry; it never kills the player.
TEST_F(PlayerRun, AnExportBeyondTheFileSizeLimitNamesTheEntry)
{
    const std::string out = home_->Path("out");
    // 4000 bytes are enough for the picture but not for the sound. The message counts the entry
    // among the music files, as number 1, while the exported file is numbered across the package,
    // where the picture comes first: hence 2.WAV.
    Outcome r = Player({Saver(), "--export", QString::fromStdString(out)}, "zh_CN.UTF-8", 4000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("无法写入第 1 个音乐文件（" + out + "/2.WAV）"), std::string::npos) << r.err;
}

TEST_F(PlayerRun, FilesThatAreNoSaverOrAreCutOffAreNamedBeforeAnythingElse)
{
    const std::string text = home_->Path("notes.scr"), empty = home_->Path("empty.scr"), cut = home_->Path("cut.scr");
    WriteWholeFile(text, "just some words\n");
    WriteWholeFile(empty, "");
    const std::string whole = ReadWholeFile(saver_);
    // Drops the last 100 bytes. The start is intact, so the file is still recognised as a saver,
    // and the message can state both the length found and the length expected.
    WriteWholeFile(cut, whole.substr(0, whole.size() - 100));
    for (const std::string& file : {text, empty}) {
        Outcome r = Player({QString::fromStdString(file), "/s"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("starsail: " + file + " is not a saver file: it holds no show package.\n"),
                  std::string::npos)
            << r.err;
    }
    // "/c" here, --info below and "/s" above: the file is checked before the mode is acted on, so
    // the status is 2 in each case.
    Outcome r = Player({QString::fromStdString(cut), "/c"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("starsail: " + cut + " is incomplete: it is cut off at byte " +
                         std::to_string(whole.size() - 100) + " of " + std::to_string(whole.size()) + ".\n"),
              std::string::npos)
        << r.err;
    Outcome zh = Player({QString::fromStdString(cut), "--info"}, "zh_CN.UTF-8");
    EXPECT_EQ(zh.status, 2);
    EXPECT_NE(zh.err.find("不完整"), std::string::npos) << zh.err;
}

// Only installing needs the data folder on disk: where it cannot be made, the other modes still run.
TEST_F(PlayerRun, ADataFolderThatCannotBeMadeStopsOnlyTheInstall)
{
    // A regular file in the place of a parent folder makes creating anything below it fail even
    // for root, which a read-only folder would not.
    const std::string blocker = home_->Path("blocker");
    std::ofstream(blocker) << "a file where the data folder's parent should be";
    setenv("XDG_DATA_HOME", (blocker + "/data").c_str(), 1);
    Outcome info = Player({"--info", Saver()});
    Outcome played = Player({Saver(), "/s", "--virtual-time", "--seconds", "2", "--screen", "32x24"});
    // Set back as soon as both runs are done and before the checks, so the blocked path does not
    // carry over into later tests.
    setenv("XDG_DATA_HOME", home_->Path("data").c_str(), 1);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\"BaseName\""), std::string::npos) << info.out;
    EXPECT_EQ(played.status, 0) << played.err;
}

}  // namespace
}  // namespace starsail
