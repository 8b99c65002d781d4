// Installation and uninstallation in a temporary home: the installed copy, the uninstall entries,
// the replace and decline paths, the uninstaller and its argument vector, and the install dialog.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include "config/FrmSet.h"
#include "install/CurrentSaver.h"
#include "install/Install.h"
#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/RunError.h"
#include "platform/Spawn.h"
#include "platform/UninstallRegistry.h"
#include "platform/XScreenSaverPrefs.h"
#include "startup/FrmInfo.h"
#include "startup/SaverMain.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

// Drives installing, uninstalling and the install dialog against a throwaway home, with message
// boxes and program starts replaced by recorders. In the fixture tests, Prepare writes a saver
// from pack and loads it into ctx; the tests then act on that ctx and compare the folders, the
// uninstall list, gBoxes and started. The box recorder is a plain function, so its state sits in
// globals that SetUp resets. Tests that run several rounds in one body must clear or restore
// shared state between rounds themselves. The last two tests need no fixture and check which
// player command the daemon is given.
struct Box {
    std::string text, title;
};
std::vector<Box> gBoxes;
// Given to every box until a test changes it, whether the box asks or only informs. No is the
// default, so a test that wants a replacement or an uninstall to go ahead must set Yes.
BoxAnswer gAnswer = BoxAnswer::No;
// Returns at once, so no test waits for a click. Questions and plain notes land in the same list,
// which lets a test check by the count that no further box appeared.
BoxAnswer Record(const std::string& text, const std::string& title)
{
    gBoxes.push_back({text, title});
    return gAnswer;
}

// The entry spells the extension in capitals, while the installed file is Sea.Scr.
const std::string kSeaKey = std::string(kUninstallKeyPrefix) + "Sea.SCR";

// Cut from the launcher at run time, so the expected script follows any change to the stub.
std::string OurUninstaller() { return LinuxStub().substr(size_t(kUninstallerOffset), size_t(kUninstallerSize)); }

// Gives the bare names, without subfolders or dot files. Capitals sort before small letters, so
// "Sea.set" comes ahead of "sea.scr" in an expected list.
std::vector<std::string> Listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::System, QDir::Name))
        names.push_back(n.toStdString());
    return names;
}

// gtest builds a new fixture for each test, so pack, ctx and started begin fresh; the responder,
// the spawn hook and the two globals outlive it and are handled in SetUp and TearDown.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<test::TempHome>("install");
        root = home->Root().string() + "/";
        gBoxes.clear();
        gAnswer = BoxAnswer::No;
        SetBoxResponder(Record);
        // Records the argument vector instead of starting anything. The hook captures this, so it
        // must be gone before the fixture is destroyed.
        SetSpawnHook([this](const std::vector<std::string>& argv) { started.push_back(argv); });
        QDir().mkpath(QString::fromStdString(root + "dl"));
        // One picture is enough of a show to install. Its bytes are no real JPEG, so a test that
        // has to decode a picture needs other content.
        pack.pictures.push_back({{"", "jpeg bytes", "JPG"}, "", "0", "0"});
    }
    void TearDown() override
    {
        SetBoxResponder(nullptr);
        // A hook left in place would write into the started list of a destroyed fixture.
        SetSpawnHook(nullptr);
    }

    // The saver lies in dl/ (a download), or installed in the system folder.
    void Prepare(const std::string& name, const std::string& commandLine, bool installed = false)
    {
        // The file must exist before ReadShowPackage reads the show through ctx. With installed
        // set, Sea.scr goes to root + "data/starsail/Sea.scr", the folder that ctx.start.SystemDir
        // names. Calling Prepare again in the same test writes the file anew and reloads ctx.
        saver = (installed ? root + "data/starsail/" : root + "dl/") + name;
        QDir().mkpath(QString::fromStdString(DirectoryOf(saver)));
        WriteSaverFile(pack, saver);
        PrepareStartup(ctx, saver, commandLine);
        ReadShowPackage(ctx);
    }

    std::unique_ptr<test::TempHome> home;
    std::string root, saver;
    PackSpec pack;
    SaverContext ctx{true};
    // One argument vector for each start; empty means that no program was asked for.
    std::vector<std::vector<std::string>> started;
};

