/*
 * Reads the 128-byte records behind the player stub and judges whether a file holds a complete set
 * of them. RecordFile fetches and decodes single records. ReadShowPackage uses it to fill
 * ctx.settings: the counts in records 3, 11 and 21 fix where the later blocks of records begin, so
 * each must be known before its lists are read. The payload itself is only located here, not
 * loaded. CheckSaverFile follows the same layout without a context and compares the length it
 * calls for with the real one.
 */
#include "package/ShowPackage.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Files.h"

namespace starsail {

RecordFile::RecordFile(const std::string& path)
{
    auto found = FindNoCase(path);
    if (!found) RaiseError(err::FileNotFound);
    path_ = *found;
    length_ = FileLength(path_);
}

// Record numbers outside 1 to 2^40 are not read at all, which also keeps the offset product from
// overflowing. The resize makes every result exactly 128 characters, so callers may index the
// whole record without checking.
std::string RecordFile::Raw(int64_t record) const
{
    std::string bytes;
    if (record >= 1 && record <= (int64_t(1) << 40))
        bytes = ReadFileRange(path_, (record - 1) * kRecordSize, kRecordSize);
    bytes.resize(size_t(kRecordSize), '\0');
    return bytes;
}

std::string RecordFile::Text(int64_t record) const
{
    std::string raw = Raw(record);
    // The length is stored low byte first: 05 00 means five bytes of text starting at offset 2. A
    // record of zeros therefore reads as an empty string.
    int len = int(uint8_t(raw[0])) | (int(uint8_t(raw[1])) << 8);
    if (len > kMaxTextBytes) RaiseError(err::BadRecordLength);
    return Cp936ToUtf8(std::string_view(raw).substr(2, size_t(len)));
}

std::string RecordFile::Flags(int64_t record) const { return Raw(record); }

namespace {
// A count of list elements that no record of the file could back is a broken file, not a reason to
// allocate: it ends the reading like a failed allocation would.
void CheckCount(int64_t count, const RecordFile& f)
{
    // Negative counts pass; the loops that run from 1 to the count then do nothing.
    if (count > f.RecordCount() + 1) RaiseError(err::OutOfMemory);
}

void Fill(TextList& list, const std::string& flags, int count, int firstIndex)
{
    // The flag at position k stands for code k - 1: flags "0110" store "1" and "2", one after the
    // other from firstIndex. The caller must have sized the list to the number of '1' flags.
    int n = firstIndex;
    for (int k = 1; k <= count; ++k)
        if (flags[size_t(k - 1)] == '1') list.At(n++) = std::to_string(k - 1);
}
}  // namespace

std::optional<RunError> ReadShowPackage(SaverContext& ctx)
{
    SaverSettings& s = ctx.settings;
    const int64_t base = ctx.start.PackageBase;
    try {
        RecordFile f(ctx.start.OwnPath);
        auto text = [&](int64_t n) { return f.Text(base + n); };

        const std::string r3 = text(3);
        s.PayloadSize = text(2);
        s.FontName = text(5);
        s.FontSize = text(6);
        s.TextColor = text(7);
        s.FontBold = text(8);
        s.ShadowColor = text(9);
        const std::string r11 = text(11);
        const std::string r12 = text(12);
        s.PictureOrder = text(13);
        s.IntervalSeconds = text(14);
        s.ExportForbidden = text(16);
        std::string r17 = text(17);
        const std::string r21 = text(21);
        s.CaptionEvery = text(22);
        const std::string r23 = text(23);
        s.BackgroundMode = text(25);
        s.GradientTopColor = text(26);
        s.BackgroundColor = text(27);
        const std::string r28 = f.Flags(base + 28);
        const std::string r29 = f.Flags(base + 29);
        const std::string r30 = text(30);
        s.PictureFit = text(31);

        // Record 3 holds the number of the last entry record, not the count: "43" gives N = 3,
        // with entries in records 41 to 43, offsets in 44 to 46 and picture texts from 47.
        const int64_t N = int64_t(WholeNumber(r3)) - 40;
        if (N < INT32_MIN) RaiseError(err::Overflow);
        s.EntryCount = int32_t(N);
        CheckCount(N, f);
        // Only mode 3 gives the lists an element 0, the background picture. Its offset is fixed at
        // "0" because it opens the payload.
        if (s.BackgroundMode == "3") {
            s.Entries.Size(0, N);
            s.EntryOffsets.Size(0, N);
            s.Entries.At(0) = r30;
            s.EntryOffsets.At(0) = "0";
        } else {
            s.Entries.Size(1, N);
            s.EntryOffsets.Size(1, N);
        }
        for (int64_t i = 1; i <= N; ++i) {
            s.Entries.At(i) = text(40 + i);
            // A payload size of "0" means linked files, which have no offsets. Their N records
            // still take up room, so the blocks below start after 40 + 2N either way.
            if (s.PayloadSize != "0") s.EntryOffsets.At(i) = text(40 + N + i);
        }

        const int64_t M = WholeNumber(r11);
        CheckCount(M, f);
        s.PictureTexts.Size(1, M);
        s.PictureTextPlaces.Size(1, M);
        s.PictureFrames.Size(1, M);
        for (int64_t i = 1; i <= M; ++i) {
            s.PictureTexts.At(i) = text(40 + 2 * N + i);
            s.PictureTextPlaces.At(i) = text(40 + 2 * N + M + i);
            s.PictureFrames.At(i) = text(40 + 2 * N + 2 * M + i);
        }

        const int64_t L = WholeNumber(r21);
        CheckCount(L, f);
        s.CaptionLines.Size(1, L);
        int64_t kept = 0;
        for (int64_t j = 1; j <= L; ++j) {
            std::string line = text(40 + 2 * N + 3 * M + j);
            // Empty lines are dropped and later ones move up: "a", "", "b" ends as two lines. If
            // all are empty, the list keeps its L empty elements.
            if (!line.empty()) s.CaptionLines.At(++kept) = std::move(line);
        }
        if (kept >= 1) s.CaptionLines.items.resize(size_t(kept));
        ctx.time.LetEventsRun();

        s.StyleFlags = r28.substr(0, kStyleCount);
        int styles = 0;
        for (int k = 0; k < kStyleCount; ++k) styles += r28[size_t(k)] == '1';
        s.StyleCodes.Size(1, styles);
        Fill(s.StyleCodes, r28, kStyleCount, 1);

        s.EffectFlags = r29.substr(0, kEffectCount);
        int effects = 0;
        for (int k = 0; k < kEffectCount; ++k) effects += r29[size_t(k)] == '1';
        if (effects > 0) {
            s.EffectCodes.Size(1, effects);
            Fill(s.EffectCodes, r29, kEffectCount, 1);
        } else {
            s.EffectCodes.Clear();
        }

        s.ShadowLayers = WholeNumber(r23);
        s.PictureCount = int32_t(M);
        const int32_t K = WholeNumber(r12);
        CheckCount(K, f);
        s.MusicCount = K;
        // An empty pace counts as 100 percent, a factor of 1; "50" gives 0.5.
        if (r17.empty()) r17 = "100";
        s.TimeFactor = SingleNumber(r17) / 100.0f;
        // The payload is found from the end of the file, so extra records in front of it do no
        // harm.
        const int64_t start = f.Length() - int64_t(WholeNumber(s.PayloadSize));
        if (start < INT32_MIN || start > INT32_MAX) RaiseError(err::Overflow);
        s.PayloadStart = int32_t(start);
    } catch (const RunError& e) {
        if (e.Number() == err::FileAlreadyOpen) return std::nullopt;
        return e;
    } catch (const std::bad_alloc&) {
        return RunError(err::OutOfMemory);
    }
    return std::nullopt;
}

SaverFileCheck CheckSaverFile(const std::string& path)
{
    RecordFile f(path);
    SaverFileCheck check;
    check.length = f.Length();
    constexpr int64_t base = kStubSize / kRecordSize;
    auto present = [&](int64_t n) { return kStubSize + n * kRecordSize <= check.length; };
    // A record that cannot be read as a number from 0 to 2147483647 gives nothing instead of an
    // error; the negated test also turns away NaN.
    auto number = [&](int64_t n) -> std::optional<int64_t> {
        try {
            const double v = NearestReal(DecimalNumber(f.Text(base + n)));
            if (!(v >= 0 && v <= 2147483647.0)) return std::nullopt;
            return int64_t(v);
        } catch (const RunError&) {
            return std::nullopt;
        }
    };
    check.kind = SaverFileCheck::NotASaver;
    // Records 2 and 3 say how much payload and how many entries there are: without them there is
    // no show package at all.
    if (!present(3)) return check;
    const auto payload = number(2), last = number(3);
    if (!payload || !last || *last < 40) return check;
    const int64_t n = *last - 40;
    int64_t m = 0, lines = 0;
    if (present(31)) {
        // The rest of the header must read as the reader reads it.
        for (int64_t r : {5, 6, 7, 8, 9, 13, 14, 16, 17, 22, 23, 25, 26, 27, 30, 31}) {
            try {
                (void)f.Text(base + r);
            } catch (const RunError&) {
                return check;
            }
        }
        const auto pictures = number(11), music = number(12), captions = number(21);
        if (!pictures || !music || !captions) return check;
        m = *pictures;
        lines = *captions;
    }
    check.kind = SaverFileCheck::Complete;
    // The records (entries, offsets, three per picture, the caption lines), then the payload.
    const int64_t records = std::max<int64_t>(31, 40 + 2 * n + 3 * m + lines);
    // With three entries, two of them pictures, and one caption line, 40 + 6 + 6 + 1 = 53 records
    // are needed: 245248 + 6784 = 252032 bytes plus the payload. If record 31 is absent, the
    // picture and caption counts stay 0 and the result is only a lower bound.
    check.needed = kStubSize + records * kRecordSize + *payload;
    if (!present(31) || check.length < check.needed) check.kind = SaverFileCheck::CutOff;
    return check;
}

}  // namespace starsail
