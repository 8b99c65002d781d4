// Our entry in the xscreensaver daemon's preferences: added, selected, updated and removed while
// the rest of the user's file stays byte for byte. The data files were written by the daemon's own
// settings tool (xscreensaver-settings 6.06); the second holds our entry selected, re-wrapped by it.
#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/XScreenSaverPrefs.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

std::string Data(const std::string& name)
{
    std::ifstream in(std::string(STARSAIL_SOURCE_DIR) + "/tests/platform/data/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    EXPECT_FALSE(ss.str().empty()) << name;
    return ss.str();
}

std::string Value(const std::string& text, const std::string& key)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("(^|\n)" + key + ":[ \t]*([^ \t\n]*)"))) return "<none>";
    return m[2];
}

const std::string kSea = "starsail --root /home/me/.local/share/starsail/Sea.Scr";
const std::string kDaemonsSea = "starsail --root /home/ssdemo/.local/share/starsail/Sea.Scr";

const std::string kHandWritten =
    "# my settings, do not lose this comment\n"
    "timeout:\t0:05:00\n"
    "mode:\t\tone\n"
    "selected:\t3   # trailing words stay\n"
    "\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "  \"My Clock\"  xclock -update 1 \\n\\\n"
    "\t\t\t\tattraction --root -mode balls\t\t    \\n\\\n"
    "-\t\t\t\tnoseguy --root\t\t\t\t    \\n\\\n"
    "\t\t\t\tqix --root\t\t\t\t    \\n\\\n"
    "\n"
    "\n"
    "pointerHysteresis:  10\n";

// The daemon's app-defaults form: "*programs:" and a last entry without a continuation.
const std::string kAppDefaults =
    "! comment\n"
    "*mode:\t\t\trandom\n"
    "*programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\t\t\t\tattraction --root\t\t\t    \\n\n"
    "\n"
    "*pointerHysteresis: 10\n";

