/*
 * Builds a saver file from a PackSpec: player stub, 128-byte records, then the payload. MakePlan
 * checks the whole specification, measures the files through ResolveFile and lays out stub and
 * records in memory, so a specification it refuses leaves nothing on disk. BuildSaverBytes and
 * WriteSaverFile both start from that plan and let CopyFile append the payload, one to a string,
 * the other to a temporary file that is renamed at the end. Problems with the input or the disk
 * surface as PackError, and the record numbers must stay in step with ReadShowPackage.
 */
#include "package/Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "package/Messages.h"
#include "package/PictureKind.h"
#include "package/ShowPackage.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Files.h"

namespace starsail {

namespace {

constexpr int64_t kMaxInt32 = 2147483647;

// The launcher: runs the installed player on this very file. A name starting with "-" gets "./"
// so that it can never be taken for an option.
constexpr std::string_view kLauncher =
    "#!/bin/sh\n"
    "# Star Sail (星帆图片屏幕保护) saver: the show follows this launcher in the same file.\n"
    "# Run it with /s to play, /c for the settings, /p ID for a preview; as *.exe it offers to install.\n"
    "case $0 in -*) saver=./$0 ;; *) saver=$0 ;; esac\n"
    "player=${STARSAIL:-starsail}\n"
    "command -v \"$player\" >/dev/null 2>&1 || {\n"
    "    echo \"$0: the Star Sail player ($player) is not installed; install starsail or set STARSAIL\" >&2\n"
    "    exit 127\n"
    "}\n"
    "exec \"$player\" \"$saver\" \"$@\"\n";

// The uninstaller: started by the player with the saver's path, it waits for that player to end
// and then deletes the file, and itself. A process number reused after the player ended is not mistaken for
// it: once our parent is gone we have been handed to another one.
constexpr std::string_view kUninstaller =
    "#!/bin/sh\n"
    "# starsail-uninstaller\n"
    "# Deletes the saver file named by the first argument once the player that started us has ended.\n"
    "[ -n \"$1\" ] || exit 2\n"
    "saver=$1\n"
    "player=${STARSAIL_PLAYER:-$PPID}\n"
    "waited=0\n"
    "while [ \"$player\" -gt 1 ] 2>/dev/null && [ $waited -lt 3600 ] && kill -0 \"$player\" 2>/dev/null; do\n"
    "    if [ -r /proc/$$/stat ]; then\n"
    "        read -r stat < /proc/$$/stat\n"
    "        stat=${stat##*) }\n"
    "        parent=${stat#* }\n"
    "        parent=${parent%% *}\n"
    "        [ \"$parent\" = \"$player\" ] || break\n"
    "    fi\n"
    "    sleep 1\n"
    "    waited=$((waited + 1))\n"
    "done\n"
    "rm -f -- \"$saver\"\n"
    "rm -f -- \"$0\"\n";

constexpr std::string_view kCodecMarker =
    "STARSAIL-CODEC-REGION\n"
    "Star Sail on Linux decodes JPEG with the libjpeg-turbo linked into the player; this region only\n"
    "keeps the saver file layout.\n";

// Being noreturn, it lets callers go on as if the tested condition held, and lets Labelled end in
// its catch block without a return value.
[[noreturn]] void Refuse(const std::string& message) { throw PackError(message); }

std::string SystemMessage(int e) { return std::strerror(e); }

std::string CannotWrite(const std::string& path, int e)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "cannot write '%1': %2"), path, SystemMessage(e));
}

std::string PictureLabel(int64_t n) { return PackSay(QT_TRANSLATE_NOOP("package", "picture %1"), std::to_string(n)); }
std::string MusicLabel(int64_t n) { return PackSay(QT_TRANSLATE_NOOP("package", "music file %1"), std::to_string(n)); }

