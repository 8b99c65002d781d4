// Decimal conversions with the system's rules, code page 936 text and case-insensitive lookup.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/RunError.h"

namespace starsail {
namespace {

// Checks the platform helpers for number conversion, code page 936 text, case-insensitive files
// and per-user folders against fixed expected results. Failures there arrive as thrown RunError
// objects, so this helper runs a callable and turns the outcome into a number: the error's own, or
// 0 for a normal return. That lets one table hold good and bad inputs side by side. An exception
// of another type passes through and fails the test. The file tests work on real files under a
// fresh temporary directory, and the folder test also changes environment variables, which it puts
// back at its end.
int ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RunError& e) {
        return e.Number();
    }
    return 0;
}

// The range applies to the rounded value, not to the text: "-2147483648.5" ties to the even
// -2147483648 and fits, while "2147483647.5" ties to 2147483648, one past the top, and overflows.
TEST(Convert, WholeNumbersRoundHalvesToEvenAndRaiseErrors)
{
    struct Case {
        const char* text;
        int32_t value;
        int error;
    } cases[] = {
        {"12", 12, 0},
        {" 12 ", 12, 0},
        {"\t-7", -7, 0},
        {"+3", 3, 0},
        {"2.5", 2, 0},
        {"3.5", 4, 0},
        {"-2.5", -2, 0},
        {"0.5", 0, 0},
        {"1.5", 2, 0},
        {"2.4999", 2, 0},
        {"1e3", 1000, 0},
        {"1.", 1, 0},
        {".5", 0, 0},
        {"007", 7, 0},
        {"2147483647", 2147483647, 0},
        {"-2147483648", INT32_MIN, 0},
        {"-2147483648.5", INT32_MIN, 0},
        {"2147483647.5", 0, err::Overflow},
        {"2147483648", 0, err::Overflow},
        {"1e400", 0, err::Overflow},
        {"", 0, err::TypeMismatch},
        {"   ", 0, err::TypeMismatch},
        {"abc", 0, err::TypeMismatch},
        {"12abc", 0, err::TypeMismatch},
        {"1 2", 0, err::TypeMismatch},
        {"-", 0, err::TypeMismatch},
        {".", 0, err::TypeMismatch},
        {"1e", 0, err::TypeMismatch},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        // When the call throws, v is never assigned, so the value is compared only for cases that
        // expect no error.
        EXPECT_EQ(ErrorOf([&] { v = WholeNumber(c.text); }), c.error) << "'" << c.text << "'";
        if (!c.error) {
            EXPECT_EQ(v, c.value) << "'" << c.text << "'";
        }
    }
    EXPECT_EQ(WholeNumber16("32767"), 32767);
    EXPECT_EQ(ErrorOf([] { WholeNumber16("32768"); }), err::Overflow);
    EXPECT_EQ(ErrorOf([] { WholeNumber16("x"); }), err::TypeMismatch);
}

TEST(Convert, RealNumbersAndLeadingNumbers)
{
    EXPECT_FLOAT_EQ(SingleNumber(" 150 "), 150.0f);
    EXPECT_FLOAT_EQ(SingleNumber("1.5") / 100.0f, 0.015f);
    // 1e39 fits a double but lies above the largest float, about 3.4e38; it must raise an error,
    // not become infinity.
    EXPECT_EQ(ErrorOf([] { SingleNumber("1e39"); }), err::Overflow);
    EXPECT_EQ(ErrorOf([] { SingleNumber("fast"); }), err::TypeMismatch);
    EXPECT_DOUBLE_EQ(DecimalNumber("-0.25"), -0.25);

    EXPECT_EQ(Nearest(2.5), 2);
    EXPECT_EQ(Nearest(-3.5), -4);
    EXPECT_EQ(ErrorOf([] { Nearest(3e9); }), err::Overflow);
    // Not-a-number has no nearest integer and is reported as Overflow, not as TypeMismatch.
    EXPECT_EQ(ErrorOf([] { Nearest(std::nan("")); }), err::Overflow);
    EXPECT_DOUBLE_EQ(NearestReal(0.5), 0.0);

    // Unlike the strict conversions above, this one raises nothing: it skips leading blanks, reads
    // as far as the number goes and gives 0 when the text doesn't start with one.
    EXPECT_DOUBLE_EQ(LeadingNumber(" 1234xyz"), 1234);
    EXPECT_DOUBLE_EQ(LeadingNumber("\t 7.5 8"), 7.5);
    EXPECT_DOUBLE_EQ(LeadingNumber(":12"), 0);
    EXPECT_DOUBLE_EQ(LeadingNumber(""), 0);

    EXPECT_EQ(FormatSingle(0.5f), "0.5");
    EXPECT_EQ(FormatSingle(1.458333f), "1.458333");
    EXPECT_EQ(FormatSingle(0.0f), "0");
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(ToUpperAscii("Sea.scr 星"), "SEA.SCR 星");
}