TEST(XssPrefs, SelectingAddsOneEntryAndRemovingGivesBackTheFileByteForByte)
{
    struct Case {
        const char* what;
        std::string text;
        std::string index;  // of the new entry
        bool roundTrip;     // removing it gives back the very same file
    };
    const Case cases[] = {
        {"comments, settings and a long list", kHandWritten, "6", true},
        {"written by the daemon's settings tool", Data("xscreensaver-by-settings.txt"), "249", true},
        {"started from the app-defaults", NewXssPrefs(kAppDefaults), "3", true},
        {"no app-defaults either", NewXssPrefs(""), "0", true},
        {"last entry without a separator", "mode: random\nselected: -1\nprograms: maze --root \\n\\\n  qix --root\n",
         "2", true},
        {"no programs line", "timeout: 0:01:00\n", "0", false},
        {"empty programs value", "mode: random\nselected: -1\nprograms:\n\nfade: True\n", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XssSelection before;
        const std::string added = SelectXssEntry(c.text, "星帆 – Sea", kSea, &before);
        EXPECT_TRUE(HasXssEntry(added, kSea));
        EXPECT_EQ(Value(added, "mode"), "one");
        EXPECT_EQ(Value(added, "selected"), c.index);
        // Selecting again changes nothing and adds no second entry.
        EXPECT_EQ(SelectXssEntry(added, "星帆 – Sea", kSea), added);
        const std::string removed = RemoveXssEntry(added, kSea, before);
        EXPECT_FALSE(HasXssEntry(removed, kSea));
        if (c.roundTrip) {
            EXPECT_EQ(removed, c.text);
        }
    }
}

TEST(XssPrefs, TheSelectionItReplacedIsTheEntrysCommand)
{
    XssSelection before;
    SelectXssEntry(kHandWritten, "星帆 – Sea", kSea, &before);
    EXPECT_EQ(before.mode, "one");
    EXPECT_EQ(before.command, "attraction --root -mode balls");  // entry 3, the disabled one counted
    SelectXssEntry(Data("xscreensaver-by-settings.txt"), "星帆 – Sea", kSea, &before);
    EXPECT_EQ(before.mode, "random");
    EXPECT_EQ(before.command, "");
}

TEST(XssPrefs, AnEntryAlreadyThereIsUpdatedInPlace)
{
    // The daemon re-wrapped our entry over two lines: it is still found, and reselecting it is no change.
    const std::string daemons = Data("xscreensaver-by-settings-with-entry.txt");
    EXPECT_TRUE(HasXssEntry(daemons, kDaemonsSea));
    EXPECT_EQ(Value(daemons, "selected"), "249");
    EXPECT_EQ(SelectXssEntry(daemons, "星帆 – Sea", kDaemonsSea), daemons);

    // A disabled entry with an old name becomes ours, at the same place.
    const std::string old = "mode: random\nselected: -1\nprograms: \\\n  maze --root \\n\\\n- \"Old\" " + kSea +
                            " \\n\\\n  qix --root \\n\\\n\n";
    const std::string updated = SelectXssEntry(old, "星帆 – Sea", kSea);
    EXPECT_EQ(updated, "mode: one\nselected: 1\nprograms: \\\n  maze --root \\n\\\n\"星帆 – Sea\"  " + kSea +
                           " \\n\\\n  qix --root \\n\\\n\n");
}

TEST(XssPrefs, RemovingTheSelectedEntryGoesBackToThePreviousSelection)
{
    // Ours is entry 1 and selected; the entries after it move up by one.
    const std::string text = "mode:\t\tone\nselected:\t1\nprograms: \\\n  maze --root \\n\\\n  \"星帆 – Sea\" " + kSea +
                             " \\n\\\n  qix --root \\n\\\n  xclock \\n\\\n\n";
    struct Case {
        const char* what;
        XssSelection previous;
        std::string mode, selected;
    };
    const Case cases[] = {
        {"previous entry after ours", {"one", "xclock"}, "one", "2"},
        {"previous entry before ours", {"one", "maze --root"}, "one", "0"},
        {"previous entry gone", {"one", "pyro --root"}, "random", "-1"},
        {"previous was blanking only", {"blank", ""}, "blank", "-1"},
        {"nothing known", {"", ""}, "random", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = RemoveXssEntry(text, kSea, c.previous);
        EXPECT_EQ(Value(out, "mode"), c.mode);
        EXPECT_EQ(Value(out, "selected"), c.selected);
        EXPECT_EQ(out.find("星帆"), std::string::npos);
    }
    // Not selected: another selection keeps pointing at the same entry.
    std::string other = text;
    other.replace(other.find("selected:\t1"), 11, "selected:\t3");
    const std::string out = RemoveXssEntry(other, kSea, {"one", "maze --root"});
    EXPECT_EQ(Value(out, "mode"), "one");
    EXPECT_EQ(Value(out, "selected"), "2");
    // The daemon's own file with our entry selected: its lines go, the list is as it was before.
    const std::string daemons =
        RemoveXssEntry(Data("xscreensaver-by-settings-with-entry.txt"), kDaemonsSea, {"random", ""});
    EXPECT_EQ(Value(daemons, "mode"), "random");
    EXPECT_EQ(Value(daemons, "selected"), "-1");
    EXPECT_EQ(daemons.find("starsail"), std::string::npos);
    EXPECT_NE(daemons.find("- GL: \t\t\t\tsquirtorus --root\t\t\t    \\n\\\n\n\npointerHysteresis"), std::string::npos);
}

TEST(XssPrefs, TheCommandKeepsEveryArgumentOneWord)
{
    struct Case {
        std::string player, saver, command;
    };
    const Case cases[] = {
        {"starsail", "/home/me/.local/share/starsail/Sea.Scr",
         "starsail --root /home/me/.local/share/starsail/Sea.Scr"},
        {"starsail", "/home/me/.local/share/starsail/海景.Scr",
         "starsail --root /home/me/.local/share/starsail/海景.Scr"},
        {"starsail", "/home/me/My Sea's $(x);.Scr", "starsail --root file:///home/me/My%20Sea%27s%20%24%28x%29%3B.Scr"},
        {"starsail", "/home/me/100%.Scr", "starsail --root file:///home/me/100%25.Scr"},
        {"/opt/star sail/starsail", "/a/b.Scr", "file:///opt/star%20sail/starsail --root /a/b.Scr"},
    };
    for (const Case& c : cases) EXPECT_EQ(XssSaverCommand(c.player, c.saver), c.command);
    EXPECT_EQ(XssEntryName("a\"b\\c\nd"), "星帆 – a'b_c_d");
}

TEST(XssPrefsFile, CreatedFromTheDefaultsOnlyWhereTheDaemonIsAndNeverOverAnUnreadableFile)
{
    test::TempDir dir;
    const std::string prefs = dir.path + "xscreensaver", defaults = dir.path + "XScreenSaver";
    std::ofstream(defaults) << kAppDefaults;

    // No daemon and no file: nothing is written.
    EXPECT_EQ(RegisterXssSaver(prefs, defaults, false, "星帆 – Sea", kSea, nullptr).outcome, XssOutcome::NoDaemon);
    EXPECT_FALSE(std::filesystem::exists(prefs));

    XssSelection before;
    EXPECT_EQ(RegisterXssSaver(prefs, defaults, true, "星帆 – Sea", kSea, &before).outcome, XssOutcome::Updated);
    std::ifstream in(prefs);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), SelectXssEntry(NewXssPrefs(kAppDefaults), "星帆 – Sea", kSea));
    EXPECT_NE(written.str().find("superquadrics --root"), std::string::npos);
    EXPECT_EQ(UnregisterXssSaver(prefs, kSea, before).outcome, XssOutcome::Updated);
    EXPECT_EQ(UnregisterXssSaver(prefs, kSea, before).outcome, XssOutcome::Unchanged);

    // A prefs path that cannot be read as a file is left alone.
    std::filesystem::remove(prefs);
    std::filesystem::create_directory(prefs);
    EXPECT_EQ(RegisterXssSaver(prefs, defaults, true, "星帆 – Sea", kSea, nullptr).outcome, XssOutcome::Unreadable);
    EXPECT_EQ(UnregisterXssSaver(prefs, kSea, before).outcome, XssOutcome::Unreadable);
    EXPECT_TRUE(std::filesystem::is_directory(prefs));
}