bool ParseWhole(const std::string& text, int64_t& value)
{
    auto v = ParseDecimal(text);
    if (!v || !std::isfinite(*v)) return false;
    double r = std::nearbyint(*v);
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    value = int64_t(r);
    return true;
}

// TextRecord knows only the text that failed, so its error is thrown again with the name of the
// field in front.
std::string Labelled(const std::string& label, const std::string& utf8)
{
    try {
        return TextRecord(utf8);
    } catch (const PackError& e) {
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: %2"), PackSay(label.c_str()), e.what()));
    }
}

// Fills all 128 characters with '0', not zero bytes, and sets '1' where a switch is on. count must
// not exceed 128, since the loop writes without a bounds check.
std::string FlagRecord(const bool* on, size_t count)
{
    std::string r(size_t(kRecordSize), '0');
    for (size_t i = 0; i < count; ++i)
        if (on[i]) r[i] = '1';
    return r;
}

// Picture and Background pass the same checks; only Music differs, because it must not carry a
// type that the player reads in place.
enum class Role { Picture, Background, Music };

bool IsPictureTag(const std::string& tag) { return PictureKindOfTag(tag) != PictureKind::Other; }

// Exactly three characters, because the reader takes the first three of an entry record as the tag
// and everything after them as the size. The ranges are spelled out to admit ASCII only, whatever
// the locale.
bool IsTagText(const std::string& tag)
{
    if (tag.size() != 3) return false;
    for (char c : tag)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// One file of the package, checked and measured.
struct Entry {
    std::string text;                    // the entry record: tag and size, or the full path
    std::string path;                    // a file on disk to copy into the payload (embedded)
    // Not owned: it points into the PackFile, so the PackSpec must outlive the plan.
    const std::string* bytes = nullptr;  // or bytes given in memory
    // A position in the source file, unrelated to the payload offset that MakePlan writes into the
    // offset records.
    int64_t offset = 0;                  // where the bytes start in path
    int64_t size = 0;
    bool part = false;  // a byte range of path: the file goes on after it
};

// Accepts three forms of input, tested in this order: a byte range when size is 0 or more, bytes
// in memory when there is no path, otherwise a whole file. Each form sets where the bytes come
// from and how many there are; the common part below then checks the type and forms the entry
// text. Nothing is read from the file yet, so CopyFile has to check the size again later.
Entry ResolveFile(const PackFile& file, Role role, const std::string& label, bool linked)
{
    Entry e;
    if (file.size >= 0) {
        if (linked)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: a linked package stores whole files, not a part of '%2'"),
                           label, file.path));
        if (file.tag.empty())
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: a part of a file needs a type tag"), label));
        struct stat st;
        if (file.path.empty() || ::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: cannot read '%2'"), label, file.path));
        // The offset is tested first, so the subtraction cannot go below zero. In a file of 1000
        // bytes, offset 900 with size 100 is accepted and size 101 is refused.
        if (file.offset < 0 || file.offset > int64_t(st.st_size) || file.size > int64_t(st.st_size) - file.offset)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: the bytes %2 to %3 lie beyond the end of '%4'"), label,
                           std::to_string(file.offset), std::to_string(file.offset + file.size), file.path));
        e.path = file.path;
        e.offset = file.offset;
        e.size = file.size;
        e.part = true;
    } else if (file.path.empty()) {
        if (linked)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: a linked package stores file paths, but no path is given"),
                           label));
        if (file.bytes.empty()) Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: no file and no bytes given"), label));
        if (file.tag.empty())
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: bytes without a file name need a type tag"), label));
        e.bytes = &file.bytes;
        e.size = int64_t(file.bytes.size());
    } else {
        struct stat st;
        if (::stat(file.path.c_str(), &st) != 0)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: cannot read '%2': %3"), label, file.path,
                           SystemMessage(errno)));
        if (!S_ISREG(st.st_mode))
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: '%2' is not a regular file"), label, file.path));
        if (::access(file.path.c_str(), R_OK) != 0)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: cannot read '%2': %3"), label, file.path,
                           SystemMessage(errno)));
        e.path = file.path;
        e.size = int64_t(st.st_size);
    }
    // A byte range of size 0 gets this far and is turned down here together with empty files.
    if (e.size == 0)
        Refuse(file.path.empty() ? PackSay(QT_TRANSLATE_NOOP("package", "%1: the bytes are empty"), label)
                                 : PackSay(QT_TRANSLATE_NOOP("package", "%1: '%2' is empty"), label, file.path));
    // For linked files this is the only limit on size, since they add nothing to the length that
    // MakePlan checks.
    if (e.size > kMaxInt32)
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: '%2' is larger than 2,147,483,647 bytes"), label, file.path));

    if (linked) {
        // The player takes a linked file's type from the last three characters of its path.
        std::string full = AbsolutePath(file.path);
        // The last three characters are taken even when they are not the whole extension:
        // "photo.jpeg" gives "PEG" and is refused as a linked picture, though it can be embedded.
        std::string type = ToUpperAscii(full.size() >= 3 ? full.substr(full.size() - 3) : full);
        // A tag given along with a linked file cannot override its name, because the record stores
        // only the path. It is accepted when it agrees with the ending, upper or lower case alike.
        if (!file.tag.empty() && ToUpperAscii(file.tag) != type)
            Refuse(
                PackSay(QT_TRANSLATE_NOOP(
                            "package", "%1: a linked file's type is the end of its name, and '%2' does not end in %3"),
                        label, full, file.tag));
        if (role != Role::Music && !IsPictureTag(type))
            Refuse(PackSay(
                QT_TRANSLATE_NOOP("package",
                                  "%1: a linked picture must end in .jpg, .bmp or .gif (the player takes its type from "
                                  "the last three letters of the name): '%2'"),
                label, full));
        if (role == Role::Music && ReadInPlace(PictureKindOfTag(type)))
            Refuse(
                PackSay(QT_TRANSLATE_NOOP("package", "%1: a music file cannot end in .%2: '%3'"), label, type, full));
        // Whether the absolute path fits into the 126 bytes of a record is settled later, when
        // MakePlan writes it through TextRecord.
        e.text = full;
        return e;
    }

    std::string tag = file.tag;
    // Without a given tag the type comes from the extension: "photo.jpeg" becomes "JPG". A name
    // without a dot yields an empty tag and is refused. Four-letter extensions other than the JPEG
    // spellings are cut to three for music only, so a picture called "a.tiff" fails at this point.
    if (tag.empty()) {
        std::string name = FileNameOf(file.path);
        auto dot = name.rfind('.');
        std::string ext = dot == std::string::npos ? std::string() : ToUpperAscii(name.substr(dot + 1));
        if (ext == "JPEG" || ext == "JPE" || ext == "JFIF") ext = "JPG";
        if (role == Role::Music && ext.size() > 3) ext = ext.substr(0, 3);  // "FLAC" travels as "FLA"
        tag = ext;
        if (!IsTagText(tag))
            Refuse(
                PackSay(QT_TRANSLATE_NOOP(
                            "package",
                            "%1: cannot tell the type of '%2' from its name (the package needs a three-letter type)"),
                        label, file.path));
    }
    if (!IsTagText(tag))
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: the type tag must be three letters or digits, not '%2'"),
                       label, tag));
    // The upper-case copy serves the checks only; a tag given by the caller goes into the record
    // in its own case.
    const std::string upper = ToUpperAscii(tag);
    if (role != Role::Music && !IsPictureTag(upper))
        Refuse(
            file.path.empty()
                ? PackSay(
                      QT_TRANSLATE_NOOP(
                          "package", "%1: the bytes have the type %2; the player shows only JPG, BMP and GIF pictures"),
                      label, tag)
                : PackSay(QT_TRANSLATE_NOOP(
                              "package", "%1: '%2' has the type %3; the player shows only JPG, BMP and GIF pictures"),
                          label, file.path, tag));
    if (role == Role::Music && ReadInPlace(PictureKindOfTag(upper)))
        Refuse(PackSay(
            QT_TRANSLATE_NOOP(
                "package", "%1: a music file cannot carry the type tag %2 (the player would never write it to disk)"),
            label, tag));
    // Tag and size are joined without a separator: a JPG of 48213 bytes becomes "JPG48213", and
    // the reader splits it after the third character.
    e.text = tag + std::to_string(e.size);
    return e;
}

