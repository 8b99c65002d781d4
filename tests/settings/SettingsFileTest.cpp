// The settings file beside the saver: its exact bytes, its reading over the package's values,
// and saves that fail.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Files.h"
#include "settings/SettingsFile.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

// A fresh directory for one test. `path` ends in a slash, so tests append file names to it
// directly, and it is empty when the directory could not be made. The destructor sets the mode
// back to 0755 before removing, because a test may have left the directory at 0555, where an
// ordinary user cannot delete entries.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the six X's in place, so it needs a mutable string
        // of its own.
        std::string t = (std::filesystem::temp_directory_path() / "starsail-settings-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t + "/" : std::string();
    }
    ~TempDir()
    {
        ::chmod(path.c_str(), 0755);
        std::filesystem::remove_all(path);
    }
};

// Records are numbered from 1 and are 128 bytes long: record 19 starts at byte 18 * 128 = 2304.
std::string Record(const std::string& file, int n) { return file.substr(size_t(n - 1) * 128, 128); }

// Turns a list of codes into a set of flags indexed by code, with the codes not listed left off.
// Codes count from 0.
StyleSet Styles(std::initializer_list<int> codes)
{
    StyleSet on{};
    for (int c : codes) on[size_t(c)] = true;
    return on;
}

EffectSet Effects(std::initializer_list<int> codes)
{
    EffectSet on{};
    for (int c : codes) on[size_t(c)] = true;
    return on;
}

SaverSettings Dialog() { return test::DialogSettings(); }

// A context holding what a package with five effects and every style gave it.
std::unique_ptr<SaverContext> PackageRead()
{
    // The values below differ from those in the file that Dialog() gives (宋体 against 黑体, 4 shadow
    // layers against 1, pace 1.0 against 1.5), so a test can tell a field the reading replaced
    // from one it left alone.
    auto ctx = std::make_unique<SaverContext>(true);
    SaverSettings& s = ctx->settings;
    s.FontName = "宋体";
    s.ShadowLayers = 4;
    s.TimeFactor = 1.0f;
    s.StyleCodes.Size(1, kStyleCount);
    // The list is indexed from 1 but the codes start at 0, so slot k + 1 holds code k.
    for (int k = 0; k < kStyleCount; ++k) s.StyleCodes.At(k + 1) = std::to_string(k);
    // Codes 0 to 4. Effect 6, which some tests save, is therefore outside the package's own list.
    s.EffectCodes.Size(1, 5);
    for (int k = 0; k < 5; ++k) s.EffectCodes.At(k + 1) = std::to_string(k);
    return ctx;
}

TEST(SettingsFile, BytesAreTwentyRecordsWithBlankFlagRecords)
{
    const std::string file = SettingsFileBytes(Dialog(), Styles({0, 31}), Effects({6}));
    // 20 records of 128 bytes. It is an ASSERT because Record() cuts at fixed offsets that a
    // shorter file would not have.
    ASSERT_EQ(file.size(), 2560u);
    // A flag's column is its code: style 0 sets column 0 and style 31 column 31, with blanks
    // elsewhere, and 1 + 30 + 1 + 96 fills the 128 bytes.
    EXPECT_EQ(Record(file, 19), "1" + std::string(30, ' ') + "1" + std::string(96, ' '));
    EXPECT_EQ(Record(file, 20), std::string(6, ' ') + "1" + std::string(121, ' '));
    // A text record starts with a two-byte length, low byte first, that counts encoded bytes and
    // not characters: two characters make four bytes here. The explicit 6 is needed because the
    // length's zero byte would otherwise end the literal.
    EXPECT_EQ(Record(file, 5).substr(0, 6), std::string("\x04\x00\xBA\xDA\xCC\xE5", 6));  // 黑体 in code page 936
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, \x00150 would be a single escape.
    EXPECT_EQ(Record(file, 15).substr(0, 5), std::string("\x03\x00"
                                                         "150",
                                                         5));
    EXPECT_EQ(Record(file, 18).substr(0, 3), std::string("\x01\x00"
                                                         "1",
                                                         3));
    // Unused records are filled with zero bytes, unlike the flag records, whose empty columns are
    // blanks.
    for (int unused : {1, 2, 3, 4, 10, 11, 12, 16}) EXPECT_EQ(Record(file, unused), std::string(128, '\0')) << unused;

    const std::string none = SettingsFileBytes(Dialog(), Styles({3}), Effects({}));
    // With no effect chosen the record is still written, as 128 blanks.
    EXPECT_EQ(Record(none, 20), std::string(128, ' '));
}

