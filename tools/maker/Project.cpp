/*
 * Moves a show between its three forms: the MakerProject being edited, the saver file and the JSON
 * project file. OpenSaverFile reads a saver into a project and keeps its raw records in opened;
 * ToPackSpec turns a project into the writer's input, and FinalPack adds stored records that still
 * match, through KeepStoredRecords. RepointAfterMake must follow when a saver the project reads
 * from has been overwritten. The origin of a file ties these together: it is the file's entry
 * number in the opened saver, so origins and opened have to change together.
 */
#include "Project.h"

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cmath>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "show/SaverContext.h"
#include "startup/SaverMain.h"

namespace starsail::maker {

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Lower-case extension without the dot, so "a.b/Photo.JPG" gives "jpg". A dot in a directory name
// does not count, and a name without a dot gives an empty string.
std::string Extension(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Lower(name.substr(dot + 1));
}

// A text record starts with its length in two bytes, low byte first, followed by that many bytes
// in code page 936: 05 00 announces five. Bytes after the text are ignored here, and a length
// above kMaxTextBytes means the record is no text.
std::optional<std::string> DecodeText(const std::string& raw)
{
    if (raw.size() < 2) return std::nullopt;
    const size_t len = size_t(uint8_t(raw[0])) | (size_t(uint8_t(raw[1])) << 8);
    if (len > size_t(kMaxTextBytes)) return std::nullopt;
    return Cp936ToUtf8(std::string_view(raw).substr(2, len));
}

// Tries to build the record and takes the PackError as the answer, so the test follows the
// writer's own rules.
bool Encodable(const std::string& utf8)
{
    try {
        TextRecord(utf8);
        return true;
    } catch (const PackError&) {
        return false;
    }
}

// Compared by value, not spelling. If either side does not parse as a number, they count as
// different.
bool SameNumber(const std::string& a, const std::string& b)
{
    auto x = ParseDecimal(a), y = ParseDecimal(b);
    return x && y && *x == *y;
}

// "JPG52341" against the tag and size the writer will store.
bool SameEntry(const std::string& old, const std::string& tag, int64_t size)
{
    return old.size() > 3 && old.substr(0, 3) == tag && SameNumber(old.substr(3), std::to_string(size));
}

// A size already known wins, then the length of bytes held in memory, then the size on disk. -1
// means the file could not be examined, which KeepStoredRecords must not take for a length.
int64_t PackFileSize(const PackFile& f)
{
    if (f.size >= 0) return f.size;
    if (f.path.empty()) return int64_t(f.bytes.size());
    struct stat st;
    if (::stat(f.path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_size);
}

PackFile ToPackFile(const SourceFile& f)
{
    PackFile p;
    p.path = f.path;
    // Tag, offset and size are passed on just for an entry inside a saver. A file on disk leaves
    // them at their defaults, and WriterTag then works from its extension.
    if (f.InSaver()) {
        p.tag = f.tag;
        p.offset = f.offset;
        p.size = f.size;
    }
    return p;
}

// The tag the writer stores for a file (derived from the extension as the writer does when none is given).
std::string WriterTag(const PackFile& f, bool music)
{
    // For example, photo.jpeg gives JPG and song.flac gives FLA. A picture's longer extension is
    // not cut, so TIFF cannot equal the three-letter tag SameEntry looks for.
    if (!f.tag.empty()) return f.tag;
    std::string ext = ToUpperAscii(Extension(f.path));
    if (ext == "JPEG" || ext == "JPE" || ext == "JFIF") ext = "JPG";
    if (music && ext.size() > 3) ext = ext.substr(0, 3);
    return ext;
}

// Takes the stored bytes of the opened saver wherever the value the writer would write is the one
// that was read, so that what was not changed comes out as it was (bytes after a text included).
class Overlay {
public:
    // Both are held by reference and must outlive the overlay.
    Overlay(const OpenedSaver& o, PackSpec& pack) : o_(o), pack_(pack) {}

    std::optional<std::string> Old(int64_t n) const
    {
        auto it = o_.records.find(n);
        if (it == o_.records.end()) return std::nullopt;
        return DecodeText(it->second);
    }
    // Copies the whole raw record, from its old number to its new one. The two differ when entries
    // were added, removed or moved.
    void Take(int64_t newN, int64_t oldN)
    {
        auto it = o_.records.find(oldN);
        if (it != o_.records.end()) pack_.rawRecords[newN] = it->second;
    }
    // value is what the writer writes at newN; a value that code page 936 cannot hold (read from
    // broken bytes) is replaced by placeholder, since the stored bytes stand for it.
    void Text(int64_t newN, int64_t oldN, std::string& value, const char* placeholder = "")
    {
        // A missing, undecodable or different old text leaves the record to the writer, so an
        // edited value wins over the stored one.
        auto old = Old(oldN);
        if (!old || *old != value) return;
        Take(newN, oldN);
        // Tested after Take, so a value is replaced just when its stored bytes have been taken
        // over.
        if (!Encodable(value)) value = placeholder;
    }
    void Computed(int64_t n, const std::string& value)
    {
        auto old = Old(n);
        if (old && SameNumber(*old, value)) Take(n, n);
    }
    void Entry(int64_t newN, int64_t oldN, const std::string& tag, int64_t size, bool linked, const std::string& path)
    {
        auto old = Old(oldN);
        if (!old) return;
        // A linked saver stores an entry as its path, an embedded one as tag and size, such as
        // "JPG52341".
        if (linked ? *old == path : SameEntry(*old, tag, size)) Take(newN, oldN);
    }
    void Offset(int64_t newN, int64_t oldN, int64_t offset)
    {
        auto old = Old(oldN);
        if (old && SameNumber(*old, std::to_string(offset))) Take(newN, oldN);
    }
    void Flags(int64_t n, const bool* on, size_t count)
    {
        auto it = o_.records.find(n);
        if (it == o_.records.end()) return;
        // A flag record has no length in front: byte k is flag k. One flag that differs leaves the
        // whole record to the writer.
        for (size_t k = 0; k < count; ++k)
            if ((it->second[k] == '1') != on[k]) return;
        Take(n, n);
    }

private:
    const OpenedSaver& o_;
    PackSpec& pack_;
};

}  // namespace

// pack must come from ToPackSpec of the same project, since both lists are walked by the same
// index. Records 1 to 40 hold settings; then come N entries, N offsets, M texts, M places, M
// frames and L caption lines. With 2 pictures, 1 music file and 1 line: entries 41–43, offsets
// 44–46, texts 47–48, places 49–50, frames 51–52, caption 53.
void KeepStoredRecords(const MakerProject& project, PackSpec& pack)
{
    if (!project.opened) return;
    const OpenedSaver& o = *project.opened;
    Overlay keep(o, pack);
    const int64_t M = int64_t(pack.pictures.size());
    const int64_t K = int64_t(pack.music.size());
    const int64_t N = M + K;
    // At least 1, because a show without captions still stores one empty line.
    const int64_t L = std::max<int64_t>(1, int64_t(pack.captionLines.size()));
    const int64_t oldM = o.pictures, oldN = o.entries, oldL = o.captionLines;

    // Records the writer never writes keep their bytes.
    for (int64_t n : {1, 4, 10, 15, 18, 19, 20, 24, 32, 33, 34, 35, 36, 37, 38, 39, 40}) keep.Take(n, n);
    if (!pack.background) keep.Take(30, 30);

    std::vector<int64_t> sizes;
    int64_t payload = 0;
    bool sized = true;
    // Adds up the payload on the way. One file of unknown size makes the total useless, so sized
    // then keeps record 2 from being compared.
    auto measure = [&](const PackFile& f) {
        int64_t s = PackFileSize(f);
        if (s < 0) sized = false;
        payload += std::max<int64_t>(s, 0);
        return s;
    };
    // sizes holds pictures and then music, so entry i is sizes[i - 1]. The background is kept
    // apart because it has no place in that numbering.
    const int64_t backgroundSize = pack.background ? measure(*pack.background) : 0;
    for (const PackPicture& p : pack.pictures) sizes.push_back(measure(p.file));
    for (const PackFile& m : pack.music) sizes.push_back(measure(m));

    if (sized) keep.Computed(2, pack.linked ? "0" : std::to_string(payload));
    keep.Computed(3, std::to_string(40 + N));
    keep.Computed(11, std::to_string(M));
    keep.Computed(12, std::to_string(K));
    keep.Computed(21, std::to_string(L));
    keep.Text(5, 5, pack.fontName);
    keep.Text(6, 6, pack.fontSize);
    keep.Text(7, 7, pack.textColor);
    keep.Text(8, 8, pack.fontBold);
    keep.Text(9, 9, pack.shadowColor);
    keep.Text(13, 13, pack.pictureOrder);
    keep.Text(14, 14, pack.intervalSeconds);
    keep.Text(16, 16, pack.exportForbidden);
    keep.Text(17, 17, pack.timePercent, "100");
    keep.Text(22, 22, pack.captionEvery);
    keep.Text(23, 23, pack.shadowLayers, "4");
    keep.Text(25, 25, pack.backgroundMode);
    keep.Text(26, 26, pack.gradientTopColor);
    keep.Text(27, 27, pack.backgroundColor);
    keep.Text(31, 31, pack.pictureFit);
    // No style at all is compared as all styles on. The copy is changed for this, not pack.styles.
    std::array<bool, 32> styles = pack.styles;
    if (std::none_of(styles.begin(), styles.end(), [](bool b) { return b; })) styles.fill(true);
    keep.Flags(28, styles.data(), styles.size());
    keep.Flags(29, pack.effects.data(), pack.effects.size());
    if (pack.background && project.background && project.background->origin == 0)
        keep.Entry(30, 30, WriterTag(*pack.background, false), backgroundSize, pack.linked,
                   AbsolutePath(pack.background->path));

    // Offsets run through the payload with the background first. For a background of 1000 bytes
    // and pictures of 200 and 300, entry 1 is at 1000, entry 2 at 1200 and the first music file at
    // 1500.
    int64_t offset = backgroundSize;
    for (int64_t i = 1; i <= N; ++i) {
        const bool isPicture = i <= M;
        const SourceFile& f = isPicture ? project.pictures[size_t(i - 1)].file : project.music[size_t(i - M - 1)];
        const PackFile& written = isPicture ? pack.pictures[size_t(i - 1)].file : pack.music[size_t(i - M - 1)];
        const int64_t j = f.origin;  // its entry number in the opened saver
        // The old entry must be of the same sort. With 2 pictures and 1 music file in the opened
        // saver, a picture may come from 1 or 2 and music just from 3; an origin of -1 fails both
        // tests.
        const bool fromOld = isPicture ? (j >= 1 && j <= oldM) : (j > oldM && j <= oldN);
        if (fromOld) {
            keep.Entry(40 + i, 40 + j, WriterTag(written, !isPicture), sizes[size_t(i - 1)], pack.linked,
                       AbsolutePath(written.path));
            if (!pack.linked) keep.Offset(40 + N + i, 40 + oldN + j, offset);
        }
        // Counted for new files too, since they move the entries after them.
        if (!pack.linked) offset += std::max<int64_t>(sizes[size_t(i - 1)], 0);
    }
    // Texts, places and frames exist for pictures alone and move with their picture. In the layout
    // above, old picture 2 put first takes its text from record 48 to 47.
    for (int64_t i = 1; i <= M; ++i) {
        PackPicture& p = pack.pictures[size_t(i - 1)];
        const int64_t j = project.pictures[size_t(i - 1)].file.origin;
        if (j < 1 || j > oldM) continue;
        keep.Text(40 + 2 * N + i, 40 + 2 * oldN + j, p.text);
        keep.Text(40 + 2 * N + M + i, 40 + 2 * oldN + oldM + j, p.textPlace, "0");
        keep.Text(40 + 2 * N + 2 * M + i, 40 + 2 * oldN + 2 * oldM + j, p.frame, "0");
    }
    // Caption lines have no origin, so they are matched by position; a line whose text differs
    // from the old one there is left to the writer.
    for (int64_t j = 1; j <= int64_t(pack.captionLines.size()) && j <= oldL; ++j)
        keep.Text(40 + 2 * N + 3 * M + j, 40 + 2 * oldN + 3 * oldM + j, pack.captionLines[size_t(j - 1)]);
    // The loop above does not run for an empty list, so the single empty line such a show stores
    // is taken over here.
    if (pack.captionLines.empty() && oldL >= 1) {
        auto old = keep.Old(40 + 2 * oldN + 3 * oldM + 1);
        if (old && old->empty()) keep.Take(40 + 2 * N + 3 * M + 1, 40 + 2 * oldN + 3 * oldM + 1);
    }
    // Records a writer put after the caption lines stay after them.
    const int64_t oldEnd = 40 + 2 * oldN + 3 * oldM + oldL;
    // The distance to the end is kept: if the old records ended at 53 and the new ones end at 58,
    // old record 54 becomes 59.
    const int64_t newEnd = 40 + 2 * N + 3 * M + L;
    for (int64_t n = oldEnd + 1; n <= o.lastRecord; ++n) keep.Take(newEnd + (n - oldEnd), n);
}

namespace {

QJsonObject SourceJson(const SourceFile& f)
{
    QJsonObject o;
    o["path"] = QString::fromStdString(f.path);
    if (f.InSaver()) {
        // JSON numbers are doubles, exact for whole numbers up to 2^53; SourceFromJson refuses
        // anything above that.
        o["offset"] = double(f.offset);
        o["size"] = double(f.size);
        o["tag"] = QString::fromStdString(f.tag);
    }
    if (f.origin >= 0) o["origin"] = f.origin;
    if (!f.label.empty()) o["label"] = QString::fromStdString(f.label);
    return o;
}

// Counterpart of SourceJson. The presence of "size" marks an entry inside a saver, which then also
// needs a valid offset and a tag of three bytes. PackError is thrown for a value that is no
// object, an empty path or an incomplete entry.
SourceFile SourceFromJson(const QJsonValue& v)
{
    if (!v.isObject()) throw PackError("项目文件中有一项不是文件");
    const QJsonObject o = v.toObject();
    SourceFile f;
    f.path = o["path"].toString().toStdString();
    if (f.path.empty()) throw PackError("项目文件中有一个文件没有路径");
    if (o.contains("size")) {
        // A double beyond int64_t's range (or NaN) has no integer to become: check before the cast.
        auto whole = [&](const char* key, int64_t& out) {
            // A missing key or one that is no number becomes -1 and fails the test below. That
            // test is written negated so that NaN, for which both comparisons are false, fails as
            // well.
            const double d = o[key].toDouble(-1);
            if (!(d >= 0 && d <= 9007199254740992.0)) return false;  // 2^53: every whole double below is exact
            out = int64_t(d);
            return true;
        };
        const bool ranged = whole("offset", f.offset) && whole("size", f.size);
        f.tag = o["tag"].toString().toStdString();
        if (!ranged || f.tag.size() != 3) throw PackError("项目文件中的屏保条目不完整：" + f.path);
    }
    f.origin = o.contains("origin") ? o["origin"].toInt(-1) : -1;
    if (f.InSaver()) f.label = o["label"].toString().toStdString();
    return f;
}

template <size_t K>
std::string FlagText(const std::array<bool, K>& on)
{
    // One character per flag, '1' for on and '0' for off, flag 0 first. FlagsFrom reads it back.
    std::string s(K, '0');
    for (size_t k = 0; k < K; ++k)
        if (on[k]) s[k] = '1';
    return s;
}

template <size_t K>
std::array<bool, K> FlagsFrom(const std::string& s)
{
    // Flags start off, so a short string leaves the rest off and a longer one is cut: "101"
    // switches on flags 0 and 2. Any character but '1' counts as off.
    std::array<bool, K> on{};
    for (size_t k = 0; k < K && k < s.size(); ++k) on[k] = s[k] == '1';
    return on;
}

// Pairs a JSON key with the PackSpec member it stands for.
struct SettingField {
    const char* key;
    std::string PackSpec::*field;
};
// Both ProjectJson and ProjectFromJson walk this table, so one new row saves and loads a setting.
// Renaming a key would make project files already saved lose that value. Caption lines, flags and
// the linked switch are no plain strings and are handled apart.
const SettingField kSettingFields[] = {
    {"fontName", &PackSpec::fontName},
    {"fontSize", &PackSpec::fontSize},
    {"textColor", &PackSpec::textColor},
    {"fontBold", &PackSpec::fontBold},
    {"shadowColor", &PackSpec::shadowColor},
    {"pictureOrder", &PackSpec::pictureOrder},
    {"intervalSeconds", &PackSpec::intervalSeconds},
    {"exportForbidden", &PackSpec::exportForbidden},
    {"timePercent", &PackSpec::timePercent},
    {"captionEvery", &PackSpec::captionEvery},
    {"shadowLayers", &PackSpec::shadowLayers},
    {"backgroundMode", &PackSpec::backgroundMode},
    {"gradientTopColor", &PackSpec::gradientTopColor},
    {"backgroundColor", &PackSpec::backgroundColor},
    {"pictureFit", &PackSpec::pictureFit},
};

// Reads what the saver file stores, record by record (the reader has checked that it reads).
OpenedSaver ReadStoredRecords(const std::string& path, const SaverSettings& s, int64_t M, int64_t N, int64_t L)
{
    OpenedSaver o;
    o.path = path;
    o.pictures = M;
    o.entries = N;
    o.captionLines = L;
    const int64_t length = FileLength(path);
    const int64_t payload = s.Embedded() ? int64_t(WholeNumber(s.PayloadSize)) : 0;
    // The file is stub, records, payload, so what remains after taking off stub and payload,
    // divided by the record size, is the number of records. It can exceed the documented layout,
    // and KeepStoredRecords carries that surplus along.
    o.lastRecord = std::max<int64_t>(0, (length - payload - kStubSize) / kRecordSize);
    const std::string head = ReadFileRange(path, kStubSize, o.lastRecord * kRecordSize);
    for (int64_t n = 1; n <= o.lastRecord; ++n)
        o.records[n] = head.substr(size_t((n - 1) * kRecordSize), size_t(kRecordSize));
    return o;
}

}  // namespace

// An entry inside a saver shows its label, or the saver's name and entry number when it has none,
// such as "show.scr #3". A file on disk shows its name without directories.
std::string SourceFile::DisplayName() const
{
    if (InSaver()) return label.empty() ? FileNameOf(path) + " #" + std::to_string(origin) : label;
    std::string name = FileNameOf(path);
    const auto slash = name.find_last_of('\\');  // a path written on Windows
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Size in KB below 1024 KB, else in MB, with one decimal: 52341 bytes with the tag jpg end in "JPG
// · 51.1 KB".
std::string EntryLabel(const std::string& what, const std::string& tag, int64_t size)
{
    const double kb = double(size) / 1024.0;
    const QString amount =
        kb < 1024.0 ? QString("%1 KB").arg(kb, 0, 'f', 1) : QString("%1 MB").arg(kb / 1024.0, 0, 'f', 1);
    return what + " · " + ToUpperAscii(tag) + " · " + amount.toStdString();
}

uint64_t MakerProject::NextId()
{
    // One counter for the whole process, starting at 1, so ids of two projects do not collide in
    // maps keyed by id. Being atomic, it may be used from several threads.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

PackSpec MakerProject::DefaultShow()
{
    PackSpec s;
    s.styles.fill(true);
    s.effects.fill(true);
    return s;
}

namespace {
// What phones, Windows machines and music programs name the files that the player plays.
const char* const kMusicTypes[] = {"mp3", "m4a", "aac",  "wma", "ogg", "oga", "opus", "flac",
                                   "wav", "aif", "aiff", "ape", "wv",  "mka", "ac3",  "amr",
                                   "mp2", "mid", "midi", "kar", "mod", "xm",  "it",   "s3m"};
}  // namespace

bool IsMusicName(const std::string& path)
{
    // Extension returns lower case, so the entries of kMusicTypes must be lower case too.
    const std::string ext = Extension(path);
    return std::any_of(std::begin(kMusicTypes), std::end(kMusicTypes), [&](const char* t) { return ext == t; });
}

std::string MusicFilter()
{
    std::string patterns;
    // The dialog matches names case by case: a camera's or Windows' upper-case names too.
    for (const char* t : kMusicTypes) patterns += std::string(patterns.empty() ? "" : " ") + "*." + t;
    for (const char* t : kMusicTypes) patterns += " *." + ToUpperAscii(t);
    return "音乐 (" + patterns + ");;所有文件 (*)";
}

PackSpec ToPackSpec(const MakerProject& project)
{
    // Starts from the settings in show and rebuilds the lists from the project, so whatever
    // pictures, music, background or raw records show itself held do not get through.
    PackSpec pack = project.show;
    pack.pictures.clear();
    pack.music.clear();
    pack.background.reset();
    pack.rawRecords.clear();
    if (!project.keepStub) pack.stub.clear();
    for (const MakerPicture& p : project.pictures) {
        PackPicture pp;
        pp.file = ToPackFile(p.file);
        pp.text = p.text;
        pp.textPlace = p.textPlace;
        pp.frame = p.frame;
        pack.pictures.push_back(std::move(pp));
    }
    for (const SourceFile& m : project.music) pack.music.push_back(ToPackFile(m));
    // The background is packed just in mode "3". The project keeps its file in other modes, so
    // switching back finds it again.
    if (project.background && pack.backgroundMode == "3") pack.background = ToPackFile(*project.background);
    // Linked mode stores a path, and a path cannot name an entry inside another saver.
    if (pack.linked) {
        for (const MakerPicture& p : project.pictures)
            if (p.file.InSaver())
                throw PackError("“" + p.file.DisplayName() +
                                "”在另一个屏保文件里，链接方式只能使用磁盘上的图片；请选择嵌入方式");
        for (const SourceFile& m : project.music)
            if (m.InSaver())
                throw PackError("“" + m.DisplayName() +
                                "”在另一个屏保文件里，链接方式只能使用磁盘上的音乐；请选择嵌入方式");
    }
    return pack;
}

PackSpec FinalPack(const MakerProject& project)
{
    // ToPackSpec clears rawRecords, so the stored records have to be added after it.
    PackSpec pack = ToPackSpec(project);
    KeepStoredRecords(project, pack);
    return pack;
}

// Throws PackError when the file is missing, too short or refused by the package reader. The
// result carries the settings, the files with their entry numbers as origin, the stub and the raw
// records, which FinalPack needs to write unchanged parts back as they were.
MakerProject OpenSaverFile(const std::string& path)
{
    if (!FileExists(path)) throw PackError("找不到文件：" + path);
    if (FileLength(path) <= kStubSize) throw PackError("这不是星帆图片屏幕保护文件（文件太短）：" + path);
    SaverContext ctx(true);
    PrepareStartup(ctx, path, "");
    if (auto stopped = ReadShowPackage(ctx))
        throw PackError("无法读取这个屏幕保护文件（错误 " + std::to_string(stopped->Number()) + "：" +
                        stopped->Description() + "）：" + path);
    const SaverSettings& s = ctx.settings;
    const std::string own = ctx.start.OwnPath;
    RecordFile f(own);
    const int64_t base = ctx.start.PackageBase;
    // Records are numbered from 1 within the package; base shifts them to their place in the file.
    auto text = [&](int64_t n) { return f.Text(base + n); };

    MakerProject project;
    PackSpec& show = project.show;
    show.linked = !s.Embedded();
    show.fontName = text(5);
    show.fontSize = text(6);
    show.textColor = text(7);
    show.fontBold = text(8);
    show.shadowColor = text(9);
    show.pictureOrder = text(13);
    show.intervalSeconds = text(14);
    show.exportForbidden = text(16);
    show.timePercent = text(17);
    show.captionEvery = text(22);
    show.shadowLayers = text(23);
    show.backgroundMode = text(25);
    show.gradientTopColor = text(26);
    show.backgroundColor = text(27);
    show.pictureFit = text(31);
    show.styles = FlagsFrom<32>(f.Flags(base + 28));
    show.effects = FlagsFrom<7>(f.Flags(base + 29));

    const int64_t N = s.EntryCount, M = s.PictureCount;
    const int64_t L = WholeNumber(text(21));
    const int64_t length = f.Length();
    // Entry 0 is the background, 1 to M are pictures and M + 1 to N music. A linked saver yields
    // just a path; an embedded one yields this saver's path with the entry's offset, size and tag.
    auto source = [&](int32_t k) {
        SourceFile sf;
        sf.origin = k;
        if (!s.Embedded()) {
            sf.path = s.Entries.At(k);
            return sf;
        }
        sf.path = own;
        sf.offset = EntryStart(s, k);
        sf.size = EntrySize(s, k);
        sf.tag = EntryTag(s, k);
        sf.label = EntryLabel(k == 0   ? std::string("背景图片")
                              : k <= M ? "第 " + std::to_string(k) + " 张"
                                       : "第 " + std::to_string(k - M) + " 首",
                              sf.tag, sf.size);
        // Checked while opening, so a cut-off file is reported now with the entry's number and not
        // later when the picture is read.
        if (sf.offset < 0 || sf.size <= 0 || sf.offset + sf.size > length)
            throw PackError("屏幕保护文件已损坏：第 " + std::to_string(k) + " 个文件超出了文件末尾：" + path);
        return sf;
    };
    try {
        for (int32_t i = 1; i <= M; ++i) {
            MakerPicture p;
            p.file = source(i);
            p.text = text(40 + 2 * N + i);
            p.textPlace = text(40 + 2 * N + M + i);
            p.frame = text(40 + 2 * N + 2 * M + i);
            p.id = project.NextId();
            project.pictures.push_back(std::move(p));
        }
        for (int32_t i = int32_t(M) + 1; i <= N; ++i) project.music.push_back(source(i));
        if (show.backgroundMode == "3") project.background = source(0);
        std::vector<std::string> lines;
        for (int64_t j = 1; j <= L; ++j) lines.push_back(text(40 + 2 * N + 3 * M + j));
        // A show without captions stores one empty line; the list keeps the lines a user sees.
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        show.captionLines = lines;
        // Gets L as stored, not the shortened list, because KeepStoredRecords works out from it
        // where the old caption lines end.
        OpenedSaver opened = ReadStoredRecords(own, s, M, N, L);
        show.stub = ReadFileRange(own, 0, kStubSize);
        project.keepStub = true;
        project.opened = std::move(opened);
    } catch (const RunError& e) {
        throw PackError("无法读取这个屏幕保护文件（错误 " + std::to_string(e.Number()) + "）：" + path);
    }
    return project;
}

// Call it after a saver was written from this project in its present order. If the project reads
// from that file, its offsets describe the old contents; they are replaced from the file as it is
// now, paired by position. Returns false and changes nothing when the project does not use the
// file.
bool RepointAfterMake(MakerProject& project, const std::string& written)
{
    const std::string target = AbsolutePath(written);
    bool fromTarget = project.opened && AbsolutePath(project.opened->path) == target;
    auto stale = [&](const SourceFile& f) { return f.InSaver() && AbsolutePath(f.path) == target; };
    for (const MakerPicture& p : project.pictures) fromTarget = fromTarget || stale(p.file);
    for (const SourceFile& m : project.music) fromTarget = fromTarget || stale(m);
    if (project.background) fromTarget = fromTarget || stale(*project.background);
    if (!fromTarget) return false;

    MakerProject fresh = OpenSaverFile(target);
    // Entries read from the new file are named by their places in it; the others keep their names.
    auto repoint = [&](SourceFile& f, const SourceFile& now, int origin) {
        // An entry of the overwritten file is replaced whole. Other files keep their own path and
        // take just their entry number in the new saver.
        if (stale(f)) f = now;
        else f.origin = origin;
    };
    for (size_t i = 0; i < project.pictures.size() && i < fresh.pictures.size(); ++i)
        repoint(project.pictures[i].file, fresh.pictures[i].file, int(i + 1));
    for (size_t k = 0; k < project.music.size() && k < fresh.music.size(); ++k)
        repoint(project.music[k], fresh.music[k], int(project.pictures.size() + k + 1));
    if (project.background && fresh.background) repoint(*project.background, *fresh.background, 0);
    // Replaced together with the origins above, which are entry numbers in this very saver. Old
    // records with new origins would match texts and offsets to the wrong pictures.
    project.opened = fresh.opened;
    if (project.keepStub) project.show.stub = fresh.show.stub;
    return true;
}

// Picture ids, the stub and the raw records are not written. For an opened saver its path is
// stored instead, and ProjectFromJson reads stub and records from there again.
std::string ProjectJson(const MakerProject& project)
{
    QJsonObject root;
    root["format"] = "starsail-maker-project";
    root["version"] = 1;
    QJsonArray pictures;
    for (const MakerPicture& p : project.pictures) {
        QJsonObject o = SourceJson(p.file);
        o["text"] = QString::fromStdString(p.text);
        o["place"] = QString::fromStdString(p.textPlace);
        o["frame"] = QString::fromStdString(p.frame);
        pictures.append(o);
    }
    root["pictures"] = pictures;
    QJsonArray music;
    for (const SourceFile& m : project.music) music.append(SourceJson(m));
    root["music"] = music;
    if (project.background) root["background"] = SourceJson(*project.background);
    QJsonObject settings;
    for (const SettingField& f : kSettingFields) settings[f.key] = QString::fromStdString(project.show.*f.field);
    QJsonArray lines;
    for (const std::string& l : project.show.captionLines) lines.append(QString::fromStdString(l));
    settings["captionLines"] = lines;
    settings["styles"] = QString::fromStdString(FlagText(project.show.styles));
    settings["effects"] = QString::fromStdString(FlagText(project.show.effects));
    settings["linked"] = project.show.linked;
    root["settings"] = settings;
    if (project.opened) {
        root["saver"] = QString::fromStdString(project.opened->path);
        root["keepStub"] = project.keepStub;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

// Throws PackError for text that is no JSON object, for a foreign format and for a version above
// 1. A setting that is absent keeps the default it has in a new project.
MakerProject ProjectFromJson(const std::string& json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (!doc.isObject())
        throw PackError("这不是星帆图片屏幕保护制作的项目文件：" + parseError.errorString().toStdString());
    const QJsonObject root = doc.object();
    if (root["format"].toString() != "starsail-maker-project") throw PackError("这不是星帆图片屏幕保护制作的项目文件");
    if (root["version"].toInt() > 1) throw PackError("这个项目文件来自更新的版本");

    MakerProject project;
    const QJsonObject settings = root["settings"].toObject();
    for (const SettingField& f : kSettingFields)
        if (settings.contains(f.key)) project.show.*f.field = settings[f.key].toString().toStdString();
    project.show.captionLines.clear();
    for (const QJsonValue& l : settings["captionLines"].toArray())
        project.show.captionLines.push_back(l.toString().toStdString());
    if (settings.contains("styles")) project.show.styles = FlagsFrom<32>(settings["styles"].toString().toStdString());
    if (settings.contains("effects")) project.show.effects = FlagsFrom<7>(settings["effects"].toString().toStdString());
    project.show.linked = settings["linked"].toBool(false);
    for (const QJsonValue& v : root["pictures"].toArray()) {
        MakerPicture p;
        p.file = SourceFromJson(v);
        const QJsonObject o = v.toObject();
        p.text = o["text"].toString().toStdString();
        // A missing place or frame becomes "0".
        p.textPlace = o["place"].toString("0").toStdString();
        p.frame = o["frame"].toString("0").toStdString();
        // Ids are not part of the file, so each loaded picture gets a new one.
        p.id = project.NextId();
        project.pictures.push_back(std::move(p));
    }
    for (const QJsonValue& v : root["music"].toArray()) project.music.push_back(SourceFromJson(v));
    if (root.contains("background") && root["background"].isObject())
        project.background = SourceFromJson(root["background"]);

    // The saver the work was opened from: what it stores is taken over again where nothing changed.
    const std::string saver = root["saver"].toString().toStdString();
    // Without the saver the project opens all the same: opened stays empty, and KeepStoredRecords
    // then returns at once.
    if (!saver.empty() && FileExists(saver)) {
        try {
            MakerProject opened = OpenSaverFile(saver);
            project.opened = opened.opened;
            project.keepStub = root["keepStub"].toBool(true);
            project.show.stub = opened.show.stub;
        } catch (const PackError&) {
            // The saver changed or went: the project still holds everything it needs.
        }
    }
    return project;
}

}  // namespace starsail::maker