TEST_F(InstallTest, InstallCopiesTheSaverAndAddsTheUninstallEntry)
{
    Prepare("Sea.exe", "");
    const std::string sys = ctx.start.SystemDir;
    EXPECT_EQ(sys, root + "data/starsail/");
    EXPECT_EQ(InstallSaver(ctx), 0);

    EXPECT_EQ(Listing(sys), std::vector<std::string>{"Sea.Scr"});
    // The two can be equal only because this saver already carries our launcher. For a saver with
    // another launcher the head differs, as TheInstalledCopyRunsOurLauncherAndReadsTheSame checks.
    EXPECT_EQ(ReadWholeFile(sys + "Sea.Scr"), ReadWholeFile(saver));
    struct stat st {};
    ASSERT_EQ(::stat((sys + "Sea.Scr").c_str(), &st), 0);
    // The installed saver is run directly as a program, so its owner needs the execute bit.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    EXPECT_EQ(UninstallRegistryPath(), root + "config/starsail/uninstall.ini");
    EXPECT_EQ(RegistryValue(kSeaKey, "DisplayName"), "Sea.SCR");
    EXPECT_EQ(RegistryValue(kSeaKey, "UninstallString"), sys + "Sea.SCR /U");
    // Registry keys compare without regard to case.
    EXPECT_EQ(RegistryValue(std::string(kUninstallKeyPrefix) + "SEA.scr", "displayname"), "Sea.SCR");
    // No question, only the note that says where the saver went.
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].text.find(sys + "Sea.Scr"), std::string::npos);
    EXPECT_EQ(ctx.settings.StyleCodes.Count(), 1);  // released
}

TEST_F(InstallTest, InstallMakesItTheDaemonsSaverAndUninstallGivesTheOldOneBack)
{
    const std::string prefs = root + ".xscreensaver";
    // Each program ends in a literal \n followed by a backslash that continues the line. The
    // selected number counts from 0, so 1 means qix here.
    const std::string mine =
        "# mine\nmode:\t\tone\nselected:\t1\nprograms: \\\n  maze --root \\n\\\n  qix --root \\n\\\n\n";
    WriteWholeFile(prefs, mine);
    Prepare("Sea.exe", "");
    EXPECT_EQ(InstallSaver(ctx), 0);
    const std::string installed = ctx.start.SystemDir + "Sea.Scr";
    EXPECT_EQ(CurrentSaver(), installed);
    const std::string command = PlayerForDaemon() + " --root " + installed;
    // The new entry is third in the list, hence selected goes from 1 to 2. Everything else, the
    // user's own comment line included, must come through byte for byte.
    const std::string selected =
        "# mine\nmode:\t\tone\nselected:\t2\nprograms: \\\n  maze --root \\n\\\n  qix --root \\n\\\n"
        "\t      \"星帆 – Sea\"  " +
        command + "\t\t\t    \\n\\\n\n";
    EXPECT_EQ(ReadWholeFile(prefs), selected);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].text.find("已设为 xscreensaver 的当前屏幕保护：星帆 – Sea"), std::string::npos);

    // Installing it again changes nothing and keeps what was selected before it.
    gAnswer = BoxAnswer::Yes;
    // Were the second install to note its own entry as the earlier choice, the uninstall below
    // could not go back to qix.
    EXPECT_EQ(InstallSaver(ctx), 0);
    EXPECT_EQ(ReadWholeFile(prefs), selected);

    PrepareStartup(ctx, installed, "/u");
    EXPECT_EQ(UninstallSaver(ctx), UninstallOutcome::End);
    // The whole file is compared, so both the added program line and the changed number must be
    // undone.
    EXPECT_EQ(ReadWholeFile(prefs), mine);
    EXPECT_EQ(CurrentSaver(), std::nullopt);
}