TEST(CodePage, ChineseTextRoundTripsThroughCodePage936)
{
    const std::string text = "星帆图片屏幕保护 Sea 1.5";
    auto bytes = Utf8ToCp936(text);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(0, 4), "\xD0\xC7\xB7\xAB");  // 星帆
    // Eight Chinese characters at two bytes each, then the eight ASCII bytes of " Sea 1.5".
    EXPECT_EQ(bytes->size(), 16u + 8u);
    EXPECT_EQ(Cp936ToUtf8(*bytes), text);
    EXPECT_EQ(Cp936ToUtf8("plain ASCII"), "plain ASCII");
    EXPECT_EQ(Utf8ToCp936("€"), std::optional<std::string>("\x80"));

    EXPECT_FALSE(Utf8ToCp936("😀"));
    // 0xC3 opens a two-byte sequence, and "(" cannot continue it.
    EXPECT_FALSE(Utf8ToCp936("\xC3("));  // not UTF-8
    // Bytes that are not GBK never fail the reading: each becomes U+FFFD.
    EXPECT_EQ(Cp936ToUtf8("A\xFF"
                          "B"),
              "A\xEF\xBF\xBD"
              "B");
    EXPECT_EQ(Cp936ToUtf8("\xD0"), "\xEF\xBF\xBD");  // a lead byte cut off at the end
}

TEST(Files, FindNoCaseFindsANameInAnyCaseExactNameFirst)
{
    std::string t = (std::filesystem::temp_directory_path() / "starsail-files-XXXXXX").string();
    // mkdtemp replaces the X characters inside t itself, so dir may be built only after this call.
    ASSERT_TRUE(::mkdtemp(t.data()));
    const std::string dir = t + "/";
    WriteWholeFile(dir + "SEA.SET", "upper");
    EXPECT_EQ(FindNoCase(dir + "Sea.Set"), dir + "SEA.SET");
    EXPECT_TRUE(FileExists(dir + "sea.set"));
    EXPECT_EQ(FileLength(dir + "Sea.set"), 5);
    EXPECT_EQ(ReadWholeFile(dir + "sea.SET"), "upper");
    // Writing takes the name as given, so a second file appears beside SEA.SET. This needs a file
    // system that tells case apart.
    WriteWholeFile(dir + "Sea.Set", "exact");
    EXPECT_EQ(FindNoCase(dir + "Sea.Set"), dir + "Sea.Set");
    EXPECT_FALSE(FindNoCase(dir + "Sea.Setx"));
    EXPECT_FALSE(FindNoCase(dir + "nothing/Sea.Set"));
    DeleteFileNoCase(dir + "sea.set");  // no exact match: one of the two goes
    DeleteFileNoCase(dir + "SEA.SET");
    // The second call takes whichever file the first one spared, so nothing is left here: deleting
    // a missing name must not raise an error.
    DeleteFileNoCase(dir + "Sea.Set");
    EXPECT_FALSE(FileExists(dir + "sea.set"));
    EXPECT_EQ(ErrorOf([&] { FileLength(dir + "sea.set"); }), err::FileNotFound);
    std::filesystem::remove_all(t);
}

// The data, config and temporary folders: a link is used but never has its target's permissions
// changed, a missing HOME never means the shared /tmp, a stale runtime folder gives way to the
// private one in TMPDIR, and a failure names the folders it tried.
TEST(Files, FoldersKeepLinkTargetsAndPrivateTempFallsBack)
{
    const char* names[] = {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
    std::map<std::string, std::optional<std::string>> saved;
    // An empty optional marks a variable that was unset, as distinct from one set to an empty
    // text. The values are copied because later setenv calls may invalidate getenv's pointers.
    for (const char* n : names) saved[n] = std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt;
    std::string t = (std::filesystem::temp_directory_path() / "starsail-dirs-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(t.data()));
    const std::string dir = t + "/";

    ASSERT_EQ(::mkdir((dir + "kept").c_str(), 0700), 0);
    std::filesystem::create_directories(dir + "data");
    ASSERT_EQ(::symlink((dir + "kept").c_str(), (dir + "data/starsail").c_str()), 0);
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    EXPECT_EQ(SystemDirectory(), dir + "data/starsail/");
    struct stat st {};
    // stat follows the link, so this reads the mode of the target, which must still be the 0700 it
    // was created with.
    ASSERT_EQ(::stat((dir + "kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    unsetenv("HOME");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(HomeDirectory(), std::string(pw->pw_dir));

    const std::string uid = std::to_string(::getuid());
    // The parent "gone" doesn't exist, so no folder can be made here and the one under TMPDIR is
    // used.
    setenv("XDG_RUNTIME_DIR", (dir + "gone/run").c_str(), 1);
    setenv("TMPDIR", (dir + "tmp").c_str(), 1);
    std::filesystem::create_directories(dir + "tmp");
    EXPECT_EQ(PrivateTempDirectory(), dir + "tmp/starsail-" + uid + "/");
    // lstat doesn't follow links, so the check below proves a real directory.
    ASSERT_EQ(::lstat((dir + "tmp/starsail-" + uid).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::filesystem::remove(dir + "tmp/starsail-" + uid);
    // The target has the right owner and mode, which leaves being a link as the only ground for
    // refusal.
    ASSERT_EQ(::symlink((dir + "kept").c_str(), (dir + "tmp/starsail-" + uid).c_str()), 0);
    try {
        PrivateTempDirectory();
        // FAIL would return from the test at once and skip restoring the environment below;
        // ADD_FAILURE records the failure and goes on.
        ADD_FAILURE() << "a link was taken as the private folder";
    } catch (const RunError& e) {
        EXPECT_NE(e.Description().find(dir + "gone/run/starsail"), std::string::npos) << e.Description();
        EXPECT_NE(e.Description().find(dir + "tmp/starsail-" + uid), std::string::npos) << e.Description();
    }

    for (const auto& [n, v] : saved) {
        if (v) setenv(n.c_str(), v->c_str(), 1);
        else unsetenv(n.c_str());
    }
    std::filesystem::remove_all(t);
}

}  // namespace
}  // namespace starsail