// Everything the file holds before the payload, and the payload's parts in order.
struct Plan {
    // Already at its final length, stub and all records, so the payload can follow directly.
    std::string head;
    // Empty for a linked package, where payloadSize stays 0 as well; that "0" in record 2 is how
    // the reader knows that there are no offsets.
    std::vector<Entry> payload;
    int64_t payloadSize = 0;
};

// Does its work in three steps: check every value and file, compute the final length, then fill
// the records. The length is known before the large buffer is allocated, so an oversized package
// is refused cheaply.
Plan MakePlan(const PackSpec& pack)
{
    if (pack.pictures.empty())
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "no picture: a show needs at least one picture")));
    const int64_t M = int64_t(pack.pictures.size());
    const int64_t K = int64_t(pack.music.size());
    const int64_t N = M + K;
    // At least one caption record is always counted. With no caption lines it stays zero and reads
    // as one empty line.
    const int64_t L = std::max<int64_t>(1, int64_t(pack.captionLines.size()));
    if (40 + N > kMaxInt32 || L > kMaxInt32)
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "too many files or caption lines for a package")));

    // The records start at a fixed distance from the beginning of the file, so a stub of another
    // length would shift every one of them.
    if (!pack.stub.empty() && int64_t(pack.stub.size()) != kPlayerStubSize)
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "the player stub must be exactly 245,248 bytes, not %1"),
                       std::to_string(pack.stub.size())));
    if (pack.backgroundMode == "3" && !pack.background)
        Refuse(PackSay(
            QT_TRANSLATE_NOOP("package", "background mode 3 (a background picture) needs a background picture")));

    int64_t value = 0;
    if (!ParseWhole(pack.shadowLayers, value))
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "the shadow layers must be a whole number, not '%1'"),
                       pack.shadowLayers));
    // An empty pace is allowed because the reader takes it as 100 percent.
    if (!pack.timePercent.empty() && !ParseDecimal(pack.timePercent))
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "the transition pace must be a number of percent, not '%1'"),
                       pack.timePercent));

    // Files first: a missing or unusable file is the likeliest mistake.
    std::vector<Entry> entries;
    // Pictures go in first, then music. Entry numbers 1 to M are therefore pictures and M + 1 to N
    // music, which the labels and the picture records below rely on.
    entries.reserve(size_t(N));
    for (int64_t i = 0; i < M; ++i) {
        const PackPicture& p = pack.pictures[size_t(i)];
        const std::string label = PictureLabel(i + 1);
        entries.push_back(ResolveFile(p.file, Role::Picture, label, pack.linked));
        int64_t frame = -1;
        if (!ParseWhole(p.frame, frame) || frame < 0 || frame > 7)
            Refuse(
                PackSay(QT_TRANSLATE_NOOP("package", "%1: the frame style must be 0 to 7, not '%2'"), label, p.frame));
        if (!ParseWhole(p.textPlace, value))
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "%1: the text place must be a whole number, not '%2'"), label,
                           p.textPlace));
    }
    for (int64_t i = 0; i < K; ++i)
        entries.push_back(ResolveFile(pack.music[size_t(i)], Role::Music, MusicLabel(i + 1), pack.linked));
    // Kept apart from the entries: the background goes into record 30 and is not counted in N.
    std::optional<Entry> background;
    if (pack.background)
        background = ResolveFile(*pack.background, Role::Background,
                                 PackSay(QT_TRANSLATE_NOOP("package", "background picture")), pack.linked);

    // The player keeps positions and sizes in 32 bits, so the whole file must stay below 2 GiB.
    int64_t records = 40 + 2 * N + 3 * M + L;
    // Raw records may lie beyond the regular ones and then lengthen the record area: number 100 in
    // a package of 53 records makes it 100, and the payload moves back accordingly. The checks
    // come before the maximum is taken, so an absurd number cannot inflate the length.
    for (const auto& [n, raw] : pack.rawRecords) {
        if (n < 1)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "raw record %1: records count from 1"), std::to_string(n)));
        if (int64_t(raw.size()) > kRecordSize)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "raw record %1: more than 128 bytes"), std::to_string(n)));
        if (n > kMaxInt32 / kRecordSize)
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "raw record %1: beyond any saver file"), std::to_string(n)));
        records = std::max(records, n);
    }
    int64_t payloadSize = 0;
    if (!pack.linked) {
        if (background) payloadSize += background->size;
        for (const Entry& e : entries) payloadSize += e.size;
    }
    // One embedded picture without music or captions needs 40 + 2 + 3 + 1 = 46 records, so its
    // payload starts at 245248 + 5888 = 251136.
    const int64_t fileLength = kPlayerStubSize + records * kRecordSize + payloadSize;
    if (fileLength > kMaxInt32)
        Refuse(PackSay(QT_TRANSLATE_NOOP(
                           "package",
                           "the saver file would be %1 bytes; the player reads at most 2,147,483,647. Pack it linked "
                           "(--linked) to keep the files where they are, or shrink the photos (--max-pixels)"),
                       std::to_string(fileLength)));

    Plan plan;
    plan.payloadSize = payloadSize;
    std::string& head = plan.head;
    head.reserve(size_t(kPlayerStubSize + records * kRecordSize));
    head = pack.stub.empty() ? LinuxStub() : pack.stub;
    // Zeroed records read as empty text, so records that nothing fills need no further care.
    head.append(size_t(records * kRecordSize), '\0');
    // Record 1 lies directly behind the stub. The copy has no bounds check: it relies on n staying
    // within the record count computed above and on each record having 128 bytes.
    auto put = [&](int64_t n, const std::string& record) {
        std::memcpy(head.data() + size_t(kPlayerStubSize + (n - 1) * kRecordSize), record.data(), record.size());
    };
    // Labels are translated only when a record does not fit.
    auto text = [&](int64_t n, const std::string& label, const std::string& utf8) { put(n, Labelled(label, utf8)); };

    text(2, QT_TRANSLATE_NOOP("package", "payload size"), std::to_string(payloadSize));
    // Stored as the number of the last entry record, so three entries give "43"; the reader takes
    // 40 off again.
    text(3, QT_TRANSLATE_NOOP("package", "entry count"), std::to_string(40 + N));
    text(5, QT_TRANSLATE_NOOP("package", "font name"), pack.fontName);
    text(6, QT_TRANSLATE_NOOP("package", "font size"), pack.fontSize);
    text(7, QT_TRANSLATE_NOOP("package", "text colour"), pack.textColor);
    text(8, QT_TRANSLATE_NOOP("package", "bold flag"), pack.fontBold);
    text(9, QT_TRANSLATE_NOOP("package", "shadow colour"), pack.shadowColor);
    text(11, QT_TRANSLATE_NOOP("package", "picture count"), std::to_string(M));
    text(12, QT_TRANSLATE_NOOP("package", "music count"), std::to_string(K));
    text(13, QT_TRANSLATE_NOOP("package", "picture order"), pack.pictureOrder);
    text(14, QT_TRANSLATE_NOOP("package", "interval"), pack.intervalSeconds);
    text(16, QT_TRANSLATE_NOOP("package", "export flag"), pack.exportForbidden);
    text(17, QT_TRANSLATE_NOOP("package", "transition pace"), pack.timePercent);
    text(21, QT_TRANSLATE_NOOP("package", "caption line count"), std::to_string(L));
    text(22, QT_TRANSLATE_NOOP("package", "caption frequency"), pack.captionEvery);
    text(23, QT_TRANSLATE_NOOP("package", "shadow layers"), pack.shadowLayers);
    text(25, QT_TRANSLATE_NOOP("package", "background mode"), pack.backgroundMode);
    text(26, QT_TRANSLATE_NOOP("package", "gradient top colour"), pack.gradientTopColor);
    text(27, QT_TRANSLATE_NOOP("package", "background colour"), pack.backgroundColor);

    // A set with no style switched on is written as all styles, since the reader would otherwise
    // end up with no style code. An empty set of effects is left as it is, and the reader clears
    // its list for it.
    StyleSet styles = pack.styles;
    if (std::none_of(styles.begin(), styles.end(), [](bool b) { return b; })) styles.fill(true);
    put(28, FlagRecord(styles.data(), styles.size()));
    put(29, FlagRecord(pack.effects.data(), pack.effects.size()));
    if (background) text(30, QT_TRANSLATE_NOOP("package", "background picture"), background->text);
    text(31, QT_TRANSLATE_NOOP("package", "picture fit"), pack.pictureFit);

    // Entries lie back to back after the background picture, which starts the payload at offset 0.
    int64_t offset = background ? background->size : 0;
    // With a background of 500 bytes and pictures of 300 and 200, the offsets are "500" and "800";
    // without the background they are "0" and "300". A background given in a mode other than 3 is
    // still stored and counted, so the offsets hold in every mode.
    for (int64_t i = 1; i <= N; ++i) {
        const Entry& e = entries[size_t(i - 1)];
        text(40 + i, i <= M ? PictureLabel(i) : MusicLabel(i - M), e.text);
        // Linked entries leave their offset records at zero, but the blocks after them keep the
        // same record numbers.
        if (!pack.linked) {
            text(40 + N + i, QT_TRANSLATE_NOOP("package", "offset"), std::to_string(offset));
            offset += e.size;
        }
    }
    // Texts, places and frames form three blocks of M records each, not one group per picture.
    // With N = 3 and M = 2 the texts are in records 47 and 48, the places in 49 and 50, the frames
    // in 51 and 52.
    for (int64_t i = 1; i <= M; ++i) {
        const PackPicture& p = pack.pictures[size_t(i - 1)];
        const std::string n = std::to_string(i);
        text(40 + 2 * N + i, PackSay(QT_TRANSLATE_NOOP("package", "picture %1 text"), n), p.text);
        text(40 + 2 * N + M + i, PackSay(QT_TRANSLATE_NOOP("package", "picture %1 text place"), n), p.textPlace);
        text(40 + 2 * N + 2 * M + i, PackSay(QT_TRANSLATE_NOOP("package", "picture %1 frame"), n), p.frame);
    }
    // Runs over the lines actually given, not over L, so the single record reserved for an empty
    // list is left at zero.
    for (int64_t j = 1; j <= int64_t(pack.captionLines.size()); ++j)
        text(40 + 2 * N + 3 * M + j, PackSay(QT_TRANSLATE_NOOP("package", "caption line %1"), std::to_string(j)),
             pack.captionLines[size_t(j - 1)]);

    // Written last, so a raw record replaces whatever was put there. Padding it to 128 bytes
    // clears the rest of the old record too. Its content is not examined.
    for (const auto& [n, raw] : pack.rawRecords) {
        std::string record = raw;
        record.resize(size_t(kRecordSize), '\0');
        put(n, record);
    }

    // The order must match the offsets written above: background first, then the entries by
    // number.
    if (!pack.linked) {
        if (background) plan.payload.push_back(*background);
        for (Entry& e : entries) plan.payload.push_back(std::move(e));
    }
    return plan;
}