TEST_F(InstallTest, WithoutXScreenSaverTheInstallSaysHowToRunTheSaver)
{
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder dl holds nothing but the saver, so no xscreensaver can be found on PATH.
    setenv("PATH", (root + "dl").c_str(), 1);
    Prepare("Sea.exe", "");
    EXPECT_EQ(InstallSaver(ctx), 0);
    // Put back before the first ASSERT, which could leave the test early and pass the narrowed
    // PATH on to the tests after it.
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(FileExists(root + ".xscreensaver"));
    // The saver is still recorded as the current one, though no preferences file is created for
    // it.
    EXPECT_EQ(CurrentSaver(), ctx.start.SystemDir + "Sea.Scr");
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_NE(gBoxes[0].text.find("xsecurelock：XSECURELOCK_SAVER="), std::string::npos) << gBoxes[0].text;
    EXPECT_NE(gBoxes[0].text.find("starsail --root " + ctx.start.SystemDir + "Sea.Scr"), std::string::npos);
}

TEST_F(InstallTest, ReplacingAnInstalledSaverAsksAndRemovesEveryOldSpellingAndItsSettings)
{
    Prepare("Sea.exe", "");
    const std::string sys = ctx.start.SystemDir;
    // File names here differ by case, so several spellings of one saver can lie side by side.
    // Replacing only an exact match would leave a stale SEA.SCR next to the new Sea.Scr.
    WriteWholeFile(sys + "SEA.SCR", "old saver");
    WriteWholeFile(sys + "Sea.scr", "older saver");
    WriteWholeFile(sys + "Sea.Set", "old settings");
    WriteWholeFile(sys + "Other.scr", "another saver");

    gAnswer = BoxAnswer::Yes;
    EXPECT_EQ(InstallSaver(ctx), 0);
    // At least one rather than exactly one: only the first box, the question, matters here.
    ASSERT_GE(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].title, "注意");
    EXPECT_EQ(gBoxes[0].text, "屏幕保护 Sea 已经存在！\r要替换吗？");
    EXPECT_EQ(Listing(sys), (std::vector<std::string>{"Other.scr", "Sea.Scr"}));
    EXPECT_EQ(ReadWholeFile(sys + "Sea.Scr"), ReadWholeFile(saver));
    EXPECT_TRUE(RegistryKeyExists(kSeaKey));
}

TEST_F(InstallTest, DecliningTheReplacementChangesNothing)
{
    Prepare("Sea.exe", "");
    const std::string sys = ctx.start.SystemDir;
    WriteWholeFile(sys + "sea.scr", "old saver");
    WriteWholeFile(sys + "Sea.set", "old settings");
    gAnswer = BoxAnswer::No;
    // Declining counts as a normal end, so the status is 0 and not the 1 of a failed copy. The
    // single box is the question; no note about an installed saver may follow.
    EXPECT_EQ(InstallSaver(ctx), 0);
    EXPECT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(Listing(sys), (std::vector<std::string>{"Sea.set", "sea.scr"}));
    EXPECT_EQ(ReadWholeFile(sys + "sea.scr"), "old saver");
    EXPECT_FALSE(FileExists(UninstallRegistryPath()));
}

TEST_F(InstallTest, AFailedCopyIsReportedAndLeavesNoHalfSaver)
{
    Prepare("Sea.exe", "");
    const std::string sys = ctx.start.SystemDir;
    // Changed only after Prepare has read the show, so the install gets as far as the copy and
    // fails there because its source does not exist.
    ctx.start.OwnPath = root + "dl/gone.exe";
    EXPECT_EQ(InstallSaver(ctx), 1);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].title, "错误");
    EXPECT_TRUE(Listing(sys).empty());
    EXPECT_FALSE(RegistryKeyExists(kSeaKey));
}

