// The show package reader over saver files made by the writer, and over files broken on purpose.
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Files.h"

namespace starsail {
namespace {

// The records start right behind the player stub, whose length the writer fixes at 245,248 bytes.
constexpr int64_t kPackageStart = 245248;

// Records are 128 bytes long and counted from 1, so record 1 lies at 245248 and record 3 at 245248
// + 2 * 128 = 245504.
int64_t RecordOffset(int64_t n) { return kPackageStart + (n - 1) * 128; }

// A fresh directory per test, removed afterwards.
struct TempDir {
    // Ends in a slash so that tests can append a bare file name. The object owns the directory, so
    // it must not be copied: the first copy to go would delete the files under the other.
    std::string path;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "starsail-showpackage-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t + "/" : std::string();
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// The outcome of one reading. The settings stay available after an error, because the tests check
// how far the reader got before it stopped.
struct Read {
    std::unique_ptr<SaverContext> ctx = std::make_unique<SaverContext>(true);
    std::optional<RunError> error;
    SaverSettings& s() { return ctx->settings; }
};

// The hook runs after the path is set and before the reading, so whatever it puts into the
// settings is either replaced by the reader or still there for a test to find.
Read ReadFile(const std::string& path, const std::function<void(SaverSettings&)>& before = {})
{
    Read r;
    r.ctx->start.OwnPath = path;
    if (before) before(r.ctx->settings);
    r.error = ReadShowPackage(*r.ctx);
    return r;
}

// Writes the bytes to a fixed name, so a second call with the same directory replaces the earlier
// file. Tests that read several files in a row rely on that.
Read ReadBytes(const TempDir& dir, const std::string& bytes, const std::function<void(SaverSettings&)>& before = {})
{
    const std::string path = dir.path + "Sea.scr";
    WriteWholeFile(path, bytes);
    return ReadFile(path, before);
}

PackFile Bytes(const std::string& tag, size_t size, char fill) { return PackFile{"", std::string(size, fill), tag}; }

// Two pictures and one music file over a background picture (N = 3, M = 2, K = 1).
PackSpec ThreeEntries(const std::string& backgroundMode)
{
    PackSpec pack;
    pack.backgroundMode = backgroundMode;
    // The four sizes differ, so a wrong offset shows up: the background takes bytes 0 to 49, entry
    // 1 starts at 50, entry 2 at 150, entry 3 at 350, and the payload ends at 650.
    pack.background = Bytes("JPG", 50, 'b');
    pack.pictures = {{Bytes("JPG", 100, '1'), "第一张", "3", "4"}, {Bytes("BMP", 200, '2'), "", "0", "7"}};
    pack.music = {Bytes("MP3", 300, '3')};
    pack.captionLines = {"海边"};
    return pack;
}

std::string Record(const std::string& file, int64_t n) { return file.substr(size_t(RecordOffset(n)), 128); }

// A byte-exact text record, the way the player's records are laid out.
std::string TextAt(const std::string& file, int64_t n)
{
    const std::string r = Record(file, n);
    // The length is two bytes, low byte first, and counts encoded bytes, not characters. The casts
    // to uint8_t keep bytes above 127 from turning negative.
    size_t len = uint8_t(r[0]) | (size_t(uint8_t(r[1])) << 8);
    return r.substr(2, len);
}

// The records of the documented layout lie where the player reads them, with or without a
// background picture; only the index range of the entry lists changes.
TEST(ShowPackage, BackgroundModeDecidesTheEntryRange)
{
    for (const std::string mode : {"3", "1"}) {
        SCOPED_TRACE("background mode " + mode);
        TempDir dir;
        const std::string file = BuildSaverBytes(ThreeEntries(mode));

        // Record 3 holds 40 + N, the number of the last entry record, so three entries give 43.
        EXPECT_EQ(TextAt(file, 3), "43");
        // An entry record is the type tag followed directly by the size in bytes. The background
        // has its own record, outside the run that starts at 41.
        EXPECT_EQ(TextAt(file, 30), "JPG50");
        EXPECT_EQ(TextAt(file, 41), "JPG100");
        EXPECT_EQ(TextAt(file, 43), "MP3300");
        // With N = 3 and M = 2, entries take records 41 to 43 and offsets 44 to 46. Then come the
        // texts in 47 and 48, the places in 49 and 50, the frames in 51 and 52, and the captions
        // from 53.
        EXPECT_EQ(TextAt(file, 44), "50");  // entry 1 follows the background's 50 bytes
        EXPECT_EQ(TextAt(file, 46), "350");
        EXPECT_EQ(TextAt(file, 49), "3");  // place of picture 1
        EXPECT_EQ(TextAt(file, 52), "7");  // frame of picture 2
        // The first caption line, in code page 936.
        EXPECT_EQ(Record(file, 53).substr(0, 6), std::string("\x04\x00\xBA\xA3\xB1\xDF", 6));

        Read r = ReadBytes(dir, file);
        // The message is streamed only when the assertion fails, and then error holds a value that
        // can be dereferenced.
        ASSERT_FALSE(r.error) << r.error->what();
        const SaverSettings& s = r.s();
        EXPECT_EQ(s.EntryCount, 3);
        EXPECT_EQ(s.PictureCount, 2);
        EXPECT_EQ(s.MusicCount, 1);
        // The background is entry 0. With it the list runs from 0 to 3, without it from 1 to 3, so
        // pictures and music keep their numbers in both modes.
        EXPECT_EQ(s.Entries.first, mode == "3" ? 0 : 1);
        EXPECT_EQ(s.Entries.Last(), 3);
        EXPECT_EQ(s.EntryOffsets.first, s.Entries.first);
        if (mode == "3") {
            EXPECT_EQ(s.Entries.At(0), "JPG50");
            EXPECT_EQ(s.EntryOffsets.At(0), "0");
        }
        EXPECT_EQ(s.Entries.At(2), "BMP200");
        EXPECT_EQ(s.EntryOffsets.At(3), "350");
        EXPECT_EQ(s.PictureTexts.items, (std::vector<std::string>{"第一张", ""}));
        EXPECT_EQ(s.PictureTextPlaces.items, (std::vector<std::string>{"3", "0"}));
        EXPECT_EQ(s.PictureFrames.items, (std::vector<std::string>{"4", "7"}));
        EXPECT_EQ(s.CaptionLines.items, (std::vector<std::string>{"海边"}));
        EXPECT_EQ(s.FontName, "宋体");

        // The payload is last and back to back: background, then entries 1..3 at their offsets.
        EXPECT_EQ(int64_t(s.PayloadStart), int64_t(file.size()) - 650);
        // The 650 bytes are 50 + 100 + 200 + 300. The background's bytes are stored in mode 1 too,
        // although the entry list then leaves them out.
        EXPECT_EQ(file.substr(size_t(s.PayloadStart), 50), std::string(50, 'b'));
        EXPECT_EQ(file.substr(size_t(s.PayloadStart + 50), 100), std::string(100, '1'));
        EXPECT_EQ(file.substr(size_t(s.PayloadStart + 350)), std::string(300, '3'));
    }
}

TEST(ShowPackage, LinkedPackageStoresPathsAndNoOffsets)
{
    TempDir dir;
    WriteWholeFile(dir.path + "a.jpg", "jpeg bytes");
    WriteWholeFile(dir.path + "b.GIF", "gif bytes");
    WriteWholeFile(dir.path + "song.mp3", "music");
    PackSpec pack;
    pack.linked = true;
    pack.pictures = {{{dir.path + "a.jpg", "", ""}, "A", "1", "2"}, {{dir.path + "b.GIF", "", ""}, "B", "5", "0"}};
    pack.music = {{dir.path + "song.mp3", "", ""}};
    const std::string file = BuildSaverBytes(pack);
    // Record 2 is the payload size. With nothing embedded it is 0, which puts the payload start at
    // the very end of the file, as checked last.
    EXPECT_EQ(TextAt(file, 2), "0");
    EXPECT_EQ(TextAt(file, 44), "");   // offsets keep their place but hold nothing
    EXPECT_EQ(TextAt(file, 47), "A");  // per-picture records still start at 40 + 2N + 1

    Read r = ReadBytes(dir, file);
    ASSERT_FALSE(r.error) << r.error->what();
    const SaverSettings& s = r.s();
    EXPECT_FALSE(s.Embedded());
    EXPECT_EQ(s.Entries.items,
              (std::vector<std::string>{dir.path + "a.jpg", dir.path + "b.GIF", dir.path + "song.mp3"}));
    EXPECT_EQ(s.EntryOffsets.items, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(s.PictureTexts.items, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(s.PictureTextPlaces.items, (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(int64_t(s.PayloadStart), int64_t(file.size()));
}

TEST(ShowPackage, CaptionLinesDropEmptyOnesUnlessAllAreEmpty)
{
    struct Case {
        // The lines given to the writer and the lines the reader keeps. Empty lines are dropped
        // while there is any other text: two empty lines before C leave just C, but two empty
        // lines alone stay two.
        std::vector<std::string> written, read;
    } cases[] = {
        {{"A", "", "B"}, {"A", "B"}},
        {{"", ""}, {"", ""}},
        {{}, {""}},  // a show without captions carries one empty line
        {{"", "", "C"}, {"C"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PackSpec pack;
        pack.pictures = {{Bytes("JPG", 10, 'x')}};
        pack.captionLines = c.written;
        Read r = ReadBytes(dir, BuildSaverBytes(pack));
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.s().CaptionLines.items, c.read) << c.written.size() << " lines written";
    }
}

TEST(ShowPackage, FlagRecordsGiveTheEnabledCodes)
{
    TempDir dir;
    PackSpec pack;
    pack.pictures = {{Bytes("GIF", 10, 'x')}};
    pack.styles[0] = pack.styles[31] = true;
    std::string file = BuildSaverBytes(pack);
    // A flag record has no length prefix: it is 128 digits, where digit i, counted from 0, belongs
    // to code i and the digits past the last code are 0.
    EXPECT_EQ(Record(file, 28), "1" + std::string(30, '0') + "1" + std::string(96, '0'));
    EXPECT_EQ(Record(file, 29), std::string(128, '0'));

    Read none = ReadBytes(dir, file);
    ASSERT_FALSE(none.error);
    EXPECT_EQ(none.s().StyleFlags, "1" + std::string(30, '0') + "1");
    EXPECT_EQ(none.s().StyleCodes.items, (std::vector<std::string>{"0", "31"}));
    EXPECT_EQ(none.s().EffectFlags, "0000000");
    EXPECT_TRUE(none.s().EffectCodes.Empty());

    pack.styles = {};  // none chosen: every style
    pack.effects[2] = pack.effects[6] = true;
    Read some = ReadBytes(dir, BuildSaverBytes(pack));
    ASSERT_FALSE(some.error);
    EXPECT_EQ(some.s().StyleCodes.Count(), 32);
    // The list counts from 1 while the codes count from 0, so the last of the 32 items holds code
    // 31.
    EXPECT_EQ(some.s().StyleCodes.At(32), "31");
    EXPECT_EQ(some.s().EffectCodes.items, (std::vector<std::string>{"2", "6"}));
}

TEST(ShowPackage, PaceRecordGivesTheTimeFactor)
{
    struct Case {
        std::string percent;
        // The percentage divided by 100, so 150 gives 1.5. An empty record counts as 100, and
        // spaces around the number are ignored.
        float factor;
    } cases[] = {{"", 1.0f}, {"150", 1.5f}, {"100", 1.0f}, {" 50 ", 0.5f}};
    for (const Case& c : cases) {
        TempDir dir;
        PackSpec pack;
        pack.pictures = {{Bytes("JPG", 10, 'x')}};
        pack.timePercent = c.percent;
        // The factor starts at 7, which no case expects, so a reader that skipped the empty record
        // could not pass as having set 1.0.
        Read r = ReadBytes(dir, BuildSaverBytes(pack), [](SaverSettings& s) { s.TimeFactor = 7; });
        ASSERT_FALSE(r.error);
        EXPECT_FLOAT_EQ(r.s().TimeFactor, c.factor) << "'" << c.percent << "'";
    }
}

// A saver file of 1,000,000 bytes with a payload of 300,000: the payload starts at 700,000.
TEST(ShowPackage, PayloadStartIsTheFileLengthLessThePayload)
{
    TempDir dir;
    PackSpec pack;
    pack.pictures = {{Bytes("JPG", 52341, 'p')}};
    pack.music = {Bytes("MP3", 300000 - 52341, 'm')};
    const std::string made = BuildSaverBytes(pack);
    const std::string payload = made.substr(made.size() - 300000);
    const std::string head = made.substr(0, made.size() - 300000);
    ASSERT_EQ(TextAt(made, 2), "300000");
    // Anything may lie between the records and the payload; only the file's length counts.
    std::string file = head + std::string(1000000 - 300000 - head.size(), '\0') + payload;
    ASSERT_EQ(file.size(), 1000000u);

    Read r = ReadBytes(dir, file);
    ASSERT_FALSE(r.error);
    // 1000000 - 300000 = 700000. The entry offsets count from this point, so entry 1 stays at 0
    // however much padding comes before.
    EXPECT_EQ(r.s().PayloadStart, 700000);
    EXPECT_EQ(r.s().EntryOffsets.At(1), "0");
    EXPECT_EQ(r.s().Entries.At(1), "JPG52341");
    EXPECT_EQ(file.substr(700000, 52341), std::string(52341, 'p'));
    EXPECT_EQ(file[752341], 'm');
}

// The sound package that the damage tests start from: N = 3, M = 2, K = 1, no background picture,
// and 10 + 20 + 30 = 60 payload bytes.
PackSpec Simple()
{
    PackSpec pack;
    pack.pictures = {{Bytes("JPG", 10, 'x')}, {Bytes("JPG", 20, 'y')}};
    pack.music = {Bytes("MP3", 30, 'z')};
    pack.effects.fill(true);
    return pack;
}

// A text record whose length field can claim more than the 126 bytes that follow it, which
// TextRecord refuses to make.
std::string LengthRecord(int length)
{
    return std::string{char(length & 255), char(length >> 8)} + std::string(126, 'a');
}

// Well-formed as a text record, so what fails in the reader is the conversion to a number or the
// use of that number, not the record itself.
std::string NumberRecord(const std::string& text) { return TextRecord(text); }

// Values the reader would have to replace if it got that far.
void Sentinels(SaverSettings& s)
{
    s.FontName = "before";
    s.PayloadSize = "before";
    // No sound file gives a negative count, so -1 marks a field the reader did not reach.
    s.EntryCount = -1;
    s.PictureCount = -1;
    s.MusicCount = -1;
    s.ShadowLayers = -1;
    s.TimeFactor = -1;
    s.PayloadStart = -1;
    s.EffectCodes.Size(1, 1);
    s.EffectCodes.At(1) = "before";
}

// A broken record ends the reading at its step: what came before is assigned, the rest keeps
// its earlier value.
TEST(ShowPackage, BrokenRecordsStopTheReadingAtTheirStep)
{
    struct Case {
        const char* name;
        int64_t record;
        std::string raw;
        int error;
        // Runs whatever the outcome; after an error it pins down how far the reader got.
        std::function<void(const SaverSettings&)> check;
    } cases[] = {
        {"text length 127 in record 5", 5, LengthRecord(127), err::BadRecordLength,
         [](const SaverSettings& s) {
             EXPECT_NE(s.PayloadSize, "before");  // record 2 is read before record 5
             EXPECT_EQ(s.FontName, "before");
         }},
        {"text length 126 is the longest", 5, LengthRecord(126), 0,
         [](const SaverSettings& s) { EXPECT_EQ(s.FontName, std::string(126, 'a')); }},
        {"record 3 not a number", 3, NumberRecord("x43"), err::TypeMismatch,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.FontName, "宋体");  // every direct field of step 2 is read first
             EXPECT_EQ(s.EntryCount, -1);
         }},
        {"record 11 not a number", 11, NumberRecord("two"), err::TypeMismatch,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.Entries.Count(), 3);
             EXPECT_TRUE(s.PictureTexts.Empty());
             EXPECT_EQ(s.PictureCount, -1);
         }},
        {"record 21 not a number", 21, NumberRecord("1a"), err::TypeMismatch,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.PictureTexts.Count(), 2);
             EXPECT_TRUE(s.CaptionLines.Empty());
             EXPECT_TRUE(s.StyleCodes.Empty());
         }},
        {"record 23 not a number", 23, NumberRecord(""), err::TypeMismatch,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.EffectCodes.Count(), 7);
             EXPECT_EQ(s.ShadowLayers, -1);
             // The picture texts are already read by now, but PictureCount is set only after the
             // shadow layers, as the next case shows.
             EXPECT_EQ(s.PictureCount, -1);
         }},
        {"record 12 not a number", 12, NumberRecord("-"), err::TypeMismatch,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.ShadowLayers, 4);
             EXPECT_EQ(s.PictureCount, 2);
             EXPECT_EQ(s.MusicCount, -1);
             EXPECT_EQ(s.TimeFactor, -1);
         }},
        {"record 17 not a number", 17, NumberRecord("fast"), err::TypeMismatch,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.MusicCount, 1);
             EXPECT_EQ(s.TimeFactor, -1);
             EXPECT_EQ(s.PayloadStart, -1);
         }},
        {"no style flag: the reading ends after the count", 28, std::string(128, '0'), err::SubscriptOutOfRange,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.StyleFlags, std::string(32, '0'));
             // The list still has its sentinel instead of being empty, so the reader stopped at
             // the styles, before it touched the effects.
             EXPECT_EQ(s.EffectCodes.items, (std::vector<std::string>{"before"}));
             EXPECT_EQ(s.ShadowLayers, -1);
             EXPECT_EQ(s.TimeFactor, -1);
             EXPECT_EQ(s.PayloadStart, -1);
         }},
        {"no picture", 11, NumberRecord("0"), err::SubscriptOutOfRange,
         [](const SaverSettings& s) { EXPECT_TRUE(s.PictureTexts.Empty()); }},
        {"no entry without a background picture", 3, NumberRecord("40"), err::SubscriptOutOfRange,
         [](const SaverSettings& s) { EXPECT_EQ(s.EntryCount, 0); }},
        {"entry count far beyond the file", 3, NumberRecord("2000000040"), err::OutOfMemory,
         [](const SaverSettings& s) { EXPECT_TRUE(s.Entries.Empty()); }},
        {"picture count far beyond the file", 11, NumberRecord("999999999"), err::OutOfMemory,
         [](const SaverSettings& s) { EXPECT_TRUE(s.PictureTexts.Empty()); }},
        {"caption count far beyond the file", 21, NumberRecord("2147483647"), err::OutOfMemory,
         [](const SaverSettings& s) { EXPECT_TRUE(s.CaptionLines.Empty()); }},
        {"music count far beyond the file", 12, NumberRecord("2147483646"), err::OutOfMemory,
         [](const SaverSettings& s) {
             EXPECT_EQ(s.PictureCount, 2);
             EXPECT_EQ(s.MusicCount, -1);
         }},
        {"payload size beyond 32 bits", 2, NumberRecord("3000000000"), err::Overflow,
         [](const SaverSettings& s) {
             // Record 2 is kept as text when it is first read and turned into a number only for
             // the payload start, so 3000000000, above the 32-bit maximum of 2147483647, stops
             // nothing until then.
             EXPECT_FLOAT_EQ(s.TimeFactor, 1.0f);
             EXPECT_EQ(s.PayloadStart, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PackSpec pack = Simple();
        pack.rawRecords[c.record] = c.raw;
        Read r = ReadBytes(dir, BuildSaverBytes(pack), Sentinels);
        if (c.error == 0) {
            EXPECT_FALSE(r.error) << r.error->what();
        } else {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->Number(), c.error);
        }
        c.check(r.s());
    }
}