// Appends a file's bytes through out, checking that it still has the size it was planned with.
template <typename Sink>
void CopyFile(const Entry& e, Sink&& out)
{
    if (e.bytes) {
        out(e.bytes->data(), e.bytes->size());
        return;
    }
    int fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO put in its place must not block
    if (fd < 0) Refuse(PackSay(QT_TRANSLATE_NOOP("package", "cannot read '%1': %2"), e.path, SystemMessage(errno)));
    if (e.offset > 0 && ::lseek(fd, off_t(e.offset), SEEK_SET) != off_t(e.offset)) {
        // errno is saved first because close may overwrite it.
        int err = errno;
        ::close(fd);
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "cannot read '%1': %2"), e.path, SystemMessage(err)));
    }
    std::string buf(size_t(1) << 20, '\0');
    int64_t copied = 0;
    for (;;) {
        // A part stops at its end; the rest of its file is not ours.
        const size_t want = e.part ? size_t(std::min<int64_t>(int64_t(buf.size()), e.size - copied)) : buf.size();
        if (want == 0) break;
        ssize_t r = ::read(fd, buf.data(), want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int err = errno;
            ::close(fd);
            Refuse(PackSay(QT_TRANSLATE_NOOP("package", "cannot read '%1': %2"), e.path, SystemMessage(err)));
        }
        if (r == 0) break;
        // A chunk that would run past the planned size is dropped whole, so the output never
        // receives more than the size stored in the entry record.
        if (copied + r > e.size) break;
        out(buf.data(), size_t(r));
        copied += r;
    }
    ::close(fd);
    // One missing byte would shift all later entries away from their offsets, and also the payload
    // start, which the reader counts back from the end of the file. A file that became shorter
    // therefore ends the packing.
    if (copied != e.size)
        Refuse(PackSay(QT_TRANSLATE_NOOP("package", "'%1' changed while the saver was written"), e.path));
}

