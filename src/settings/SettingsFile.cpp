/*
 * Converts the user's settings to and from a file of fixed-size records, numbered from 1, that
 * hold either a length-prefixed text or a row of flags. Reading assigns field by field into the
 * context; writing builds all the bytes in memory before the disk is touched. Both directions name
 * the same record numbers, so a change to one must be made in the other.
 */
#include "settings/SettingsFile.h"

#include <cstring>

#include "package/ShowPackage.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Files.h"

namespace starsail {

std::optional<RunError> ReadSettingsFile(SaverContext& ctx, const std::string& path)
{
    SaverSettings& s = ctx.settings;
    try {
        RecordFile f(path);
        s.FontName = f.Text(5);
        s.FontSize = f.Text(6);
        s.TextColor = f.Text(7);
        s.FontBold = f.Text(8);
        s.ShadowColor = f.Text(9);
        s.PictureOrder = f.Text(13);
        s.IntervalSeconds = f.Text(14);
        std::string percent = f.Text(15);
        s.CaptionEvery = f.Text(17);
        // These three are read before the lists are rebuilt, so a failure here leaves the previous
        // style and effect lists whole.
        const std::string r18 = f.Text(18);
        const std::string r19 = f.Flags(19);
        const std::string r20 = f.Flags(20);

        s.ShadowLayers = WholeNumber(r18);

        s.StyleFlags = r19.substr(0, kStyleCount);
        // Built from nothing on every reading: a file that enables no style leaves none behind.
        s.StyleCodes.Clear();
        int styles = 0;
        for (int k = 0; k < kStyleCount; ++k) styles += r19[size_t(k)] == '1';
        s.StyleCodes.Size(1, styles);
        // Flags count from 0, the list from 1: with flags 0 and 2 set, place 1 holds "0" and place
        // 2 holds "2".
        for (int k = 0, n = 1; k < kStyleCount; ++k)
            if (r19[size_t(k)] == '1') s.StyleCodes.At(n++) = std::to_string(k);

        s.EffectFlags = r20.substr(0, kEffectCount);
        s.EffectCodes.Clear();
        int effects = 0;
        for (int k = 0; k < kEffectCount; ++k) effects += r20[size_t(k)] == '1';
        if (effects > 0) {
            s.EffectCodes.Size(1, effects);
            for (int k = 0, n = 1; k < kEffectCount; ++k)
                if (r20[size_t(k)] == '1') s.EffectCodes.At(n++) = std::to_string(k);
        }

        // An empty text counts as 100 percent; "150" gives a factor of 1.5.
        if (percent.empty()) percent = "100";
        s.TimeFactor = SingleNumber(percent) / 100.0f;
    } catch (const RunError& e) {
        if (e.Number() == err::FileAlreadyOpen) return std::nullopt;
        return e;
    }
    return std::nullopt;
}

namespace {
void PutText(std::string& file, int record, const std::string& utf8)
{
    auto bytes = Utf8ToCp936(utf8);
    if (!bytes) RaiseError(err::InvalidCall, "文字无法以 GBK 保存: " + utf8);
    if (bytes->size() > size_t(kMaxTextBytes)) RaiseError(err::InvalidCall, "文字超过 126 字节: " + utf8);
    char* r = file.data() + size_t(record - 1) * kRecordSize;
    // The length takes two bytes, low byte first: a 4-byte text starts with 4, 0. Bytes after the
    // text keep what the buffer held before.
    r[0] = char(bytes->size() & 255);
    r[1] = char(bytes->size() >> 8);
    std::memcpy(r + 2, bytes->data(), bytes->size());  // NOLINT(bugprone-not-null-terminated-result): length-prefixed
}

template <size_t K>
void PutFlags(std::string& file, int record, const std::array<bool, K>& on)
{
    char* r = file.data() + size_t(record - 1) * kRecordSize;
    std::memset(r, ' ', size_t(kRecordSize));
    for (size_t i = 0; i < K; ++i)
        if (on[i]) r[i] = '1';
}
}  // namespace

std::string SettingsFileBytes(const SaverSettings& s, const StyleSet& styles, const EffectSet& effects)
{
    // Records that get no Put call below, such as 1 to 4, stay all zeros.
    std::string file(size_t(kSettingsRecords * kRecordSize), '\0');
    PutText(file, 5, s.FontName);
    PutText(file, 6, s.FontSize);
    PutText(file, 7, s.TextColor);
    PutText(file, 8, s.FontBold);
    PutText(file, 9, s.ShadowColor);
    PutText(file, 13, s.PictureOrder);
    PutText(file, 14, s.IntervalSeconds);
    PutText(file, 15, std::to_string(Nearest(double(s.TimeFactor) * 100.0)));
    PutText(file, 17, s.CaptionEvery);
    PutText(file, 18, std::to_string(s.ShadowLayers));
    PutFlags(file, 19, styles);
    PutFlags(file, 20, effects);
    return file;
}

void WriteSettingsFile(const SaverSettings& s, const std::string& path, const StyleSet& styles,
                       const EffectSet& effects)
{
    // Built first, so a text that cannot be stored raises its error before any file changes.
    const std::string bytes = SettingsFileBytes(s, styles, effects);
    // The same file under another letter case ("SEA.SET") is replaced too, so only one remains.
    auto old = FindNoCase(path);
    ReplaceFileAtomically(path, bytes);
    // Deleted only once the new file is in place; the comparison keeps an exact name match from
    // deleting what was just written.
    if (old && *old != path) DeleteFileNoCase(*old);
}

}  // namespace starsail