TEST(ShowPackage, TruncatedFilesStopWithoutCrashing)
{
    PackSpec pack = Simple();
    const std::string whole = BuildSaverBytes(pack);
    const int64_t payload = 60;
    const int64_t recordsEnd = int64_t(whole.size()) - payload;
    const int64_t cuts[] = {0,
                            1,
                            1000,
                            kPackageStart,
                            RecordOffset(3) + 1,
                            RecordOffset(20),
                            RecordOffset(28),
                            RecordOffset(28) + 1,
                            RecordOffset(29) - 1,
                            RecordOffset(45) + 7,
                            recordsEnd,
                            recordsEnd + 25};
    for (int64_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TempDir dir;
        Read r = ReadBytes(dir, whole.substr(0, size_t(cut)), Sentinels);
        // One byte of record 28 is enough to go on: Simple chooses no style, so the writer sets
        // every flag, and that single byte reads as style 0 switched on.
        if (cut <= RecordOffset(28)) {
            // Missing records read as zero bytes: an empty count or no style flag ends the reading.
            EXPECT_TRUE(r.error);
        } else {
            EXPECT_FALSE(r.error);
            // The reader does not notice the cut; it takes 60 from whatever length the file has.
            // With 25 payload bytes left, the start comes out 35 bytes before the end of the
            // records.
            EXPECT_EQ(r.s().PayloadStart, cut - payload);
        }
    }
    TempDir dir;
    Read missing = ReadFile(dir.path + "nothing.scr", Sentinels);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->Number(), err::FileNotFound);
    // A FIFO in the saver's place reads as an empty file instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir.path + "fifo.scr").c_str(), 0600), 0);
    Read fifo = ReadFile(dir.path + "fifo.scr", Sentinels);
    ASSERT_TRUE(fifo.error);
    EXPECT_EQ(fifo.error->Number(), err::TypeMismatch);
}