// write may take only part of the data, so the loop moves on by what was accepted and repeats. A
// result of 0 for a non-empty request is reported as a full disk, since errno says nothing then.
// path serves only the message and is the name the user chose, not the temporary one.
void WriteAll(int fd, const char* data, size_t size, const std::string& path)
{
    while (size > 0) {
        ssize_t w = ::write(fd, data, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) Refuse(CannotWrite(path, w < 0 ? errno : ENOSPC));
        data += w;
        size -= size_t(w);
    }
}

}  // namespace

std::string LinuxStub()
{
    std::string stub(size_t(kPlayerStubSize), '\0');
    // The texts go to the start of their regions and the rest stays zero. Each must remain shorter
    // than its region: the uninstaller has 6656 bytes before the codec region begins at 110592 +
    // 6656 = 117248. The launcher ends in exec, so the shell never tries to run the zeros and
    // records behind it.
    std::memcpy(stub.data(), kLauncher.data(), kLauncher.size());
    std::memcpy(stub.data() + kUninstallerOffset, kUninstaller.data(), kUninstaller.size());
    std::memcpy(stub.data() + kCodecOffset, kCodecMarker.data(), kCodecMarker.size());
    return stub;
}

// Needs the exact shell line at the start and the marker as a complete line within the first 256
// bytes; a marker in the middle of a longer line does not count. The newline that ends the shell
// line may also be the one in front of the marker. An empty region gives false.
bool IsOurUninstaller(std::string_view region)
{
    if (region.substr(0, 10) != "#!/bin/sh\n") return false;
    std::string_view head = region.substr(0, 256);
    const std::string line = "\n" + std::string(kUninstallerMarker) + "\n";
    return head.find(line) != std::string_view::npos;
}

