// The saver writer: the Linux stub and its two scripts, the writer's refusals, the atomic
// executable output, and the starsail-pack command line.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "PackRun.h"
#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Files.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

// The file's bytes, or nothing when it cannot be read (a process that has gone).
std::string ReadWholeFileOr(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The iterators give an empty string when the stream failed to open, so callers treat a
    // missing file and an empty one alike. The process checks below depend on this, because a
    // /proc entry can vanish between two reads.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns a fresh directory for one test and deletes it with everything in it when the test ends,
// also after a failed ASSERT. The path ends in "/", so tests append file names to it directly.
struct TempDir {
    std::string path;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "starsail-writer-XXXXXX").string();
        // mkdtemp replaces the X's in t itself, so t has to be a writable string, and the slash is
        // appended after the call has put the real name there. If it fails, path stays empty.
        path = ::mkdtemp(t.data()) ? t + "/" : std::string();
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted to be comparable with
        // a literal list. The order is by byte value: capitals come before small letters, which
        // puts "Sea.scr" ahead of "a.jpg".
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A file given as bytes in memory has no path whose extension could tell its type, so the tag must
// be passed along. Files on disk are written the other way round in these tests: a path, with the
// bytes and often the tag left empty.
PackFile Bytes(const std::string& tag, size_t size, char fill) { return PackFile{"", std::string(size, fill), tag}; }

// The smallest pack the writer accepts: one picture of 10 bytes. The refusal tests each start from
// it and spoil a single thing, so a refusal can be traced to that change.
PackSpec OnePicture()
{
    PackSpec pack;
    pack.pictures = {{Bytes("JPG", 10, 'x')}};
    return pack;
}

// Reads a written saver back through ReadShowPackage, so the tests check what a reader gets rather
// than raw bytes. A read error is reported with EXPECT, which doesn't stop the test: the context
// is still returned, perhaps partly filled.
std::unique_ptr<SaverContext> ReadSaver(const std::string& path)
{
    auto ctx = std::make_unique<SaverContext>(true);
    ctx->start.OwnPath = path;
    auto error = ReadShowPackage(*ctx);
    EXPECT_FALSE(error) << error->what();
    return ctx;
}

// An empty view counts as all zero too, since there is no other byte to find.
bool AllZero(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

// The execute bits are needed because the tests start these scripts by their path and not as an
// argument to sh.
void WriteScript(const std::string& path, const std::string& text)
{
    WriteWholeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

TEST(LinuxStub, RegionsHoldTheLauncherTheUninstallerAndTheMarker)
{
    const std::string stub = LinuxStub();
    ASSERT_EQ(int64_t(stub.size()), kPlayerStubSize);
    // These are views into stub, not copies, so stub has to outlive them. The size check above
    // comes first and is an ASSERT: with a shorter stub, cutting out the regions could throw.
    const std::string_view player = std::string_view(stub).substr(0, size_t(kUninstallerOffset));
    const std::string_view uninstaller =
        std::string_view(stub).substr(size_t(kUninstallerOffset), size_t(kUninstallerSize));
    const std::string_view codec = std::string_view(stub).substr(size_t(kCodecOffset));

    EXPECT_EQ(player.substr(0, 10), "#!/bin/sh\n");
    // The script ends at its first zero byte. Everything from there to the end of the region must
    // be padding, so a stray byte after the script fails the test.
    const size_t launcherEnd = player.find('\0');
    EXPECT_LT(launcherEnd, 2048u);  // zero bytes from well before the region's end
    EXPECT_TRUE(AllZero(player.substr(launcherEnd)));
    EXPECT_NE(player.substr(0, launcherEnd).find("exec "), std::string_view::npos);

    EXPECT_TRUE(IsOurUninstaller(uninstaller));
    const size_t uninstallerEnd = uninstaller.find('\0');
    // The "--" ends the options of rm, so a saver whose name starts with a dash is still taken as
    // a file, and the quote before the variable keeps a name with spaces in one piece.
    EXPECT_NE(uninstaller.substr(0, uninstallerEnd).find("rm -f -- \"$"), std::string_view::npos);
    EXPECT_TRUE(AllZero(uninstaller.substr(uninstallerEnd)));

    EXPECT_EQ(codec.substr(0, 21), "STARSAIL-CODEC-REGION");
    EXPECT_TRUE(AllZero(codec.substr(codec.find('\0'))));

    // Three things that must not pass for the uninstaller: a block of 6,656 bytes that starts like
    // a Windows program, the launcher, and nothing at all. The launcher matters most, because it
    // is a shell script as well: a check of the "#!/bin/sh" line alone would accept it.
    EXPECT_FALSE(IsOurUninstaller(std::string("MZ") + std::string(6654, '\0')));
    EXPECT_FALSE(IsOurUninstaller(player));
    EXPECT_FALSE(IsOurUninstaller(""));
}

// The launcher hands the player the saver's own path and every argument unchanged.
TEST(LinuxStub, LauncherExecsThePlayerWithTheSaverAndItsArguments)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path + "my dir");
    const std::string saver = dir.path + "my dir/Sea show.scr";
    const std::string args = dir.path + "args";
    WriteSaverFile(OnePicture(), saver);
    // The fake player writes each argument on a line of its own. That makes the boundaries
    // visible: an argument with a space stays on one line, and an empty one leaves an empty line.
    WriteScript(dir.path + "fake player", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS\"\n");

    // Starts a program with a chosen player and returns its exit code and error output. STARSAIL
    // names the player. The working directory is "my dir", which the run with a relative saver
    // name further down relies on.
    auto run = [&](const QString& program, const QStringList& arguments, const QString& player) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ARGS", QString::fromStdString(args));
        if (player.isEmpty()) {
            env.remove("STARSAIL");
            // Without STARSAIL and with a useless PATH, a player installed on the test machine
            // can't be found by name. The launcher itself still starts, because it is run by its
            // full path and names /bin/sh in full.
            env.insert("PATH", "/nonexistent");
        } else {
            env.insert("STARSAIL", player);
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir.path + "my dir"));
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForFinished(10000));
        return std::make_pair(p.exitCode(), p.readAllStandardError().toStdString());
    };
    const QString fake = QString::fromStdString(dir.path + "fake player");

    // Each argument would show one quoting mistake: "12 34" would be split, "$HOME" and "*" would
    // be expanded, and the empty one would be dropped. In the expected text the last empty
    // argument is the final lone newline.
    auto [code, err] = run(QString::fromStdString(saver), {"/p", "12 34", "$HOME", "*", ""}, fake);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(ReadWholeFile(args), saver + "\n/p\n12 34\n$HOME\n*\n\n");

    // A saver whose name starts with "-" reaches the player as a path, never as an option.
    std::filesystem::copy_file(saver, dir.path + "my dir/-s.scr");
    // The saver is started through sh by its bare name, so the script sees "-s.scr" as its own
    // name, with no directory in front. The "--" keeps sh from reading that name as an option; the
    // launcher has to add the "./" for the player.
    std::tie(code, err) = run("/bin/sh", {"--", "-s.scr", "/c"}, fake);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(ReadWholeFile(args), "./-s.scr\n/c\n");

    std::tie(code, err) = run(QString::fromStdString(saver), {"/s"}, "");
    // 127 is the status shells use for a command that was not found.
    EXPECT_EQ(code, 127);
    EXPECT_NE(err.find("not installed"), std::string::npos) << err;
}