TEST(SettingsFile, ReadingReplacesExactlyItsFields)
{
    TempDir dir;
    const std::string path = dir.path + "Sea.Set";
    WriteSettingsFile(Dialog(), path, Styles({0, 31}), Effects({6}));
    auto ctx = PackageRead();
    // Set by hand so that the check further down has a value that the reading must leave alone.
    ctx->settings.BackgroundMode = "3";
    ASSERT_FALSE(ReadSettingsFile(*ctx, path));
    const SaverSettings& s = ctx->settings;
    EXPECT_EQ(s.FontName, "黑体");
    EXPECT_EQ(s.FontSize, "30");
    EXPECT_EQ(s.TextColor, "255");
    EXPECT_EQ(s.FontBold, "1");
    EXPECT_EQ(s.ShadowColor, "65280");
    EXPECT_EQ(s.PictureOrder, "2");
    EXPECT_EQ(s.IntervalSeconds, "9");
    EXPECT_EQ(s.CaptionEvery, "4");
    EXPECT_EQ(s.ShadowLayers, 1);
    // The file holds a percentage: 150 becomes the factor 1.5.
    EXPECT_FLOAT_EQ(s.TimeFactor, 1.5f);
    // Trailing blanks are gone but inner and leading ones stay, since a flag's position is its
    // code.
    EXPECT_EQ(s.StyleFlags, "1" + std::string(30, ' ') + "1");
    // The codes are rebuilt from the flag columns, so the package's 32 entries shrink to the two
    // that were saved.
    EXPECT_EQ(s.StyleCodes.items, (std::vector<std::string>{"0", "31"}));
    EXPECT_EQ(s.EffectFlags, "      1");
    EXPECT_EQ(s.EffectCodes.items, (std::vector<std::string>{"6"}));
    EXPECT_EQ(s.BackgroundMode, "3");  // not a settings file field

    // Fewer effects than the package, or none at all: the file's list replaces the package's.
    for (const auto& [effects, codes] : std::vector<std::pair<EffectSet, std::vector<std::string>>>{
             {Effects({2, 4}), {"2", "4"}}, {Effects({}), {}}}) {
        WriteSettingsFile(Dialog(), path, Styles({1}), effects);
        // A new context for each round, so that the package's five effects are there again to be
        // replaced.
        auto again = PackageRead();
        ASSERT_FALSE(ReadSettingsFile(*again, path));
        EXPECT_EQ(again->settings.EffectCodes.items, codes);
    }
}