TEST_F(InstallTest, UninstallRemovesSettingsAndEntryAndStartsTheUninstallerOnTheSaver)
{
    Prepare("Sea.scr", "/c", true);
    const std::string sys = ctx.start.SystemDir;
    AddUninstallEntry(sys, "Sea.SCR");
    AddUninstallEntry(sys, "Other.SCR");
    WriteWholeFile(sys + "SEA.SET", "settings");
    // Started under another spelling of its name: the uninstaller gets the file's real name.
    PrepareStartup(ctx, sys + "SEA.SCR", "/c");

    gAnswer = BoxAnswer::Yes;
    EXPECT_EQ(UninstallSaver(ctx), UninstallOutcome::End);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].title, "注意");
    // The question uses the spelling the saver was started under, SEA, while the uninstaller below
    // is given the name on disk, Sea.scr.
    EXPECT_EQ(gBoxes[0].text, "你决定要卸载SEA屏幕保护吗？");
    EXPECT_FALSE(FileExists(sys + "Sea.set"));
    EXPECT_FALSE(RegistryKeyExists(kSeaKey));
    EXPECT_TRUE(RegistryKeyExists(std::string(kUninstallKeyPrefix) + "Other.SCR"));

    const std::string uninstaller = ctx.start.WorkDir + "UnQLM.exe";
    EXPECT_EQ(ReadWholeFile(uninstaller), OurUninstaller());
    ASSERT_EQ(started.size(), 1u);
    // The script is handed to the shell by path, and the saver travels as an argument of its own
    // rather than as part of a command line.
    EXPECT_EQ(started[0], (std::vector<std::string>{"/bin/sh", uninstaller, sys + "Sea.scr"}));
    EXPECT_TRUE(FileExists(saver));  // the saver itself goes only once the player has ended
    EXPECT_EQ(ctx.settings.StyleCodes.Count(), 1);
}

// A saver outside the system folder may be the user's only copy of the show: uninstalling it
// removes the installed namesake, its settings and the entry, and keeps the file.
TEST_F(InstallTest, UninstallingASaverElsewhereKeepsItAndRemovesItsInstalledNamesake)
{
    for (bool namesake : {true, false}) {
        SCOPED_TRACE(namesake ? "installed namesake" : "never installed");
        Prepare("Sea.scr", "/u");
        const std::string sys = ctx.start.SystemDir;
        if (namesake) {
            WriteWholeFile(sys + "SEA.scr", "installed copy");
            WriteWholeFile(sys + "Sea.set", "its settings");
        }
        WriteWholeFile(sys + "Other.scr", "another saver");
        // Added in both rounds, so an entry without an installed file behind it must go as well.
        AddUninstallEntry(sys, "Sea.SCR");
        WriteWholeFile(root + "dl/Sea.Set", "settings");
        // SetUp runs once for both rounds, so the boxes of the first would spoil the count of the
        // second.
        gBoxes.clear();
        started.clear();
        gAnswer = BoxAnswer::Yes;
        const std::string original = ReadWholeFile(saver);
        EXPECT_EQ(UninstallSaver(ctx), UninstallOutcome::End);

        EXPECT_EQ(ReadWholeFile(saver), original);
        EXPECT_EQ(Listing(root + "dl"), std::vector<std::string>{"Sea.scr"});
        EXPECT_EQ(Listing(sys), std::vector<std::string>{"Other.scr"});
        EXPECT_FALSE(RegistryKeyExists(kSeaKey));
        // The file that was started stays, so there is nothing to delete after the player ends and
        // no uninstaller is needed.
        EXPECT_TRUE(started.empty());
        ASSERT_EQ(gBoxes.size(), 2u);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix;
        // the lines after it vary with the round.
        EXPECT_EQ(gBoxes[0].text.rfind("你决定要卸载Sea屏幕保护吗？\r", 0), 0u) << gBoxes[0].text;
        EXPECT_NE(gBoxes[0].text.find("这个文件本身会保留：\r" + saver), std::string::npos);
        // The question may mention the installed copy only when there is one: the path must be
        // found in the first round and missing in the second.
        EXPECT_EQ(gBoxes[0].text.find(sys + "SEA.scr") != std::string::npos, namesake);
        EXPECT_EQ(gBoxes[1].text, "屏幕保护 Sea 已经卸载。\r这个文件仍然保留在：\r" + saver);
    }
}