// Random files and randomly damaged saver files: the reader always returns, with one of its own
// errors or none, and what it read is consistent.
TEST(ShowPackage, RandomBytesNeverCrashOrHang)
{
    TempDir dir;
    const std::string base = BuildSaverBytes(Simple());
    const int64_t records = (int64_t(base.size()) - 60 - kPackageStart) / 128;
    // A fixed seed makes the rounds the same on each run, so a failing round can be repeated by
    // its number.
    std::mt19937 rng(20240917);
    const int64_t sizes[] = {
        0, 1, 127, 128, 4096, kPackageStart - 1, kPackageStart, kPackageStart + 200, int64_t(base.size())};
    int clean = 0, stopped = 0;
    for (int round = 0; round < 300; ++round) {
        std::string file;
        if (round % 3 == 0) {
            // The first nine such rounds, 0 to 24, go through the nine fixed sizes; the later ones
            // take a random size below 300,000, which can reach into the records.
            file.resize(size_t(round < 27 ? sizes[round / 3] : rng() % 300000));
            for (char& c : file) c = char(rng());
        } else {
            // A saver file damaged in its records: random bytes, random lengths, random numbers.
            file = base;
            const int damage = 1 + int(rng() % 12);
            for (int k = 0; k < damage; ++k) {
                const int64_t n = 1 + int64_t(rng() % uint32_t(records));
                const size_t at = size_t(RecordOffset(n));
                switch (rng() % 3) {
                case 0: file[at + rng() % 128] = char(rng()); break;
                case 1:
                    // The length field becomes 0 to 511, so it is often above the limit of 126 and
                    // sometimes just a wrong but allowed length.
                    file[at] = char(rng());
                    file[at + 1] = char(rng() % 2);
                    break;
                default: {
                    // Shifting a random 32-bit value right by 0 to 30 places spreads the numbers
                    // over small and huge sizes, positive and negative, so that both plausible and
                    // absurd counts turn up.
                    std::string number = std::to_string(int32_t(rng()) >> (rng() % 31));
                    file.replace(at, 128, TextRecord(number));
                }
                }
            }
            if (rng() % 4 == 0) file.resize(size_t(rng() % file.size()));
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(file.size()) + " bytes");
        Read r = ReadBytes(dir, file);
        if (r.error) {
            const int known[] = {err::Overflow, err::OutOfMemory, err::SubscriptOutOfRange, err::TypeMismatch,
                                 err::BadRecordLength};
            EXPECT_NE(std::find(std::begin(known), std::end(known), r.error->Number()), std::end(known))
                << r.error->what();
            ++stopped;
        } else {
            // These must hold after any reading without an error, because an empty style list
            // stops the reader and the texts are sized by the picture count.
            EXPECT_GE(r.s().StyleCodes.Count(), 1);
            EXPECT_EQ(r.s().PictureTexts.Count(), r.s().PictureCount);
            ++clean;
        }
    }
    // Both outcomes must be common, or the damage is not reaching the reader's later steps.
    EXPECT_GT(clean, 30);
    EXPECT_GT(stopped, 30);
}