// Records patched into a written file: how the percent and the shadow record are read, and where
// a broken one stops the reading.
TEST(SettingsFile, PercentAndShadowRecords)
{
    // Builds a valid file and overwrites one record, at byte 14 * 128 = 1792 for record 15. The
    // record is zeroed first, so an empty text leaves it as 128 zero bytes, which is how the cases
    // with "" are made.
    auto patched = [](int record, const std::string& text) {
        std::string file = SettingsFileBytes(Dialog(), Styles({0, 1}), Effects({0, 1}));
        file.replace(size_t(record - 1) * 128, 128, std::string(128, '\0'));
        if (!text.empty()) file.replace(size_t(record - 1) * 128, 128, TextRecord(text));
        return file;
    };
    // One patched record and its outcome. An `error` of 0 means the reading succeeds. `check` runs
    // after a failure too, because the fields read before the broken record keep their new values.
    struct Case {
        int record;
        std::string text;
        int error;
        std::function<void(const SaverSettings&)> check;
    } cases[] = {
        {15, "150", 0, [](const SaverSettings& s) { EXPECT_FLOAT_EQ(s.TimeFactor, 1.5f); }},
        {15, "", 0, [](const SaverSettings& s) { EXPECT_FLOAT_EQ(s.TimeFactor, 1.0f); }},
        {15, "fast", err::TypeMismatch,
         [](const SaverSettings& s) {
             // Together with the record 18 cases this pins the reading order: direct fields,
             // shadow layers, style and effect lists, then the percentage. A bad percentage
             // therefore costs nothing but the pace.
             EXPECT_EQ(s.StyleCodes.items, (std::vector<std::string>{"0", "1"}));  // lists come first
             EXPECT_FLOAT_EQ(s.TimeFactor, 0.25f);
         }},
        {18, "4", 0, [](const SaverSettings& s) { EXPECT_EQ(s.ShadowLayers, 4); }},
        {18, "2.5", 0, [](const SaverSettings& s) { EXPECT_EQ(s.ShadowLayers, 2); }},
        {18, "on", err::TypeMismatch,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.FontName, "黑体");  // the direct fields before it are read
             EXPECT_EQ(s.CaptionEvery, "4");
             EXPECT_EQ(s.ShadowLayers, 4);  // the rest keeps the package's values
             // The shadow record is read before both lists, so the package's 32 styles and 5
             // effects are still in place.
             EXPECT_EQ(s.StyleCodes.Count(), 32);
             EXPECT_EQ(s.EffectCodes.Count(), 5);
             EXPECT_FLOAT_EQ(s.TimeFactor, 0.25f);
         }},
        {18, "", err::TypeMismatch, [](const SaverSettings& s) { EXPECT_EQ(s.StyleCodes.Count(), 32); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("record " + std::to_string(c.record) + " '" + c.text + "'");
        TempDir dir;
        WriteWholeFile(dir.path + "Sea.Set", patched(c.record, c.text));
        auto ctx = PackageRead();
        // Neither 1.0, which an empty percentage gives, nor the 1.5 of the written file, so a pace
        // that was not touched can be recognised.
        ctx->settings.TimeFactor = 0.25f;
        auto error = ReadSettingsFile(*ctx, dir.path + "Sea.Set");
        if (c.error) {
            // Must stop the test here, since the next line reads through `error`.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->Number(), c.error);
        } else {
            EXPECT_FALSE(error);
        }
        c.check(ctx->settings);
    }
}

TEST(SettingsFile, NoStyleFlagEndsTheReadingWithoutStyles)
{
    TempDir dir;
    // Unlike an empty effect set, which reads back as an empty list, an empty style set makes the
    // reading fail. Effect 1 is set in the file to show that the effects are not reached.
    std::string file = SettingsFileBytes(Dialog(), Styles({}), Effects({1}));
    WriteWholeFile(dir.path + "Sea.Set", file);
    auto ctx = PackageRead();
    auto error = ReadSettingsFile(*ctx, dir.path + "Sea.Set");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Number(), err::SubscriptOutOfRange);
    // The package's styles are already dropped when the error comes back, so a caller that carries
    // on has no style at all.
    EXPECT_TRUE(ctx->settings.StyleCodes.Empty());
    EXPECT_EQ(ctx->settings.EffectCodes.Count(), 5);  // effects and pace keep their values
    EXPECT_FLOAT_EQ(ctx->settings.TimeFactor, 1.0f);
}

TEST(SettingsFile, ASaveLeavesNothingOfAnOlderLongerFile)
{
    TempDir dir;
    const std::string path = dir.path + "Sea.Set";
    // Longer than the 2560 bytes of a settings file: a save that wrote over it without shortening
    // it would leave 7440 old bytes at the end.
    WriteWholeFile(path, std::string(10000, '7'));
    WriteSettingsFile(Dialog(), path, Styles({5}), Effects({}));
    EXPECT_EQ(ReadWholeFile(path), SettingsFileBytes(Dialog(), Styles({5}), Effects({})));
}

// A settings file named in another letter case is the saver's own: it is read, and a save
// replaces it instead of leaving a second one beside it.
TEST(SettingsFile, ANameInAnotherCaseIsFound)
{
    TempDir dir;
    WriteSaverFile(
        [] {
            PackSpec pack;
            pack.pictures = {{{"", "jpeg", "JPG"}}};
            return pack;
        }(),
        dir.path + "Sea.scr");
    WriteWholeFile(dir.path + "SEA.SET", SettingsFileBytes(Dialog(), Styles({7}), Effects({})));

    SaverContext ctx(true);
    ctx.start.OwnPath = dir.path + "Sea.scr";
    ctx.start.AppDir = dir.path;
    ctx.start.BaseName = "Sea";
    // On a file system that tells case apart, "Sea.Set" does not exist here, so the path can be
    // found only by matching the name without regard to case.
    ASSERT_TRUE(FileExists(ctx.SettingsFilePath()));
    // The package goes first, so that the settings file's values land on top of it.
    ASSERT_FALSE(ReadShowPackage(ctx));
    ASSERT_FALSE(ReadSettingsFile(ctx, ctx.SettingsFilePath()));
    EXPECT_EQ(ctx.settings.StyleCodes.items, (std::vector<std::string>{"7"}));
    EXPECT_EQ(ctx.settings.FontName, "黑体");

    WriteSettingsFile(ctx.settings, ctx.SettingsFilePath(), Styles({8}), Effects({}));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting by byte puts "Sea.Set" before "Sea.scr", since 'S'
    // comes before 's'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sea.Set", "Sea.scr"}));
}