// The uninstaller deletes the saver only once the process that started it has ended.
TEST(LinuxStub, UninstallerWaitsForItsPlayerThenDeletesTheSaver)
{
    TempDir dir;
    const std::string stub = LinuxStub();
    const std::string script = dir.path + "uninstall";
    // The region is written whole, with the zero bytes behind the script, so this also shows that
    // the shell runs the script in its padded form.
    WriteScript(script, stub.substr(size_t(kUninstallerOffset), size_t(kUninstallerSize)));
    const std::string saver = dir.path + "Sea show.scr";
    WriteWholeFile(saver, "saver");
    // A bystander in the same directory: it must survive, which shows that the uninstaller removes
    // the file it was given and not more.
    WriteWholeFile(dir.path + "other", "kept");

    // The "player": starts the uninstaller with the saver's path, says which process it is, then
    // lives until it is killed.
    const std::string pidFile = dir.path + "uninstaller.pid";
    QProcess player;
    // In the sh command $0 is the uninstaller, $1 the saver and $2 the pid file. The exec turns
    // the shell into sleep under the same process id. So the uninstaller's parent is the very
    // process that QProcess kills later, and no shell is left in between.
    player.start("/bin/sh", {"-c", "\"$0\" \"$1\" & echo $! > \"$2\"; exec sleep 600", QString::fromStdString(script),
                             QString::fromStdString(saver), QString::fromStdString(pidFile)});
    ASSERT_TRUE(player.waitForStarted(5000));
    // Ready once the uninstaller sleeps in its wait: it has looked at its player and found it alive.
    // Should it delete at once instead, it ends without sleeping.
    auto uninstallerState = [&]() -> std::string {
        const std::string pid = ReadWholeFileOr(pidFile);
        // echo ends the id with a newline. Without one the file is missing or not fully written,
        // and a cut-off id could name some other process.
        if (pid.empty() || pid.back() != '\n') return "starting";
        const std::string id = pid.substr(0, pid.size() - 1), proc = "/proc/" + id;
        const std::string stat = ReadWholeFileOr(proc + "/stat");
        // The stat line reads "id (name) state ...". The name may itself hold parentheses, so the
        // state is looked for after the last one. No parenthesis means the process is gone; state
        // Z means it has ended but has not been reaped yet. Both count as ended.
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0) return "ended";
        // The children file lists process ids separated by spaces. A child called sleep shows that
        // the uninstaller has reached its wait.
        std::istringstream children(ReadWholeFileOr(proc + "/task/" + id + "/children"));
        for (std::string child; children >> child;)
            if (ReadWholeFileOr("/proc/" + child + "/comm") == "sleep\n") return "waiting";
        return "starting";
    };
    QElapsedTimer ready;
    ready.start();
    std::string state = uninstallerState();
    // Stops at the first state other than "starting". An uninstaller that ended early therefore
    // fails the check below at once and doesn't use up the 20 seconds, which are there for slow
    // machines.
    while (state == "starting" && ready.elapsed() < 20000) {
        QThread::msleep(10);
        state = uninstallerState();
    }
    ASSERT_EQ(state, "waiting");
    EXPECT_TRUE(std::filesystem::exists(saver)) << "deleted while the player was still running";

    // Waiting for the end also reaps the killed process, so it doesn't stay behind as a zombie
    // with its process id still in use.
    player.kill();
    ASSERT_TRUE(player.waitForFinished(10000));
    // It looks again every second: a few seconds are a bound, not a guess.
    QElapsedTimer waited;
    waited.start();
    while (std::filesystem::exists(saver) && waited.elapsed() < 10000) QThread::msleep(20);
    EXPECT_FALSE(std::filesystem::exists(saver));
    EXPECT_TRUE(std::filesystem::exists(dir.path + "other"));
}