// The installed copy starts with our launcher whatever launcher the saver brought: a Windows
// program, or a crafted script that would otherwise run as the user.
TEST_F(InstallTest, TheInstalledCopyRunsOurLauncherAndReadsTheSame)
{
    // Has the full length of a player stub, so the package data behind it begins where it would
    // behind our own. MZ is the mark that opens a Windows program.
    std::string windows(size_t(kPlayerStubSize), '\x90');
    windows.replace(0, 2, "MZ");
    std::string crafted = LinuxStub();
    const std::string evil = "#!/bin/sh\ntouch \"$HOME/pwned\"\nexit 0\n";
    // Overwrites as many bytes as it inserts, so the length and everything behind the script stay
    // as they were.
    crafted.replace(0, evil.size(), evil);
    for (const std::string* stub : {&windows, &crafted}) {
        SCOPED_TRACE(stub == &windows ? "windows" : "crafted");
        pack.stub = *stub;
        pack.fontName = "黑体";
        Prepare("Sea.exe", "");
        // Copied now because InstallSaver releases the show in ctx, which would leave nothing to
        // compare with.
        const SaverSettings before = ctx.settings;
        EXPECT_EQ(InstallSaver(ctx), 0);
        const std::string installed = ctx.start.SystemDir + "Sea.Scr";
        const std::string bytes = ReadWholeFile(installed), original = ReadWholeFile(saver);
        ASSERT_EQ(bytes.size(), original.size());
        // Only the part before kUninstallerOffset is exchanged. The rest stays the saver's own,
        // and the equal length keeps the offsets stored in the package valid.
        EXPECT_EQ(bytes.substr(0, size_t(kUninstallerOffset)), LinuxStub().substr(0, size_t(kUninstallerOffset)));
        EXPECT_EQ(bytes.substr(size_t(kUninstallerOffset)), original.substr(size_t(kUninstallerOffset)));

        // A separate context, so that what is compared was read from the installed file and is not
        // left over from ctx.
        SaverContext copy(true);
        PrepareStartup(copy, installed, "/s");
        ASSERT_FALSE(ReadShowPackage(copy).has_value());
        EXPECT_EQ(copy.settings.FontName, "黑体");
        EXPECT_EQ(copy.settings.Entries.items, before.Entries.items);
        EXPECT_EQ(copy.settings.EntryOffsets.items, before.EntryOffsets.items);
        EXPECT_EQ(copy.settings.PayloadStart, before.PayloadStart);
        EXPECT_EQ(copy.settings.StyleCodes.items, before.StyleCodes.items);

        // Run it as a user would, with a stand-in player: only our launcher runs.
        const int status = test::ResultInChild([&] {
            // The launcher takes its player from STARSAIL, and /bin/true ends with 0. A status of
            // 99 would mean that execl itself failed, since it returns only then.
            setenv("STARSAIL", "/bin/true", 1);
            execl(installed.c_str(), installed.c_str(), "/s", static_cast<char*>(nullptr));
            return 99;
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(FileExists(root + "pwned"));
        // Otherwise the second round would find Sea.Scr in place and ask about replacing it, and
        // the answer is still No.
        QFile::remove(QString::fromStdString(installed));
    }
}

TEST_F(InstallTest, DecliningTheUninstallChangesNothing)
{
    // Saying no under /c leads back to the settings dialog, so the show must stay loaded. Under /u
    // there is nothing to go back to, so the show is released and the program ends.
    struct Case {
        const char* commandLine;
        UninstallOutcome outcome;
        bool released;
    } cases[] = {{"/c", UninstallOutcome::Stay, false},
                 {"/u", UninstallOutcome::End, true},
                 {"/U 1", UninstallOutcome::End, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Prepare("Sea.scr", c.commandLine);
        AddUninstallEntry(ctx.start.SystemDir, "Sea.SCR");
        WriteWholeFile(root + "dl/Sea.Set", "settings");
        gAnswer = BoxAnswer::No;
        EXPECT_EQ(UninstallSaver(ctx), c.outcome);
        EXPECT_TRUE(FileExists(root + "dl/Sea.Set"));
        EXPECT_TRUE(RegistryKeyExists(kSeaKey));
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(ctx.settings.StyleCodes.Count() == 1, c.released);
    }
}

TEST_F(InstallTest, SlashUUninstallsWithoutShowingTheDialog)
{
    Prepare("Sea.scr", "/u", true);
    AddUninstallEntry(ctx.start.SystemDir, "Sea.SCR");
    gAnswer = BoxAnswer::Yes;
    // Must return by itself: the uninstall is decided before a dialog is shown, and no one is here
    // to close one.
    EXPECT_EQ(RunFrmSet(ctx, true), 0);
    EXPECT_FALSE(RegistryKeyExists(kSeaKey));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][2], saver);
}

TEST_F(InstallTest, TheUninstallerIsAlwaysOurScriptNeverTheSaversBytes)
{
    std::string windows(size_t(kPlayerStubSize), '\0');
    windows.replace(0, 2, "MZ");
    std::string hostile = LinuxStub();
    const std::string evil = "#!/bin/sh\n# starsail-uninstaller\ntouch \"$HOME/pwned\"\n";
    hostile.replace(size_t(kUninstallerOffset), evil.size(), evil);
    // Makes sure the altered block passes for an uninstaller, so the comparison below cannot
    // succeed merely because the block was turned down as foreign.
    ASSERT_TRUE(IsOurUninstaller(hostile.substr(size_t(kUninstallerOffset), size_t(kUninstallerSize))));
    for (const std::string* stub : {&windows, &hostile}) {
        pack.stub = *stub;
        Prepare("Sea.scr", "/c");
        const std::string path = WriteUninstaller(ctx);
        EXPECT_EQ(path, ctx.start.WorkDir + "UnQLM.exe");
        EXPECT_EQ(ReadWholeFile(path), OurUninstaller());
    }
}

TEST_F(InstallTest, TheUninstallerDeletesTheSaverOnceThePlayerHasEnded)
{
    // This test needs the real start, so the recorder from SetUp is taken out.
    SetSpawnHook(nullptr);
    Prepare("Sea.scr", "/c");
    const std::string script = WriteUninstaller(ctx);
    // A name a shell would split or run: it must arrive as one argument.
    const std::string target = root + "dl/my 'saver'; touch x $(id).scr";
    WriteWholeFile(target, "saver");
    // The target's name contains x as a separate word. If the name were split at its blanks,
    // deleting the pieces would take this file too.
    WriteWholeFile(root + "dl/x", "keep");

    pid_t player = ::fork();
    ASSERT_GE(player, 0);
    if (player == 0) {
        // The player: starts the uninstaller and ends.
        try {
            // The child must leave through _exit on either path. An exception that escaped would
            // let it carry on as a second copy of the test program.
            SpawnProgram({"/bin/sh", script, target});
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(player, &status, 0), player);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The script is the child's child and cannot be waited for from here, so its effects are
    // polled: 200 rounds of 50 ms, ten seconds at most.
    for (int i = 0; i < 200 && (FileExists(target) || FileExists(script)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(Listing(root + "dl"), (std::vector<std::string>{"Sea.scr", "x"}));
    EXPECT_FALSE(FileExists(script)) << "the uninstaller stays in the temporary folder";
}

// Other savers' entries live in the same file: one that cannot be read is never written over.
TEST_F(InstallTest, AnUnreadableUninstallListIsNeverReplaced)
{
    Prepare("Sea.exe", "");
    const std::string ini = UninstallRegistryPath();
    AddUninstallEntry("/dir/", "Other.SCR");
    const std::string entries = ReadWholeFile(ini);
    struct Case {
        const char* name;
        std::function<bool()> spoil;  // false: not possible for this user
        std::function<void()> mend;
    } cases[] = {
        {"no read permission", [&] { return ::chmod(ini.c_str(), 0) == 0 && ::access(ini.c_str(), R_OK) != 0; },
         [&] { ::chmod(ini.c_str(), 0644); }},
        {"a link to itself",
         [&] {
             // Opening a link that points to itself fails for every user, so this case also works
             // for root, whom missing read permission does not stop.
             const std::string keep = ini + ".keep";
             return ::rename(ini.c_str(), keep.c_str()) == 0 && ::symlink(ini.c_str(), ini.c_str()) == 0;
         },
         [&] {
             ::unlink(ini.c_str());
             ::rename((ini + ".keep").c_str(), ini.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.spoil()) {
            // Needed even though the case is skipped: for root the chmod took effect and only the
            // access check said no.
            c.mend();
            continue;
        }
        // Stands outside the try block: adding an entry to an unreadable list must return without
        // an error, while deleting one must throw and name the file.
        AddUninstallEntry(ctx.start.SystemDir, "Sea.SCR");
        try {
            DeleteRegistryKey(std::string(kUninstallKeyPrefix) + "Other.SCR");
            ADD_FAILURE() << "the list was written";
        } catch (const RunError& e) {
            EXPECT_NE(e.Description().find(ini), std::string::npos) << e.Description();
        }
        c.mend();
        // Compared after mending, since the list cannot be read before. Equal text shows that
        // neither call dropped Other.SCR or added Sea.SCR.
        EXPECT_EQ(ReadWholeFile(ini), entries);
    }
}

TEST_F(InstallTest, RegistryNamesCannotAddLines)
{
    // Holds a line break, a section header and a key line, which would form an entry of their own
    // if written raw. The %41 would come back as A if percent signs were decoded without having
    // been escaped.
    const std::string file = "Bad\n[Evil]\nDisplayName=%41.SCR";
    AddUninstallEntry("/dir/", file);
    EXPECT_EQ(RegistryValue(std::string(kUninstallKeyPrefix) + file, "DisplayName"), file);
    EXPECT_EQ(RegistryValue(std::string(kUninstallKeyPrefix) + file, "UninstallString"), "/dir/" + file + " /U");
    EXPECT_FALSE(RegistryKeyExists("Evil"));
    const std::string text = ReadWholeFile(UninstallRegistryPath());
    EXPECT_EQ(text.find("\n[Evil]"), std::string::npos);
    DeleteRegistryKey(std::string(kUninstallKeyPrefix) + file);
    EXPECT_FALSE(RegistryKeyExists(std::string(kUninstallKeyPrefix) + file));
}

TEST_F(InstallTest, TheInstallDialogAnswersInstallChoice)
{
    Prepare("Sea.exe", "");
    struct Case {
        const char* name;
        std::function<void(FrmInfo&)> act;
        int choice;
    } cases[] = {
        {"Enter chooses the default button", [](FrmInfo& f) { QTest::keyClick(&f, Qt::Key_Return); }, 1},
        {"install", [](FrmInfo& f) { QTest::mouseClick(f.CmdInstall, Qt::LeftButton); }, 1},
        {"run", [](FrmInfo& f) { QTest::mouseClick(f.CmdRun, Qt::LeftButton); }, 2},
        {"cancel", [](FrmInfo& f) { QTest::mouseClick(f.CmdCancel, Qt::LeftButton); }, 0},
        {"close box", [](FrmInfo& f) { f.close(); }, 0},
        {"escape", [](FrmInfo& f) { QTest::keyClick(&f, Qt::Key_Escape); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share ctx, so the 2 left by "run" would otherwise still be there when
        // "cancel" expects 0.
        ctx.start.InstallChoice = 0;
        FrmInfo form(ctx);
        form.show();
        EXPECT_TRUE(form.CmdInstall->isDefault());
        c.act(form);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(ctx.start.InstallChoice, c.choice);
    }
}

TEST_F(InstallTest, AnExeNameInstallsThroughTheModalDialog)
{
    Prepare("Sea.exe", "");
    bool wasModal = false;
    // SaverMain blocks inside the dialog, so the click has to be queued beforehand. The timer
    // fires once the dialog's event loop runs.
    QTimer::singleShot(0, [&] {
        auto* info = dynamic_cast<FrmInfo*>(QApplication::activeModalWidget());
        ASSERT_NE(info, nullptr);
        // Kept in a local because the dialog can no longer be asked once SaverMain has returned.
        wasModal = info->isModal();
        info->CmdInstall->click();
    });
    EXPECT_EQ(SaverMain(ctx), 0);
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(FileExists(ctx.start.SystemDir + "Sea.Scr"));
    EXPECT_TRUE(RegistryKeyExists(kSeaKey));
}

// Whichever program installs (the player, the maker), the daemon's command runs the player.
TEST(PlayerForDaemon, NamesThePlayerBesideTheInstallingProgramOrOnPath)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString() + "/";
    auto program = [&](const std::string& path) {
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        WriteWholeFile(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
    };
    program(root + "build/starsail");
    program(root + "build/starsail-maker");
    program(root + "lone/starsail-maker");
    program(root + "other/starsail");
    QDir().mkpath(QString::fromStdString(root + "linked"));
    // The same player under a second path: the "linked" case passes only if the two are recognised
    // as one file and not compared by name.
    ASSERT_EQ(::symlink((root + "build/starsail").c_str(), (root + "linked/starsail").c_str()), 0);
    QDir().mkpath(QString::fromStdString(root + "empty"));
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    const struct {
        const char* installer;
        const char* path;
        std::string player;
    } cases[] = {
        {"build/starsail-maker", "empty", root + "build/starsail"},  // beside it, by its full path
        {"build/starsail", "empty", root + "build/starsail"},        // the player itself
        {"build/starsail-maker", "linked", "starsail"},              // PATH finds that same file
        {"build/starsail-maker", "other", root + "build/starsail"},  // another player on PATH: not that one
        {"lone/starsail-maker", "other", "starsail"},                // none beside: the one on PATH
        {"lone/starsail-maker", "empty", "starsail"},                // none anywhere: the launcher's name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installer) + " with PATH=" + c.path);
        // PATH holds this single folder, so a player installed on the machine cannot change the
        // result.
        setenv("PATH", (root + c.path).c_str(), 1);
        EXPECT_EQ(PlayerForDaemon(root + c.installer), c.player);
    }
    setenv("PATH", oldPath.c_str(), 1);
}

// xscreensaver's settings tool finds the description by the program the entry runs.
TEST(HackDescription, IsReadableXmlNamedAfterThePlayerTheEntriesRun)
{
    QFile file(STARSAIL_SOURCE_DIR "/data/xscreensaver/starsail.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QStringLiteral("screensaver"));
    // No player lies beside the maker in /nowhere. The first word of the command, up to the first
    // blank, must equal the name in the description.
    const std::string command = XssSaverCommand(PlayerForDaemon("/nowhere/starsail-maker"), "/x/Sea.Scr");
    EXPECT_EQ(xml.attributes().value("name").toString().toStdString(), command.substr(0, command.find(' ')));
    QString description;
    while (xml.readNextStartElement()) {
        // Either branch reads to the end of the child element, so the next turn starts at its
        // sibling and not inside it.
        if (xml.name() == QStringLiteral("_description")) description = xml.readElementText();
        else xml.skipCurrentElement();
    }
    // The loop also stops at malformed XML, so only this check tells a finished document from a
    // broken one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(description.contains("星帆图片屏幕保护制作") && description.contains("starsail-maker"))
        << description.toStdString();
}

}  // namespace
}  // namespace starsail