// The counterpart of RecordFile::Text. The limit applies to bytes after conversion, not
// characters: two Chinese characters take four bytes, stored as 04 00, the four bytes, then zeros.
// Text that does not fit is refused, not shortened, so what the reader shows is what was given.
std::string TextRecord(const std::string& utf8)
{
    auto bytes = Utf8ToCp936(utf8);
    if (!bytes)
        throw PackError(PackSay(
            QT_TRANSLATE_NOOP("package", "the text '%1' has a character that code page 936 cannot hold"), utf8));
    if (bytes->size() > size_t(kMaxTextBytes))
        throw PackError(PackSay(
            QT_TRANSLATE_NOOP("package", "the text '%1' needs %2 bytes in code page 936; a record holds at most 126"),
            utf8, std::to_string(bytes->size())));
    std::string record(size_t(kRecordSize), '\0');
    record[0] = char(bytes->size() & 0xFF);
    record[1] = char(bytes->size() >> 8);
    std::memcpy(record.data() + 2, bytes->data(), bytes->size());
    return record;
}

std::string BuildSaverBytes(const PackSpec& pack)
{
    Plan plan = MakePlan(pack);
    std::string out = std::move(plan.head);
    // Room for the payload is reserved at once, so appending does not copy the head again and
    // again.
    out.reserve(out.size() + size_t(plan.payloadSize));
    for (const Entry& e : plan.payload) CopyFile(e, [&](const char* data, size_t size) { out.append(data, size); });
    return out;
}