TEST(Writer, TextRecordsHoldAtMost126BytesOfCodePage936)
{
    // A record is 128 bytes: a length of two bytes, low byte first, then 126 bytes of text filled
    // up with zeros. Here that is 2 + 2 + 124. The literal is split because "\x00AB" would be read
    // as one hex escape, and its size is given because it contains a zero byte.
    EXPECT_EQ(TextRecord("AB"), std::string("\x02\x00"
                                            "AB",
                                            4) +
                                    std::string(124, '\0'));
    // The length counts code page bytes, not characters: this one character takes the two bytes D0
    // C7, so the length is 2.
    EXPECT_EQ(TextRecord("星").substr(0, 4), std::string("\x02\x00\xD0\xC7", 4));
    std::string chinese;
    // 63 characters of two bytes each fill the 126 bytes exactly. In UTF-8 the same text has 189
    // bytes, so a limit applied before the conversion would wrongly refuse it.
    for (int i = 0; i < 63; ++i) chinese += "帆";
    EXPECT_EQ(uint8_t(TextRecord(chinese)[0]), 126);
    EXPECT_NO_THROW(TextRecord(std::string(126, 'a')));

    // One character more makes 128 bytes, and 127 letters are one byte too many. The other two
    // fail in the conversion, whatever their length: code page 936 has no emoji, and FF FE can't
    // start valid UTF-8. Text is refused, not cut or replaced.
    EXPECT_THROW(TextRecord(chinese + "帆"), PackError);
    EXPECT_THROW(TextRecord(std::string(127, 'a')), PackError);
    EXPECT_THROW(TextRecord("smile 😀"), PackError);
    EXPECT_THROW(TextRecord("\xFF\xFE not UTF-8"), PackError);
}