void ExpectFailedSaveKeepsOldFile(const std::string& path)
{
    // Expects `path` to be the sole entry in its directory and to have been saved with a style
    // other than 1, so that a changed file would show. The listing at the end also catches a
    // temporary file left behind by the failed save.
    const std::string old = ReadWholeFile(path);
    EXPECT_THROW(WriteSettingsFile(Dialog(), path, Styles({1}), Effects({})), RunError);
    EXPECT_EQ(ReadWholeFile(path), old);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(DirectoryOf(path)))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{FileNameOf(path)}));
}

TEST(SettingsFile, ASaveIntoAReadOnlyDirectoryFailsAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.path + "Sea.Set";
    WriteSettingsFile(Dialog(), path, Styles({0}), Effects({0}));
    ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
    // Root passes this check whatever the mode bits say, and the save would then succeed, so the
    // test is skipped.
    if (::access(dir.path.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write into read-only directories";
    ExpectFailedSaveKeepsOldFile(path);
}

// The same for a write that fails halfway, which also root meets: a file size limit.
TEST(SettingsFile, ASaveThatFailsHalfwayKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.path + "Sea.Set";
    WriteSettingsFile(Dialog(), path, Styles({0}), Effects({0}));
    const std::string old = ReadWholeFile(path);
    bool failed = false;
    try {
        // 1000 bytes is less than the 2560 to be written, so the save runs out partway. The limit
        // lives in the try block, so that it covers the save and not the checks that follow.
        test::FileSizeLimit limit(1000);
        WriteSettingsFile(Dialog(), path, Styles({1}), Effects({}));
    } catch (const RunError&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadWholeFile(path), old);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Sea.Set"}));
}

// A FIFO where the settings file goes, or under the name an earlier writer used for its
// temporary file, is never opened for writing: the save completes and reads back.
TEST(SettingsFile, FifosAtTheSettingsNamesNeverBlockASave)
{
    for (const bool atTemporaryName : {false, true}) {
        SCOPED_TRACE(atTemporaryName ? "temporary name" : "settings file");
        TempDir dir;
        const std::string path = dir.path + "Sea.Set";
        // Opening a FIFO for writing waits until someone reads from it, so the save is tried in a
        // child process and not in the test itself.
        const int result = test::ResultInChild([&] {
            // Built inside the child, because the name has to carry the process id of the process
            // that does the saving.
            const std::string fifo = atTemporaryName ? path + ".tmp-" + std::to_string(::getpid()) : path;
            // A separate code, so that a FIFO that could not be made is not mistaken for a
            // completed save.
            if (::mkfifo(fifo.c_str(), 0644) != 0) return 2;
            WriteSettingsFile(Dialog(), path, Styles({3}), Effects({}));
            return 0;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadWholeFile(path), SettingsFileBytes(Dialog(), Styles({3}), Effects({})));
    }
}

// Where the settings of a saver live: beside it, or in the config folder when its folder cannot be
// written. Checked as an ordinary user: as root the test drops to "nobody" in a child process,
// since root may write into any folder.
void CheckSettingsPlaces(const std::string& root, std::vector<std::string>& failures)
{
    // Failures are collected as text and not reported through gtest, because this function may run
    // in a forked child whose gtest results never reach the parent. The caller must have made
    // shared/ unwritable for the current user, with a Sea.set in it, and own/ and config/
    // writable.
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    const std::string shared = root + "shared/", config = root + "config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string inConfig = config + "/starsail/Sea.Set";

    SaverContext ctx(true);
    ctx.start.AppDir = shared;
    ctx.start.BaseName = "Sea";
    expect(ctx.SettingsSavePath() == inConfig,
           "a read-only folder saves into the config folder: " + ctx.SettingsSavePath());
    // The config folder has no file yet, so reading falls back to the shipped one, found under its
    // own spelling, "Sea.set". Reading and saving use different paths at this point.
    expect(ctx.SettingsReadPath() == shared + "Sea.set",
           "the settings shipped beside the saver are read: " + ctx.SettingsReadPath());
    SaverSettings mine = Dialog();
    // Differs from the 9 in Dialog(), so the value read back must come from this save.
    mine.IntervalSeconds = "42";
    try {
        // Only config/ itself was created by the test, so the starsail folder below it has to be
        // made along the way.
        WriteSettingsFile(mine, ctx.SettingsSavePath(), Styles({3}), Effects({}));
    } catch (const RunError& e) {
        expect(false, "saving into the config folder failed: " + e.Description());
    }
    // The same context now gives another answer, so the read path has to follow what is on disk at
    // the time of the call.
    expect(ctx.SettingsReadPath() == inConfig,
           "once saved, the config folder's file is read: " + ctx.SettingsReadPath());
    ReadSettingsFile(ctx, ctx.SettingsReadPath());
    expect(ctx.settings.IntervalSeconds == "42", "read back: " + ctx.settings.IntervalSeconds);

    // A writable folder keeps its settings beside the saver, and falls back to the config folder's
    // file only while it has none of its own.
    SaverContext own(true);
    own.start.AppDir = root + "own/";
    own.start.BaseName = "Sea";
    expect(own.SettingsSavePath() == root + "own/Sea.Set", "a writable folder saves beside: " + own.SettingsSavePath());
    // Relies on the file that the first context saved above.
    expect(own.SettingsReadPath() == inConfig,
           "without its own file the config folder's is read: " + own.SettingsReadPath());
    WriteWholeFile(root + "own/Sea.Set", SettingsFileBytes(Dialog(), Styles({1}), Effects({})));
    expect(own.SettingsReadPath() == root + "own/Sea.Set", "its own file is read: " + own.SettingsReadPath());
}

TEST(SettingsFile, ASaverInAReadOnlyFolderKeepsItsSettingsInTheConfigFolder)
{
    TempDir dir;
    const std::string root = dir.path;
    std::filesystem::create_directories(root + "shared");
    std::filesystem::create_directories(root + "own");
    std::filesystem::create_directories(root + "config");
    WriteWholeFile(root + "shared/Sea.set", SettingsFileBytes(Dialog(), Styles({0}), Effects({0})));
    ASSERT_EQ(::chmod((root + "shared").c_str(), 0555), 0);
    // The value is copied because a later setenv may invalidate the pointer. After that `before`
    // only tells whether the variable was set.
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    std::vector<std::string> failures;
    if (::getuid() != 0) {
        CheckSettingsPlaces(root, failures);
    } else {
        // Root writes anywhere: the check runs as "nobody", in a child that owns the writable parts.
        const uid_t nobody = 65534;
        // mkdtemp makes the top directory accessible to its owner alone, so it must change hands
        // too, or the child could not reach anything below it. shared/ is left out: it stays
        // root's with mode 0555, which makes it read-only for the child.
        for (const char* d : {"", "own", "config"}) ASSERT_EQ(::chown((root + d).c_str(), nobody, nobody), 0);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // The group goes first, because after setuid the process no longer has the right to
            // change it. Status 3 is kept for this failure, and the parent turns it into a skip.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            CheckSettingsPlaces(root, failures);
            // The child's vector is a copy the parent cannot see, so the messages travel through
            // the pipe. The child then leaves by _exit, which runs no destructors: otherwise its
            // TempDir would delete the directory the parent still uses.
            for (const std::string& f : failures) (void)!::write(pipeFds[1], (f + "\n").data(), f.size() + 1);
            ::_exit(failures.empty() ? 0 : 1);
        }
        ::close(pipeFds[1]);
        std::string report;
        char buffer[512];
        // Reads until every write end is closed, which is why the parent closes its own first.
        // Reading comes before waitpid, so a child with a long report cannot get stuck on a full
        // pipe.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become an ordinary user";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    }
    // A variable that was unset before is removed again, since an empty value is not the same as
    // none.
    if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    // Filled only when the check ran in this process. The child's messages are in `report`.
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace starsail