// Planning comes before the temporary file is made. From then on a failure or a cancel ends in the
// catch block, and an existing file at path stays as it was until the rename succeeds.
void WriteSaverFile(const PackSpec& pack, const std::string& path, const PackProgressFn& progress)
{
    if (path.empty()) Refuse(PackSay(QT_TRANSLATE_NOOP("package", "no output file given")));
    Plan plan = MakePlan(pack);
    PackProgress state;
    state.stage = PackProgress::Stage::Writing;
    state.filesTotal = int64_t(plan.payload.size());
    state.bytesTotal = int64_t(plan.head.size()) + plan.payloadSize;
    int64_t reported = 0;
    // Reports at most once per MiB of progress unless always is set, which is used after the head
    // and at the very end. When the callback returns false, PackCancelled is thrown and takes the
    // same clean-up path as an error. Without a callback nothing can cancel.
    auto report = [&](bool always) {
        if (!progress || (!always && state.bytesDone - reported < (int64_t(1) << 20))) return;
        reported = state.bytesDone;
        if (!progress(state)) throw PackCancelled();
    };

    // A temporary name in the same directory, so the rename replaces the file in one step.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) Refuse(CannotWrite(path, errno));
    try {
        WriteAll(fd, plan.head.data(), plan.head.size(), path);
        state.bytesDone = int64_t(plan.head.size());
        report(true);
        for (const Entry& e : plan.payload) {
            // Empty for an entry given as bytes in memory, which has no path to show.
            state.current = e.path;
            CopyFile(e, [&](const char* data, size_t size) {
                WriteAll(fd, data, size, path);
                state.bytesDone += int64_t(size);
                report(false);
            });
            ++state.filesDone;
        }
        state.current.clear();
        report(true);
        // mkstemp creates the file for its owner alone, so the mode is widened here to make the
        // launcher executable for all. The data is flushed before the rename gives it the final
        // name.
        if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) Refuse(CannotWrite(path, errno));
        int closed = ::close(fd);
        // Cleared before the result is looked at, so the catch block does not close the same
        // descriptor twice. The result matters because close can still report a failed write.
        fd = -1;
        if (closed != 0) Refuse(CannotWrite(path, errno));
        if (::rename(temp.c_str(), path.c_str()) != 0) Refuse(CannotWrite(path, errno));
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        // Rethrown unchanged, so the caller can tell a cancel from a PackError.
        throw;
    }
}

}  // namespace starsail