TEST(Writer, RefusesInputItCannotWriteCorrectly)
{
    TempDir dir;
    WriteWholeFile(dir.path + "photo.jpeg", "jpeg");
    WriteWholeFile(dir.path + "empty.jpg", "");
    WriteWholeFile(dir.path + "song", "music");
    // One spoiled pack: a name for the failure report, the change to make, and a piece of the
    // message expected. The piece is matched as a substring, so the rest of the wording can change
    // without breaking the test.
    struct Case {
        const char* name;
        std::function<void(PackSpec&)> change;
        const char* message;
    } cases[] = {
        {"no picture", [](PackSpec& s) { s.pictures.clear(); }, "no picture"},
        {"text over 126 bytes", [](PackSpec& s) { s.pictures[0].text = std::string(127, 't'); }, "picture 1 text"},
        {"caption code page 936 cannot hold",
         [](PackSpec& s) {
             s.captionLines = {"ok", "♪😀"};
         },
         "caption line 2"},
        {"font name too long", [](PackSpec& s) { s.fontName = std::string(130, 'f'); }, "font name"},
        {"short stub", [](PackSpec& s) { s.stub = "MZ"; }, "245,248"},
        {"long stub", [](PackSpec& s) { s.stub = std::string(245249, '\0'); }, "245,248"},
        {"frame 8", [](PackSpec& s) { s.pictures[0].frame = "8"; }, "frame style must be 0 to 7"},
        {"frame -1", [](PackSpec& s) { s.pictures[0].frame = "-1"; }, "frame style"},
        {"frame not a number", [](PackSpec& s) { s.pictures[0].frame = "oval"; }, "frame style"},
        {"place not a number", [](PackSpec& s) { s.pictures[0].textPlace = "top"; }, "text place"},
        {"picture tag PNG", [](PackSpec& s) { s.pictures[0].file.tag = "PNG"; }, "only JPG, BMP and GIF"},
        {"background tag MP3", [](PackSpec& s) { s.background = Bytes("MP3", 5, 'b'); }, "background picture"},
        {"tag of four letters", [](PackSpec& s) { s.music = {Bytes("FLAC", 5, 'm')}; }, "three letters"},
        {"music tagged as a picture the player decodes", [](PackSpec& s) { s.music = {Bytes("JPG", 5, 'm')}; },
         "music file 1"},
        {"bytes without a tag", [](PackSpec& s) { s.pictures[0].file.tag = ""; }, "need a type tag"},
        {"background mode 3 without a background", [](PackSpec& s) { s.backgroundMode = "3"; },
         "needs a background picture"},
        {"missing file",
         [&](PackSpec& s) {
             // The missing file is added as a second picture so that the message must say which
             // picture is at fault, counting from 1.
             s.pictures.push_back({{dir.path + "gone.jpg", "", ""}});
         },
         "picture 2: cannot read"},
        {"missing music file",
         [&](PackSpec& s) {
             s.music = {{dir.path + "gone.mp3", "", ""}};
         },
         "music file 1"},
        {"directory as a file",
         [&](PackSpec& s) {
             s.pictures[0].file = {dir.path, "", "JPG"};
         },
         "not a regular file"},
        {"empty file",
         [&](PackSpec& s) {
             s.pictures[0].file = {dir.path + "empty.jpg", "", ""};
         },
         "empty"},
        {"music name without a type",
         [&](PackSpec& s) {
             // The file exists and has content, but its name has no extension and no tag is given,
             // so nothing tells the type.
             s.music = {{dir.path + "song", "", ""}};
         },
         "cannot tell the type"},
        {"linked bytes", [](PackSpec& s) { s.linked = true; }, "stores file paths"},
        {"linked .jpeg",
         [&](PackSpec& s) {
             // The same .jpeg name is accepted when the picture is stored in the saver, as
             // TagsComeFromTheFileNames shows. A linked saver stores the path itself, and there
             // the ending has to be one of the three listed.
             s.linked = true;
             s.pictures[0].file = {dir.path + "photo.jpeg", "", ""};
         },
         "must end in .jpg, .bmp or .gif"},
        {"shadow layers not a number", [](PackSpec& s) { s.shadowLayers = "on"; }, "shadow layers"},
        {"pace not a number", [](PackSpec& s) { s.timePercent = "fast"; }, "pace"},
        {"raw record over 128 bytes", [](PackSpec& s) { s.rawRecords[5] = std::string(129, 'r'); }, "more than 128"},
        {"raw record 0", [](PackSpec& s) { s.rawRecords[0] = "r"; }, "count from 1"},
    };
    for (const Case& c : cases) {
        // Each case gets a new pack, so changes don't add up from one to the next. An exception
        // other than PackError is not caught here and fails the test.
        PackSpec pack = OnePicture();
        c.change(pack);
        try {
            BuildSaverBytes(pack);
            ADD_FAILURE() << c.name << ": written";
        } catch (const PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// The player keeps sizes and positions in 32 bits; files that would break them are refused before
// anything is read (the big files here are sparse).
TEST(Writer, RefusesSizesBeyond32Bits)
{
    TempDir dir;
    // Extending an empty file with truncate sets its size without writing data, so the gigabytes
    // below cost hardly any disk space where the file system supports sparse files.
    auto sparse = [&](const std::string& name, int64_t size) {
        const std::string path = dir.path + name;
        WriteWholeFile(path, "");
        EXPECT_EQ(::truncate(path.c_str(), off_t(size)), 0);
        return PackFile{path, "", ""};
    };
    PackSpec one = OnePicture();
    // 2^31 is 2,147,483,648, one more than a signed 32-bit number can hold. The cast comes before
    // the shift because 1 << 31 doesn't fit a plain int.
    one.pictures[0].file = sparse("huge.jpg", int64_t(1) << 31);
    EXPECT_THROW(BuildSaverBytes(one), PackError);

    PackSpec two = OnePicture();
    // Each file is within the limit, but together they make 2,200,000,000 bytes. A check of single
    // files would let this pass, so the total has to be checked as well.
    two.pictures = {{sparse("a.jpg", 1100000000)}, {sparse("b.jpg", 1100000000)}};
    try {
        WriteSaverFile(two, dir.path + "big.scr");
        ADD_FAILURE() << "written";
    } catch (const PackError& e) {
        EXPECT_NE(std::string(e.what()).find("2,147,483,647"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path + "big.scr"));
}

TEST(Writer, TagsComeFromTheFileNames)
{
    TempDir dir;
    // The content is the same four bytes everywhere, so the type can come from nothing but the
    // name. An entry is the tag followed directly by the size: "photo.jpeg" becomes "JPG4" and
    // "song.flac" becomes "FLA4".
    for (const char* name : {"photo.jpeg", "Pic.Gif", "song.flac", "tune.mid"}) WriteWholeFile(dir.path + name, "data");
    PackSpec pack;
    pack.pictures = {{{dir.path + "photo.jpeg", "", ""}}, {{dir.path + "Pic.Gif", "", ""}}};
    pack.music = {{dir.path + "song.flac", "", ""}, {dir.path + "tune.mid", "", ""}};
    WriteSaverFile(pack, dir.path + "Sea.scr");
    auto ctx = ReadSaver(dir.path + "Sea.scr");
    EXPECT_EQ(ctx->settings.Entries.items, (std::vector<std::string>{"JPG4", "GIF4", "FLA4", "MID4"}));
}

TEST(Writer, OutputIsExecutableAndReplacedAtomically)
{
    TempDir dir;
    const std::string out = dir.path + "Sea.scr";
    PackSpec pack = OnePicture();
    pack.captionLines = {"第一版"};
    WriteSaverFile(pack, out);
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    const std::string first = ReadWholeFile(out);
    // The file holds exactly what BuildSaverBytes returns, so building the same pack twice must
    // give the same bytes.
    EXPECT_EQ(first, BuildSaverBytes(pack));

    // A write that fails leaves the old file whole and no temporary file behind.
    PackSpec broken = pack;
    // Two failures at different points: here an input can't be read, while in the next one the
    // input is good but the output directory doesn't exist. The exact list of names below would
    // show any temporary file left over.
    broken.music = {{dir.path + "gone.mp3", "", ""}};
    EXPECT_THROW(WriteSaverFile(broken, out), PackError);
    PackSpec vanishing = pack;
    WriteWholeFile(dir.path + "a.jpg", "picture");
    vanishing.pictures[0].file = {dir.path + "a.jpg", "", ""};
    EXPECT_THROW(WriteSaverFile(vanishing, dir.path + "no such dir/Sea.scr"), PackError);
    EXPECT_EQ(ReadWholeFile(out), first);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Sea.scr", "a.jpg"}));

    // Now the write succeeds over an existing file. The new caption shows that the content was
    // replaced, and the unchanged list of names that nothing else was left beside it.
    pack.captionLines = {"第二版"};
    WriteSaverFile(pack, out);
    auto ctx = ReadSaver(out);
    EXPECT_EQ(ctx->settings.CaptionLines.items, (std::vector<std::string>{"第二版"}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Sea.scr", "a.jpg"}));
}

using test::PackRun;
using test::RunPack;

TEST(PackTool, WritesWhatItsOptionsSay)
{
    TempDir dir;
    std::map<std::string, size_t> sizes;
    for (const auto& [name, bytes] :
         std::map<std::string, std::string>{{"a.jpg", test::PictureBytes(8, 8, 0xFF0000, "JPG")},
                                            {"b.gif", test::OnePixelGif()},
                                            {"c.bmp", test::PictureBytes(8, 8, 0x0000FF, "BMP")},
                                            {"bg.jpg", test::PictureBytes(16, 8, 0x808080, "JPG")},
                                            {"s.mp3", test::WavBytes(0.1)}}) {
        WriteWholeFile(dir.path + name, bytes);
        sizes[name] = bytes.size();
    }
    // Builds the expected entry from the real size of the test file, so the test doesn't depend on
    // how many bytes the picture encoder produces.
    auto entry = [&](const char* tag, const char* name) { return tag + std::to_string(sizes[name]); };
    PackRun r = RunPack({"-o",
                         "Sea.scr",
                         "a.jpg",
                         "b.gif",
                         "c.bmp",
                         "--music",
                         "s.mp3",
                         "--background",
                         "bg.jpg",
                         "--text",
                         "2=你好",
                         "--place",
                         "2=5",
                         "--frame",
                         "3=7",
                         "--caption",
                         "第一行",
                         "--caption",
                         "",
                         "--caption",
                         "second",
                         "--caption-every",
                         "2",
                         "--font",
                         "黑体",
                         "--font-size",
                         "30",
                         "--bold",
                         "--text-color",
                         "#FF8000",
                         "--shadow-color=255",
                         "--no-shadow",
                         "--order",
                         "random",
                         "--interval",
                         "9",
                         "--speed",
                         "150",
                         "--fit",
                         "up",
                         "--no-export",
                         "--styles",
                         "0,5,27-28",
                         "--effects",
                         "1-2,6"},
                        dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    auto ctx = ReadSaver(dir.path + "Sea.scr");
    const SaverSettings& s = ctx->settings;
    EXPECT_EQ(s.Entries.first, 0);
    // Tags come from the content: the WAV named .mp3 travels as WAV.
    EXPECT_EQ(s.Entries.items,
              (std::vector<std::string>{entry("JPG", "bg.jpg"), entry("JPG", "a.jpg"), entry("GIF", "b.gif"),
                                        entry("BMP", "c.bmp"), entry("WAV", "s.mp3")}));
    // The files lie one after another in the order of the entries, background first, so each
    // offset is the sum of the sizes before it. Sizes of 10, 20 and 30 would give offsets 0, 10
    // and 30.
    size_t offset = 0;
    std::vector<std::string> offsets;
    for (const char* name : {"bg.jpg", "a.jpg", "b.gif", "c.bmp", "s.mp3"}) {
        offsets.push_back(std::to_string(offset));
        offset += sizes[name];
    }
    EXPECT_EQ(s.EntryOffsets.items, offsets);
    // The lists for texts, places and frames have one value per show picture. The background is
    // the first entry but has no place in them, so "2=" on the command line means b.gif.
    EXPECT_EQ(s.PictureTexts.items, (std::vector<std::string>{"", "你好", ""}));
    EXPECT_EQ(s.PictureTextPlaces.items, (std::vector<std::string>{"0", "5", "0"}));
    EXPECT_EQ(s.PictureFrames.items, (std::vector<std::string>{"0", "0", "7"}));
    // Three captions were given, but the empty one in the middle is dropped.
    EXPECT_EQ(s.CaptionLines.items, (std::vector<std::string>{"第一行", "second"}));
    EXPECT_EQ(s.CaptionEvery, "2");
    EXPECT_EQ(s.FontName, "黑体");
    EXPECT_EQ(s.FontSize, "30");
    EXPECT_EQ(s.FontBold, "1");
    // Red is in the lowest byte, so "#FF8000" becomes 255 + 128 * 256 = 33023.
    EXPECT_EQ(s.TextColor, "33023");  // red 255, green 128, blue 0
    EXPECT_EQ(s.ShadowColor, "255");
    EXPECT_EQ(s.ShadowLayers, 1);
    EXPECT_EQ(s.PictureOrder, "2");
    EXPECT_EQ(s.IntervalSeconds, "9");
    EXPECT_FLOAT_EQ(s.TimeFactor, 1.5f);
    EXPECT_EQ(s.PictureFit, "1");
    EXPECT_EQ(s.ExportForbidden, "1");
    // No mode was asked for: giving --background alone selects mode 3, the picture.
    EXPECT_EQ(s.BackgroundMode, "3");
    EXPECT_EQ(s.StyleCodes.items, (std::vector<std::string>{"0", "5", "27", "28"}));
    EXPECT_EQ(s.EffectCodes.items, (std::vector<std::string>{"1", "2", "6"}));

    r = RunPack({"--linked", "-o", "Linked.exe", "--background-mode", "gradient", "--gradient-top", "0x00FF0000",
                 "--background-color", "#000080", "--effects", "none", QString::fromStdString(dir.path + "a.jpg")},
                dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    auto linked = ReadSaver(dir.path + "Linked.exe");
    EXPECT_EQ(linked->settings.PayloadSize, "0");
    EXPECT_EQ(linked->settings.Entries.items, (std::vector<std::string>{dir.path + "a.jpg"}));
    EXPECT_EQ(linked->settings.BackgroundMode, "2");
    // A plain number is taken as it stands, so 0x00FF0000 stays 16711680, which is blue because
    // red is the low byte. The "#" form is turned round: "#000080" has blue 128, and 128 * 65536 =
    // 8388608.
    EXPECT_EQ(linked->settings.GradientTopColor, "16711680");
    EXPECT_EQ(linked->settings.BackgroundColor, "8388608");
    // "--effects none" gives an empty list, whereas styles that aren't mentioned at all default to
    // the full set of 32 codes, 0 to 31.
    EXPECT_TRUE(linked->settings.EffectCodes.Empty());
    EXPECT_EQ(linked->settings.StyleCodes.Count(), 32);
}

TEST(PackTool, RefusesBadCommandLinesWithExitStatus2)
{
    TempDir dir;
    WriteWholeFile(dir.path + "a.jpg", test::PictureBytes(8, 8, 0xFF0000, "JPG"));
    WriteWholeFile(dir.path + "short.stub", "MZ");
    // A command line and a piece of the error text it must produce. The locale is "C" unless a
    // case names another, which keeps the English messages independent of the machine's own
    // language.
    struct Case {
        QStringList arguments;
        const char* message;
        const char* locale = "C";
    } cases[] = {
        {{"a.jpg"}, "no output file"},
        {{"-o", "x.scr"}, "no picture"},
        {{"-o", "x.scr", "a.jpg", "--bogus"}, "unknown option --bogus"},
        {{"-o", "x.scr", "gone.jpg"}, "'gone.jpg': cannot be read"},
        {{"-o", "x.scr", "a.jpg", "--frame", "1=8"}, "--frame 1 takes a whole number from 0 to 7"},
        {{"-o", "x.scr", "a.jpg", "--place", "1=7"}, "--place 1"},
        {{"-o", "x.scr", "a.jpg", "--text", "2=hi"}, "--text 2: there is only 1 picture"},
        {{"-o", "x.scr", "a.jpg", "--text", "hi"}, "N=VALUE"},
        {{"-o", "x.scr", "a.jpg", "--background-mode", "picture"}, "needs --background FILE"},
        {{"-o", "x.scr", "a.jpg", "--background-mode", "tiles"}, "solid, gradient or picture"},
        {{"-o", "x.scr", "a.jpg", "--styles", "none"}, "at least one transition style"},
        {{"-o", "x.scr", "a.jpg", "--styles", "0,32"}, "codes from 0 to 31"},
        {{"-o", "x.scr", "a.jpg", "--effects", "3-1"}, "codes from 0 to 6"},
        {{"-o", "x.scr", "a.jpg", "--text-color", "#12345"}, "#RRGGBB"},
        {{"-o", "x.scr", "a.jpg", "--gradient-top", "16777216"}, "16777215"},
        {{"-o", "x.scr", "a.jpg", "--interval", "100"}, "1 to 99"},
        {{"-o", "x.scr", "a.jpg", "--speed", "0"}, "1 to 300"},
        {{"-o", "x.scr", "a.jpg", "--order", "shuffle"}, "list or random"},
        {{"-o", "x.scr", "a.jpg", "--stub", "short.stub"}, "245,248"},
        {{"-o", "x.scr", "a.jpg", "--caption", QString(127, 'c')}, "at most 126"},
        {{"-o", "x.scr", "a.jpg", "--music"}, "--music needs a value"},
        // The saver over one of its own files: the photo would be lost.
        {{"-o", "a.jpg", "a.jpg"}, "'a.jpg' is one of the saver's own files ('a.jpg')"},
        {{"-o", "a.jpg", "."}, "writing the saver would replace it"},
        {{"-o", "./a.jpg", "--background", "a.jpg", "a.jpg"}, "writing the saver would replace it"},
        // The messages of the importer and the writer follow the locale too.
        {{"-o", "x.scr", "gone.jpg"}, "“gone.jpg”：无法读取：", "zh_CN.UTF-8"},
        {{"-o", "x.scr", "a.jpg", "--music", "a.jpg"}, "音乐文件“a.jpg”：不是可以播放的音乐文件", "zh_CN.UTF-8"},
        {{"-o", "x.scr", "a.jpg", "--caption", QString(127, 'c')}, "第 1 行字幕：文字“c", "zh_CN.UTF-8"},
        {{"-o", "x.scr", "a.jpg", "--frame", "1=8"}, "--frame 1 的值", "zh_CN.UTF-8"},
    };
    for (const Case& c : cases) {
        PackRun r = RunPack(c.arguments, dir.path, {}, c.locale);
        const std::string shown = c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.code, 2) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
    }
    // No refused command may leave an output file or a temporary one. The photo is compared byte
    // for byte because three cases name it as the output, once spelled "./a.jpg" and once with the
    // directory "." as the input.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "short.stub"}));
    EXPECT_EQ(ReadWholeFile(dir.path + "a.jpg"), test::PictureBytes(8, 8, 0xFF0000, "JPG"));

    // Help that was asked for is not an error: it goes to standard output with status 0, while the
    // refusals above go to standard error with status 2.
    PackRun help = RunPack({"--help"}, dir.path);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: starsail-pack -o OUT.scr"), std::string::npos);
}

}  // namespace
}  // namespace starsail