// Before anything reads it as a saver, a file is told to be a whole saver, no saver at all, or a
// saver cut off at some byte of the length its records call for.
TEST(CheckSaverFile, CompleteSaversNoSaversAndCutOffOnes)
{
    TempDir dir;
    const std::string path = dir.path + "x.scr";
    auto check = [&](const std::string& bytes) {
        WriteWholeFile(path, bytes);
        return CheckSaverFile(path);
    };
    PackSpec linked;
    linked.linked = true;
    WriteWholeFile(dir.path + "a.jpg", "jpeg");
    linked.pictures = {{PackFile{dir.path + "a.jpg", "", ""}, "", "0", "0"}};
    PackSpec many = ThreeEntries("1");
    many.captionLines = {"一", "", "三"};
    for (const PackSpec& pack : {ThreeEntries("3"), ThreeEntries("1"), linked, many}) {
        const std::string whole = BuildSaverBytes(pack);
        EXPECT_EQ(check(whole).kind, SaverFileCheck::Complete);
        // Cut in the payload, in the entry records and in the header records.
        for (int64_t at : {int64_t(whole.size()) - 1, RecordOffset(42), RecordOffset(20)}) {
            if (at >= int64_t(whole.size())) continue;
            SCOPED_TRACE("cut at " + std::to_string(at));
            const SaverFileCheck c = check(whole.substr(0, size_t(at)));
            EXPECT_EQ(c.kind, SaverFileCheck::CutOff);
            EXPECT_EQ(c.length, at);
            // The caption count in record 21 is part of the sum, so a cut at record 20 leaves the
            // full length unknown and just a lower bound is checked. Cuts behind the header must
            // give the exact length.
            if (at >= RecordOffset(32)) EXPECT_EQ(c.needed, int64_t(whole.size()));
            else EXPECT_GT(c.needed, at);  // the header is cut: at least the records it names
        }
    }
    // Two x bytes read as a record length of 120 + 120 * 256 = 30840, far above 126, so no record
    // here can be valid text.
    std::string text(300000, 'x');  // longer than the stub, but text where the records should be
    // Exactly the stub with no record behind it. On its own, and followed by 40 records of zero
    // bytes, it does not count as a saver that was cut off.
    const std::string stub = BuildSaverBytes(ThreeEntries("1")).substr(0, size_t(kPackageStart));
    for (const std::string& bytes :
         {std::string(), std::string("just some words\n"), text, stub, stub + std::string(128 * 40, '\0')}) {
        const SaverFileCheck c = check(bytes);
        EXPECT_EQ(c.kind, SaverFileCheck::NotASaver) << bytes.size() << " bytes";
        EXPECT_EQ(c.length, int64_t(bytes.size()));
    }
}

}  // namespace
}  // namespace starsail