TEST(XssPrefs, AValueEndingInsideAContinuationStillEndsBeforeTheLinesAdded)
{
    // Each file ends its programs value in a way the daemon reads differently from a plain line:
    // the entry added and the selection must still stand apart, read as the daemon reads them.
    const char* cases[] = {
        "mode: random\nprograms: \\\n  maze --root \\n\\",                   // "\n\" and then the end of the file
        "mode: random\nprograms: \\\n  maze --root \\n\\\n",                 // a continuation onto nothing
        "mode: random\nprograms:  maze --root \\",                           // a bare backslash at the end
        "mode: random\nprograms: \\\n  maze --root \\n\\ \n  qix --root\n",  // a blank after the backslash
        "programs: \\\n  maze --root \\n\\\\\nselected: 0\n",                // "\\" before a newline continues too
        "programs:\tmaze --root\t\\n\\\n\n",                                 // the usual last entry
        "mode: random\nprograms:\t \\\t\n",                                  // an escaped tab as the only entry
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string selected = SelectXssEntry(text, "星帆 – Sea", kSea);
        EXPECT_TRUE(XssSelects(selected, kSea)) << selected;
        EXPECT_TRUE(XssKeepsOthers(text, selected, kSea)) << selected;
        const std::string removed = RemoveXssEntry(selected, kSea, {"random", ""});
        EXPECT_TRUE(XssLacks(removed, kSea)) << removed;
        EXPECT_EQ(ReadXssAsDaemon(removed).commands, ReadXssAsDaemon(text).commands) << removed;
    }
}

TEST(XssPrefs, TheDaemonsReadingJoinsOnlyLinesThatEndInABackslash)
{
    const XssReading r = ReadXssAsDaemon(
        "mode: one\nselected: 1\nprograms: \\\n  \"A\" a --x \\n\\\n- GL: b \\n\\ \n  c\nselected: 2\n");
    // "c" stands on a line of its own; what is left after the last separator is read as an entry.
    EXPECT_EQ(r.commands, (std::vector<std::string>{"a --x", "b", "\\"}));
    EXPECT_EQ(r.mode, "one");
    EXPECT_EQ(r.selected, 2);  // the last one given
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(XssPrefsFile, KeepsTheModeAndTheLinkAndRefusesWhatIsNoPlainWritableFile)
{
    test::TempDir dir;
    const std::string prefs = dir.path + "xscreensaver", target = dir.path + "dotfiles/xscreensaver";
    std::filesystem::create_directories(dir.path + "dotfiles");

    // A private file stays private, and a dotfile manager's link stays a link to the edited file.
    std::ofstream(target) << kHandWritten;
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink("dotfiles/xscreensaver", prefs);
    XssSelection before;
    EXPECT_EQ(RegisterXssSaver(prefs, "", true, "星帆 – Sea", kSea, &before).outcome, XssOutcome::Updated);
    EXPECT_TRUE(std::filesystem::is_symlink(prefs));
    EXPECT_TRUE(XssSelects(Slurp(target), kSea));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(UnregisterXssSaver(prefs, kSea, before).outcome, XssOutcome::Updated);
    EXPECT_EQ(Slurp(target), kHandWritten);

    // A read-only file is refused with a message, and left as it was.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    XssResult r = RegisterXssSaver(prefs, "", true, "星帆 – Sea", kSea, nullptr);
    EXPECT_EQ(r.outcome, XssOutcome::WriteFailed);
    EXPECT_NE(r.detail.find("只读"), std::string::npos) << r.detail;
    EXPECT_EQ(Slurp(target), kHandWritten);

    // A FIFO in its place is refused at once instead of waiting for a writer.
    std::filesystem::remove(prefs);
    ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0);
    r = RegisterXssSaver(prefs, "", true, "星帆 – Sea", kSea, nullptr);
    EXPECT_EQ(r.outcome, XssOutcome::Unreadable);
    EXPECT_NE(r.detail.find("不是普通文件"), std::string::npos) << r.detail;
    EXPECT_EQ(UnregisterXssSaver(prefs, kSea, {}).outcome, XssOutcome::Unreadable);
}

TEST(XssPrefsFile, AnEditTheDaemonWouldReadOtherwiseIsNotWritten)
{
    test::TempDir dir;
    const std::string prefs = dir.path + "xscreensaver";
    const char* cases[] = {
        // "selected:" given twice: the edit changes the first, the daemon reads the last.
        "mode: random\nselected: -1\nprograms: maze --root \\n\nselected: 0\n",
        // "programs:" split over a continuation: a list added after it would hide the user's.
        "mode: random\np\\\nrograms: maze --root \\n\n",
    };
    for (const std::string text : cases) {
        SCOPED_TRACE(text);
        std::ofstream(prefs) << text;
        const XssResult r = RegisterXssSaver(prefs, "", true, "星帆 – Sea", kSea, nullptr);
        EXPECT_EQ(r.outcome, XssOutcome::WriteFailed);
        EXPECT_NE(r.detail.find(prefs), std::string::npos) << r.detail;
        EXPECT_EQ(Slurp(prefs), text);
    }
}

}  // namespace
}  // namespace starsail
