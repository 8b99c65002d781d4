/*
 * Turns paths into files a package can carry. CollectPictures walks files, folders and lists,
 * tells each type from the first bytes and fixes the order. PictureImport::Prepare then runs
 * PrepareOne on several threads: a picture the player can show passes through by path, another is
 * rewritten as a JPEG in a work directory. The threads share one State with a memory budget, the
 * notes and that directory. For linked packages Publish moves the directory into place after
 * Prepare, and the destructor undoes this unless Commit came first. Failures travel as PackError;
 * the two preview readers at the end catch it and return a null image.
 */
#include "package/PictureImport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <turbojpeg.h>
#include <webp/decode.h>
#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "package/HeifModule.h"
#include "package/Messages.h"
#include "package/PictureRows.h"
#include "package/Pictures.h"
#include "platform/AudioDecoder.h"
#include "platform/Files.h"
#include "platform/MediaModule.h"
#include "platform/MediaPlayer.h"
#include "platform/RunError.h"
#include "surfaces/Parallel.h"

namespace starsail {

namespace fs = std::filesystem;

namespace {

// reason is already in the locale's language.
[[noreturn]] void Refuse(const std::string& path, const std::string& reason)
{
    throw PackError(PackSay(QT_TRANSLATE_NOOP("package", "'%1': %2"), path, reason));
}

// The helpers from here on build the second half of Refuse's sentence, whose subject is the quoted
// path, so they start in lower case and name no file.
std::string CannotBeRead(const std::string& why)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "cannot be read: %1"), why);
}
std::string NotDecodable(const std::string& why)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "is not a JPEG that can be decoded: %1"), why);
}
std::string CannotBeReadAs(PictureType type, const std::string& why)
{
    return PackSay(QT_TRANSLATE_NOOP("package", "cannot be read as %1: %2"), PictureTypeName(type), why);
}

// substr cuts the count to what is there, so an s shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// --- EXIF -------------------------------------------------------------------------------------

struct TiffReader {
    // A view of the whole TIFF block, not a copy. Offsets count from its first byte, as those
    // stored in the block do.
    std::string_view b;
    bool big = false;
    // Works in 64 bits, so a 32-bit offset plus a length cannot wrap round. A negative offset
    // fails, which lets -1 stand for "no directory".
    bool Has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at + n <= int64_t(b.size()); }
    // Checks no bounds: call Has first. Bytes 01 12 give 0x0112 when big and 0x1201 otherwise. The
    // cast to uint8_t keeps bytes from 0x80 up from being sign-extended.
    uint32_t U16(int64_t at) const
    {
        auto c = [&](int64_t i) { return uint32_t(uint8_t(b[size_t(at + i)])); };
        return big ? (c(0) << 8) | c(1) : c(0) | (c(1) << 8);
    }
    // The same contract as U16 for four bytes: the caller has checked the range.
    uint32_t U32(int64_t at) const
    {
        auto c = [&](int64_t i) { return uint32_t(uint8_t(b[size_t(at + i)])); };
        return big ? (c(0) << 24) | (c(1) << 16) | (c(2) << 8) | c(3)
                   : c(0) | (c(1) << 8) | (c(2) << 16) | (c(3) << 24);
    }
    // Calls entry(tag, type, count, entry offset) for each entry of the directory at `at`.
    template <typename F>
    void Directory(int64_t at, F&& entry) const
    {
        // An offset outside the block yields no calls rather than an error, so broken EXIF data
        // counts as absent.
        if (!Has(at, 2)) return;
        const uint32_t n = U16(at);
        // Entries of 12 bytes follow the two-byte count: in a directory at 8 the second one starts
        // at 8 + 2 + 12 = 22. A count larger than the block can hold gives just the entries that
        // fit whole.
        for (uint32_t i = 0; i < n && Has(at + 2 + 12 * int64_t(i), 12); ++i) {
            const int64_t e = at + 2 + 12 * int64_t(i);
            // The 12 bytes at e are known to be there, so the callback may read the value field at
            // e + 8 without asking Has again.
            entry(U16(e), U16(e + 2), U32(e + 4), e);
        }
    }
    // Reads a date of the form "YYYY:MM:DD HH:MM:SS", 19 characters, and returns an empty string
    // for whatever does not look like one.
    std::string Ascii(uint32_t type, uint32_t count, int64_t e) const
    {
        if (type != 2 || count < 19) return {};
        // A value of more than four bytes lies elsewhere in the block, and the entry's value field
        // holds its offset.
        const int64_t at = count <= 4 ? e + 8 : int64_t(U32(e + 8));
        if (!Has(at, 19)) return {};
        std::string s(b.substr(size_t(at), 19));
        // The all-zero date is what a camera without a set clock writes. It counts as no date, so
        // that such pictures do not sort before the rest.
        return s.find_first_not_of("0123456789: ") == std::string::npos && s != "0000:00:00 00:00:00" ? s
                                                                                                      : std::string();
    }
};

}  // namespace

// Reads the first directory for the orientation, the change date and the place of the EXIF
// directory, then that directory for the date of the shot. Data that is no TIFF block gives the
// default facts.
ExifFacts ReadTiffExif(std::string_view tiff)
{
    ExifFacts facts;
    TiffReader r{tiff};
    if (StartsWith(tiff, "MM")) r.big = true;
    else if (!StartsWith(tiff, "II")) return facts;
    // The eight header bytes must be there before the version at 2 and the directory offset at 4
    // are read. BigTIFF has 43 in place of 42 and ends here, although DetectPictureType counts it
    // as TIFF.
    if (!r.Has(0, 8) || r.U16(2) != 42) return facts;
    facts.bigEndian = r.big;
    // Stays -1 when no entry points to an EXIF directory. Has rejects that, so the second walk
    // below then does nothing.
    int64_t exifDir = -1;
    std::string changed, taken;
    r.Directory(r.U32(4), [&](uint32_t tag, uint32_t type, uint32_t count, int64_t e) {
        if (tag == 0x0112 && type == 3 && count >= 1) {
            // A 16-bit value sits in the first two of the four value bytes in both byte orders, so
            // U16 at e + 8 is right for either.
            const uint32_t v = r.U16(e + 8);
            // Kept even when the value itself is out of range, because TurnJpeg later overwrites
            // the two bytes at this place.
            facts.orientationOffset = e + 8;
            // Values outside 1 to 8 count as upright. TurnJpeg indexes a table of nine with this
            // number and relies on the range.
            facts.orientation = v >= 1 && v <= 8 ? int(v) : 1;
        } else if (tag == 0x0132) {
            changed = r.Ascii(type, count, e);
        } else if (tag == 0x8769 && count == 1) {
            exifDir = r.U32(e + 8);
        }
    });
    r.Directory(exifDir, [&](uint32_t tag, uint32_t type, uint32_t count, int64_t e) {
        if (tag == 0x9003) taken = r.Ascii(type, count, e);
    });
    // The moment of the shot wins over the date of the last change, which editing programs
    // rewrite.
    facts.date = taken.empty() ? changed : taken;
    return facts;
}

// Finds the EXIF block of a JPEG and reads it with ReadTiffExif. The orientation offset in the
// result counts from the start of the JPEG, so TurnJpeg can patch the file's bytes directly.
ExifFacts ReadJpegExif(std::string_view jpeg)
{
    // The markers before the first scan; EXIF is an APP1 segment starting "Exif\0\0".
    size_t at = 2;
    // The walk begins after the two bytes of the start marker. A step needs four bytes: the marker
    // and the length that follows it.
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // After the start of a scan comes compressed data, and after the end marker nothing
        // belongs to the picture, so there are no more segments to walk.
        if (marker == 0xDA || marker == 0xD9) break;
        const size_t length = (size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]);
        // The length counts its own two bytes, so less than 2 is impossible. A segment running
        // past the end stops the search, as when only the first part of a file was read.
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        // The length 6 is spelled out because the literal contains zero bytes, at which a plain C
        // string would end. Eight is the least length that holds the length field and this name.
        if (marker == 0xE1 && length >= 8 && jpeg.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) {
            // Two bytes of marker, two of length and six of name come before the TIFF header: for
            // a segment at 2 it starts at 12, and length - 8 bytes remain for it.
            const size_t tiff = at + 10;
            ExifFacts facts = ReadTiffExif(jpeg.substr(tiff, length - 8));
            // Moves the offset from the TIFF block to the file: a value at 18 in the block of a
            // segment at 2 lies at 30 in the JPEG.
            if (facts.orientationOffset >= 0) facts.orientationOffset += int64_t(tiff);
            return facts;
        }
        at += 2 + length;
    }
    return {};
}

// --- Types ------------------------------------------------------------------------------------

PictureType DetectPictureType(std::string_view h)
{
    // The size is tested first, since substr throws when the offset lies past the end. Heads
    // shorter than a signature just do not match.
    auto at = [&](size_t offset, std::string_view magic) {
        return h.size() >= offset + magic.size() && h.substr(offset, magic.size()) == magic;
    };
    if (at(0, "\xFF\xD8\xFF")) return PictureType::Jpeg;
    if (at(0, "\x89PNG\r\n\x1A\n")) return PictureType::Png;
    if (at(0, "GIF87a") || at(0, "GIF89a")) return PictureType::Gif;
    // Eighteen bytes are the 14 of the file header and the four that give the size of the next
    // header, least significant byte first.
    if (at(0, "BM") && h.size() >= 18) {
        // The size of the header that follows names the BMP versions; text starting "BM" is none.
        const uint32_t info = uint32_t(uint8_t(h[14])) | (uint32_t(uint8_t(h[15])) << 8) |
                              (uint32_t(uint8_t(h[16])) << 16) | (uint32_t(uint8_t(h[17])) << 24);
        if (info == 12 || info == 16 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
            info == 124)
            return PictureType::Bmp;
    }
    // The views carry their length because of the zero bytes in them. '*' is 42, classic TIFF; '+'
    // is 43, BigTIFF with 64-bit offsets.
    if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4)) ||
        at(0, std::string_view("II+\0", 4)) || at(0, std::string_view("MM\0+", 4)))
        return PictureType::Tiff;
    // The four bytes between the two words are the size of the RIFF data and are not looked at.
    if (at(0, "RIFF") && at(8, "WEBP")) return PictureType::Webp;
    if (at(4, "ftyp") && h.size() >= 12) {
        // The major brand, then the compatible ones as far as the head reaches.
        uint32_t boxSize = (uint32_t(uint8_t(h[0])) << 24) | (uint32_t(uint8_t(h[1])) << 16) |
                           (uint32_t(uint8_t(h[2])) << 8) | uint8_t(h[3]);
        // Box sizes such as 0 and 1 have special meanings and would end the list before the major
        // brand, so at least 12 bytes are looked at.
        const size_t end = std::min<size_t>(h.size(), std::max<uint32_t>(boxSize, 12));
        bool heif = false;
        // The brand at 8 is followed by a four-byte version number, which is skipped: b runs 8,
        // 16, 20, 24 and so on.
        for (size_t b = 8; b + 4 <= end; b += (b == 8 ? 8 : 4)) {
            const std::string_view brand = h.substr(b, 4);
            // An AVIF brand decides at once, a HEIF brand is only remembered. A file with the
            // brands "mif1" and then "avif" is therefore AVIF, although "mif1" comes first.
            if (brand == "avif" || brand == "avis") return PictureType::Avif;
            if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
                brand == "heis" || brand == "mif1" || brand == "msf1")
                heif = true;
        }
        if (heif) return PictureType::Heif;
    }
    return PictureType::Unknown;
}

// Format names are the same in each language, so they are not marked for translation.
const char* PictureTypeName(PictureType type)
{
    switch (type) {
    case PictureType::Jpeg: return "JPEG";
    case PictureType::Bmp: return "BMP";
    case PictureType::Gif: return "GIF";
    case PictureType::Png: return "PNG";
    case PictureType::Tiff: return "TIFF";
    case PictureType::Webp: return "WebP";
    case PictureType::Heif: return "HEIF";
    case PictureType::Avif: return "AVIF";
    case PictureType::Unknown: break;
    }
    return "unknown";
}

namespace {

// libheif and its codecs, mapped by the first HEIF or AVIF picture; nullptr with the reason when
// the module is missing.
const HeifModuleTable* Heif(std::string* why = nullptr)
{
    // Filled by the initializer of table below and only read afterwards. The initialization of a
    // local static runs once even when several workers arrive together, so no further lock is
    // needed.
    static std::string missing;
    static const HeifModuleTable* table = [] {
        auto entry = reinterpret_cast<HeifModuleEntry>(ModuleEntry(kHeifModuleName, kHeifModuleEntry, &missing));
        // A module that was found but gives no table for this version number is treated like a
        // missing one, with its own reason.
        const HeifModuleTable* t = entry ? entry(kHeifModuleVersion) : nullptr;
        if (entry && !t) missing = std::string(kHeifModuleName) + " is of another version";
        return t;
    }();
    if (!table && why) *why = missing;
    return table;
}

// The first call also raises Qt's allocation limit, and ReadWithQt calls this for that effect
// alone. The limit is counted in megabytes, hence the shift by 20.
bool QtReads(const char* format)
{
    static const QList<QByteArray> formats = [] {
        // Qt's own 128 MB refuses a 34-megapixel BMP; the budget checked before each decode decides.
        QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), int(kPictureBudget >> 20)));
        return QImageReader::supportedImageFormats();
    }();
    return formats.contains(QByteArray(format));
}

}  // namespace

// Says whether this machine can decode the type: four types are taken as given, the others depend
// on Qt's plugins or on the HEIF module and its codecs.
bool CanReadPictureType(PictureType type)
{
    switch (type) {
    case PictureType::Jpeg:
    case PictureType::Bmp:
    case PictureType::Gif:
    case PictureType::Png: return true;
    case PictureType::Tiff: return QtReads("tiff");
    case PictureType::Webp: return QtReads("webp");
    // The module can be present without a decoder for the format, so both are asked: 0 stands for
    // HEIF's decoder here and 1 for AVIF's.
    case PictureType::Heif: return Heif() && Heif()->has_decoder(0);
    case PictureType::Avif: return Heif() && Heif()->has_decoder(1);
    case PictureType::Unknown: break;
    }
    return false;
}

// Lists the readable types for a message. With converted set it leaves out JPEG, BMP and GIF, the
// types a package can keep, and joins the last two names with "and" instead of "or".
std::string PictureTypesText(bool converted)
{
    std::vector<PictureType> types;
    for (PictureType t : {PictureType::Jpeg, PictureType::Bmp, PictureType::Gif, PictureType::Png, PictureType::Tiff,
                          PictureType::Webp, PictureType::Heif, PictureType::Avif})
        if (CanReadPictureType(t) &&
            (!converted || (t != PictureType::Jpeg && t != PictureType::Bmp && t != PictureType::Gif)))
            types.push_back(t);
    std::string text;
    // The separator goes before each name but the first: JPEG, BMP and GIF become "JPEG, BMP or
    // GIF". A single name stands alone.
    for (size_t i = 0; i < types.size(); ++i)
        text += (i == 0                  ? std::string()
                 : i + 1 == types.size() ? (converted ? PackSay(QT_TRANSLATE_NOOP("package", " and "))
                                                      : PackSay(QT_TRANSLATE_NOOP("package", " or ")))
                                         : PackSay(QT_TRANSLATE_NOOP("package", ", "))) +
                PictureTypeName(types[i]);
    return text;
}

// --- Collecting -------------------------------------------------------------------------------

bool NaturalLess(std::string_view a, std::string_view b)
{
    // Digits and letter case are judged for ASCII alone, so the order does not change with the
    // locale.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Two runs of digits are compared as numbers without converting them, so their length
            // has no limit.
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            // Leading zeros are dropped but the last digit stays, so "000" becomes "0" and equals
            // "0" at this point.
            std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
            // Without leading zeros the longer run is the larger number: "img2" comes before
            // "img10" since one digit is fewer than two. Runs of equal length order as text just
            // as they do as numbers.
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ei;
            j = ej;
            continue;
        }
        const char x = lower(a[i]), y = lower(b[j]);
        // Compared as unsigned bytes, so the bytes of UTF-8 letters sort after ASCII even where
        // char is signed.
        if (x != y) return uint8_t(x) < uint8_t(y);
        ++i;
        ++j;
    }
    // One name has run out and the other goes on: the one with less left comes first, "a" before
    // "a1".
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or leading zeros: a fixed order all the same
}

namespace {

// A failed read becomes a refusal that names the path and so ends the whole collecting.
std::string ReadHead(const std::string& path, int64_t size)
{
    try {
        return ReadFileRange(path, 0, size);
    } catch (const RunError& e) {
        Refuse(path, CannotBeRead(e.what()));
    }
}

// Declared ahead because DateOf needs it, while its body needs HeifFile from further down.
std::string HeifDate(const std::string& bytes);

// Raw files of cameras that are built like TIFF files.
bool IsCameraRaw(const std::string& path, std::string_view head)
{
    // This mark is found whatever the file is called; the other raw formats are told by the end of
    // the name.
    if (head.size() >= 10 && head.substr(8, 2) == "CR") return true;  // Canon
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char above 0x7F can have, hence the
    // cast.
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    for (const char* raw : {"dng", "nef", "nrw", "cr2", "arw", "srf", "sr2", "orf", "rw2", "pef", "srw", "3fr", "erf",
                            "kdc", "mef", "mos", "iiq", "dcr"})
        if (ext == raw) return true;
    return false;
}

// Gives a date for each picture, from EXIF where there is one and otherwise from the file's
// modification time. Both have the same zero-padded form, from year down to second, so comparing
// the strings compares the times.
std::string DateOf(const CollectedPicture& p, const struct stat& st)
{
    std::string date;
    // A JPEG segment is under 64 KB and EXIF stands near the front, so 256 KB are read. In TIFF
    // and HEIF files the data may lie anywhere, so those are read whole.
    if (p.type == PictureType::Jpeg) date = ReadJpegExif(ReadHead(p.path, 256 * 1024)).date;
    else if (p.type == PictureType::Tiff) date = ReadTiffExif(ReadHead(p.path, p.size)).date;
    else if (p.type == PictureType::Heif || p.type == PictureType::Avif) date = HeifDate(ReadHead(p.path, p.size));
    if (!date.empty()) return date;
    char text[32];
    struct tm local;
    // Local time, because EXIF dates are the camera's wall clock and carry no zone here.
    localtime_r(&st.st_mtime, &local);
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

// Walks the inputs depth first: Input sends a path to Folder or File, and Folder calls Input again
// for what it holds. Accepted pictures pile up in found in the order they are met.
struct Collector {
    PictureSort sort;
    // Not owned, and null when the caller has no list; List refuses in that case.
    std::istream* listInput;
    std::vector<SkippedFile> skipped;
    std::vector<CollectedPicture> found;
    std::set<std::pair<dev_t, ino_t>> folders;  // a link back up a tree is followed once

    // A file given by name must be a picture; one found in a folder is skipped when it is not.
    void File(const std::string& path, const struct stat& st, bool given)
    {
        if (!S_ISREG(st.st_mode)) {
            if (given) Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "is not a regular file")));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "not a regular file"))});
            return;
        }
        // Refuses even a file that a folder held: unread, it cannot be told from a picture, and
        // leaving it out could lose one.
        if (::access(path.c_str(), R_OK) != 0) Refuse(path, CannotBeRead(std::strerror(errno)));
        // Thirty-two bytes cover each signature and, for HEIF and AVIF, the major brand with up to
        // four compatible ones, at 16, 20, 24 and 28.
        CollectedPicture p{path, DetectPictureType(ReadHead(path, 32)), int64_t(st.st_size), {}};
        if (p.type == PictureType::Unknown) {
            if (given)
                Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "is not a picture of a known type (%1)"),
                                     PictureTypesText(false)));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "not a picture"))});
            return;
        }
        // Only pictures with a TIFF signature are tested, since these raw formats share its
        // header.
        if (p.type == PictureType::Tiff && IsCameraRaw(path, ReadHead(path, 32))) {
            // Their TIFF structure holds only a thumbnail for other readers; the JPEG beside them is the photo.
            if (given)
                Refuse(path,
                       PackSay(QT_TRANSLATE_NOOP(
                           "package", "is a camera raw file, which cannot be converted here: give its JPEG instead")));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "a camera raw file"))});
            return;
        }
        // Applies to pictures from folders too: a known type without a decoder stops the run
        // instead of going to skipped.
        if (!CanReadPictureType(p.type))
            Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "is a %1 picture, which this machine cannot read"),
                                 PictureTypeName(p.type)));
        // Getting the date can mean reading the whole file again, so it is done only when the
        // order needs it.
        if (sort == PictureSort::Date) p.date = DateOf(p, st);
        // Prepare looks at this later: a picture from a folder that fails to convert is left out,
        // one given by name ends the run.
        p.inFolder = !given;
        found.push_back(std::move(p));
    }

    void Folder(const std::string& path, const struct stat& st)
    {
        // Device and inode name a folder whatever path leads to it, so a link to a parent cannot
        // make the walk endless.
        if (!folders.insert({st.st_dev, st.st_ino}).second) return;
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code forms do not throw. A failure to open or to advance ends the loop, and ec
        // is examined after it.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            // Names starting with a dot are passed over and do not appear in skipped.
            if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
        }
        if (ec) Refuse(path, PackSay(QT_TRANSLATE_NOOP("package", "cannot be listed: %1"), ec.message()));
        // Directories come back in no particular order. Files and subfolders are sorted together,
        // and a subfolder's pictures land at its place among the files.
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
        // Adds the slash only where there is none, so that "pics" and "pics/" give the same paths.
        const std::string base = path.empty() || path.back() == '/' ? path : path + "/";
        for (const std::string& name : names) Input(base + name, false);
    }

    // Decides by what a link leads to, not by the link, since stat follows it. For a name a folder
    // listed, a failing stat is taken as a broken link and skipped.
    void Input(const std::string& path, bool given)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            if (given) Refuse(path, CannotBeRead(std::strerror(errno)));
            skipped.push_back({path, PackSay(QT_TRANSLATE_NOOP("package", "a broken link"))});
            return;
        }
        if (S_ISDIR(st.st_mode)) Folder(path, st);
        else File(path, st, given);
    }

    // Takes one path a line, a folder being as good as a file. Each counts as given by name, so a
    // bad line refuses instead of being skipped. A line "-" is looked up as a path and does not
    // start another list.
    void List()
    {
        if (!listInput)
            throw PackError(
                PackSay(QT_TRANSLATE_NOOP("package", "'-' reads a list of pictures, but there is no list to read")));
        std::string line;
        while (std::getline(*listInput, line)) {
            // Lists written with Windows line ends keep a carriage return after getline, which
            // would otherwise become part of the name.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) Input(line, true);
        }
    }
};

}  // namespace

std::vector<CollectedPicture> CollectPictures(const std::vector<std::string>& inputs, PictureSort sort,
                                              std::istream* listInput, int64_t* skipped,
                                              std::vector<SkippedFile>* skippedFiles)
{
    Collector c{sort, listInput, {}, {}, {}};
    for (const std::string& input : inputs) {
        // Remembered to notice a folder that added nothing, which is refused further down. For "-"
        // the test is left out.
        const size_t before = c.found.size();
        if (input == "-") c.List();
        else c.Input(input, true);
        if (c.found.size() == before && input != "-") {
            struct stat st;
            if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                Refuse(input, PackSay(QT_TRANSLATE_NOOP("package", "holds no picture")));
        }
    }
    // The stable sort keeps pictures of the same second in the order they were collected, which
    // within a folder is the natural order of names.
    if (sort == PictureSort::Date)
        std::stable_sort(c.found.begin(), c.found.end(),
                         [](const CollectedPicture& a, const CollectedPicture& b) { return a.date < b.date; });
    // The count is taken before the next line moves the list away.
    if (skipped) *skipped = int64_t(c.skipped.size());
    if (skippedFiles) *skippedFiles = std::move(c.skipped);
    // found is a member of c and not a local itself, so it would be copied without the explicit
    // move.
    return std::move(c.found);
}

// --- Pixels -----------------------------------------------------------------------------------

namespace {

// Owns a libjpeg-turbo handle and frees it on each way out, including the exceptions Refuse
// throws. The handle may be null when making it failed, so users test h.
struct TjHandle {
    tjhandle h;
    explicit TjHandle(tjhandle handle) : h(handle) {}
    ~TjHandle()
    {
        if (h) tjDestroy(h);
    }
};

// The picture turned as EXIF orientation o asks: 2 mirrored, 3 half a turn, 4 upside down,
// 5 mirrored along the main diagonal, 6 a quarter turn clockwise, 7 along the other diagonal,
// 8 a quarter turn anticlockwise.
QImage Upright(const QImage& in, int o)
{
    // Orientations 5 to 8 swap width and height.
    const bool quarter = o >= 5;
    // Orientations 5 and 7 are a clockwise quarter turn followed by a mirroring. In a picture of
    // height h the turn takes (x, y) to (h - 1 - y, x), and mirroring left to right makes that (y,
    // x), the main diagonal's mirror image.
    const QImage turned = quarter ? in.transformed(QTransform().rotate(o == 8 ? 270 : 90)) : in;
    switch (o) {
    case 2: return turned.mirrored(true, false);
    case 3: return turned.mirrored(true, true);
    case 4: return turned.mirrored(false, true);
    case 5: return turned.mirrored(true, false);
    case 7: return turned.mirrored(false, true);
    default: return turned;
    }
}

// The smallest DCT scale (in eighths) whose size still reaches target × the picture's size.
int JpegEighths(int64_t w, int64_t h, double target)
{
    // Sizes round up, as the decoder's do. For 4000 × 3000 and target 0.5, three eighths give 1500
    // × 1125, too small, and four give 2000 × 1500, which is enough. The caller shrinks the rest
    // of the way.
    for (int e = 1; e <= 8; ++e)
        if ((w * e + 7) / 8 >= int64_t(double(w) * target) && (h * e + 7) / 8 >= int64_t(double(h) * target)) return e;
    return 8;
}

// The whole JPEG decodes (at an eighth of its size, which still reads every block); a file cut
// short still shows, as in the player.
void JpegSize(const std::string& bytes, const std::string& path, int64_t& width, int64_t& height)
{
    // Reads the header and no pixels. The size is that of the stored rows, before any turn that
    // EXIF asks for.
    TjHandle tj(tjInitDecompress());
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    int w = 0, h = 0, sub = 0, cs = 0;
    if (!tj.h || tjDecompressHeader3(tj.h, data, (unsigned long)bytes.size(), &w, &h, &sub, &cs) != 0 || w <= 0 ||
        h <= 0)
        Refuse(path, NotDecodable(tj.h ? tjGetErrorStr2(tj.h) : "no decoder"));
    width = w;
    height = h;
}

void CheckJpeg(const std::string& bytes, const std::string& path)
{
    // A row at a time: a header that claims 65,000 × 65,000 costs one row of 8,000 pixels.
    std::unique_ptr<RowSource> rows = JpegRows(bytes, 1, kPictureBudget, path);
    // Three bytes a pixel. The same buffer takes each row in turn, since the pixels are not
    // wanted.
    std::vector<uint8_t> row(size_t(rows->Width()) * 3);
    // Going through the rows is the whole test: an exception thrown while decoding is the answer.
    // PrepareOne runs it also for a JPEG that goes in unchanged and would otherwise be decoded for
    // the first time by the player.
    for (int y = 0; y < rows->Height(); ++y) rows->Next(row.data());
}

// Lossless turn of a JPEG; empty when the picture's edge blocks do not allow it.
std::string TurnJpeg(const std::string& bytes, int orientation, int options)
{
    // Indexed by the EXIF orientation, which starts at 1; entry 0 only fills the gap. The numbers
    // mean the same turns as in Upright.
    static const int ops[9] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                               TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    TjHandle tj(tjInitTransform());
    tjtransform xf{};
    xf.op = ops[orientation];
    // With TJXOPT_PERFECT the transform fails when the size is no multiple of the coding block,
    // instead of leaving an unturned strip at the edge. The empty result then sends PrepareOne to
    // decoding and encoding.
    xf.options = options;
    // Null with size 0 lets the library allocate the output, which must go back through tjFree,
    // also after a failure.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (!tj.h || tjTransform(tj.h, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size(), 1,
                             &out, &size, &xf, 0) != 0) {
        if (out) tjFree(out);
        return {};
    }
    std::string turned(reinterpret_cast<char*>(out), size_t(size));
    tjFree(out);
    // The markers came along: the orientation must now say "upright", or viewers turn it twice.
    const ExifFacts exif = ReadJpegExif(turned);
    // The value is a two-byte 1: 00 01 in a big-endian block, 01 00 in a little-endian one.
    // Without an orientation entry there is nothing to patch.
    if (exif.orientationOffset >= 0) {
        turned[size_t(exif.orientationOffset)] = char(exif.bigEndian ? 0 : 1);
        turned[size_t(exif.orientationOffset + 1)] = char(exif.bigEndian ? 1 : 0);
    }
    return turned;
}

// Gives the colour resolution of the source, so that a JPEG encoded again keeps the one it had.
int JpegSubsampling(const std::string& bytes)
{
    TjHandle tj(tjInitDecompress());
    int w = 0, h = 0, sub = TJSAMP_420, cs = 0;
    if (tj.h)
        tjDecompressHeader3(tj.h, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size(), &w,
                            &h, &sub, &cs);
    // The library may report a layout it cannot name as a number outside its list. That falls back
    // to 4:2:0, while a grey picture stays grey.
    return sub >= 0 && sub < TJ_NUMSAMP && sub != TJSAMP_GRAY ? sub : (sub == TJSAMP_GRAY ? TJSAMP_GRAY : TJSAMP_420);
}

// maxPixels > 0: a reader that can decode scaled decodes at most that many pixels. What the
// pixels take is checked against budget before any is decoded.
QImage ReadWithQt(const std::string& bytes, const std::string& path, PictureType type, int64_t maxPixels = 0,
                  int64_t budget = kPictureBudget)
{
    QtReads("png");  // sets the allocation limit once
    // Wraps the bytes without copying them, so bytes must outlive the buffer and the reader; here
    // all of them end with the call.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    // Indexed by the number of the PictureType, so the order must follow the enum; PrepareOne has
    // the same table. HEIF and AVIF have no entry and must not come here.
    static const char* formats[] = {"", "jpeg", "bmp", "gif", "png", "tiff", "webp"};
    QImageReader reader(&device, formats[int(type)]);
    reader.setAutoTransform(true);  // TIFF and PNG orientation tags
    const QSize claimed = reader.size();
    if (claimed.isValid()) {
        // Decoded pixels and one conversion of them; TIFF may decode to 16 bits a channel.
        const int64_t perPixel = (type == PictureType::Tiff ? 8 : 4) * 2;
        // A picture of 10,000 × 10,000 pixels counts as 800,000,000 bytes at eight bytes a pixel,
        // and as twice that for TIFF.
        const int64_t w = claimed.width(), h = claimed.height();
        const bool scales = reader.supportsOption(QImageIOHandler::ScaledSize);
        // Without a maximum the whole picture is wanted, and only the budget can make it smaller.
        int64_t fit = maxPixels > 0 ? maxPixels : w * h;
        if (w * h * perPixel > budget) {
            // A reader that decodes only at full size cannot be brought under the budget, so the
            // picture is refused. One that scales gets a smaller target instead.
            if (!scales) RefuseTooLarge(path, w, h, w * h * perPixel, budget);
            fit = std::min(fit, budget / perPixel);
        }
        // The scaled size has to be set before read, which decodes straight to it.
        if (scales && w * h > fit) {
            int sw = 0, sh = 0;
            FitPixels(w, h, fit, sw, sh);
            reader.setScaledSize(QSize(sw, sh));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) Refuse(path, CannotBeReadAs(type, reader.errorString().toStdString()));
    return image;
}

// A still WebP decoded by libwebp straight at a size of at most maxPixels (and what budget allows):
// its scaling works as it decodes, so a 16383 × 16383 picture never lies whole in memory. A null
// image for an animation, which Qt's reader takes.
QImage ReadWebpScaled(const std::string& bytes, const std::string& path, int64_t maxPixels, int64_t budget)
{
    WebPDecoderConfig config;
    // False means that the library does not match the header the program was built with. The null
    // image sends callers to Qt's reader, as for an animation.
    if (!WebPInitDecoderConfig(&config)) return {};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK)
        Refuse(path, CannotBeReadAs(PictureType::Webp, PackSay(QT_TRANSLATE_NOOP("package", "no pixels"))));
    if (config.input.has_animation) return {};
    const bool alpha = config.input.has_alpha != 0;
    const int64_t w = config.input.width, h = config.input.height;
    // The decoded pixels, and their copy while they are flattened.
    const int64_t perPixel = alpha ? 8 : 6;
    int sw = 0, sh = 0;
    // The tighter of the two bounds counts: the pixels asked for, or those the budget can hold.
    FitPixels(w, h, std::min(maxPixels > 0 ? maxPixels : w * h, budget / perPixel), sw, sh);
    if (sw != w || sh != h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = sw;
        config.options.scaled_height = sh;
    }
    // QImage pads its rows to a multiple of four bytes: five RGB pixels take 15 bytes in a row of
    // 16. The stride passed below therefore comes from the image and not from the width.
    QImage image(sw, sh, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) RefuseTooLarge(path, w, h, int64_t(sw) * sh * perPixel, budget);
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    // libwebp writes into the image's own memory, which saves a copy. WebPFreeDecBuffer leaves
    // such memory alone, so the image stays valid after it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    // Comes before the status is looked at, because Refuse throws and would pass it by.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        Refuse(path, CannotBeReadAs(PictureType::Webp, "libwebp status " + std::to_string(int(status))));
    return image;
}

// A HEIF or AVIF file opened in the module; the bytes outlive it.
struct HeifFile {
    // Set before file, so the destructor has a table to close the file with whenever there is one.
    const HeifModuleTable* heif = nullptr;
    void* file = nullptr;
    ~HeifFile()
    {
        if (file) heif->close(file);
    }
    // On failure returns false and writes the reason to why, which may be null when nobody wants
    // it.
    bool Open(const std::string& bytes, std::string* why)
    {
        std::string missing;
        heif = Heif(&missing);
        if (!heif) {
            if (why) *why = missing;
            return false;
        }
        // Starts empty, so a failure for which the module writes no reason gives an empty text and
        // not stray bytes.
        char reason[256] = "";
        file = heif->open(bytes.data(), bytes.size(), reason, sizeof reason);
        if (!file && why) *why = reason;
        return file != nullptr;
    }
};

std::string HeifDate(const std::string& bytes)
{
    // Failures here give an empty date, and DateOf then uses the file's time: a picture without
    // readable EXIF can still be collected.
    HeifFile h;
    if (!h.Open(bytes, nullptr)) return {};
    // The first call, without a buffer, only asks for the size; the second fills the string and
    // must report the same size.
    std::string exif(h.heif->exif(h.file, nullptr, 0), '\0');
    if (exif.size() < 4 || h.heif->exif(h.file, exif.data(), exif.size()) != exif.size()) return {};
    // The block begins with a big-endian number telling how far after it the TIFF header lies.
    // With 00 00 00 06 and the name "Exif" with two zero bytes, skip is 4 + 6 = 10.
    const size_t skip = 4 + ((size_t(uint8_t(exif[0])) << 24) | (size_t(uint8_t(exif[1])) << 16) |
                             (size_t(uint8_t(exif[2])) << 8) | uint8_t(exif[3]));
    return skip < exif.size() ? ReadTiffExif(std::string_view(exif).substr(skip)).date : std::string();
}

// libheif applies the container's rotation and mirroring itself. The image uses libheif's pixels
// in place and releases them with itself: a 12-megapixel photo is not held twice.
QImage ReadWithHeif(const std::string& bytes, const std::string& path, PictureType type,
                    int64_t budget = kPictureBudget)
{
    // The file is closed when this function returns, while the decoded pixels live on with the
    // image.
    HeifFile h;
    std::string why;
    if (!h.Open(bytes, &why)) Refuse(path, CannotBeReadAs(type, why));
    const bool alpha = h.heif->has_alpha(h.file) != 0;
    // libheif has no scaled decoding: its planes and the interleaved pixels must fit.
    const int64_t iw = h.heif->width(h.file), ih = h.heif->height(h.file);
    // Checked on the size the file claims, before decoding: 4000 × 3000 pixels count as 96,000,000
    // bytes.
    if (iw * ih * 8 > budget) RefuseTooLarge(path, iw, ih, iw * ih * 8, budget);
    uint8_t* plane = nullptr;
    int w = 0, hgt = 0, stride = 0;
    char reason[256] = "";
    void* pixels = h.heif->decode(h.file, alpha, &plane, &w, &hgt, &stride, reason, sizeof reason);
    if (!pixels) Refuse(path, CannotBeReadAs(type, reason));
    if (!plane || w <= 0 || hgt <= 0) {
        // No QImage owns the pixels yet, so they are released by hand before Refuse throws.
        h.heif->release_pixels(pixels);
        Refuse(path, CannotBeReadAs(type, PackSay(QT_TRANSLATE_NOOP("package", "no pixels"))));
    }
    // From here the image owns the pixels: Qt calls release_pixels with them when the last copy of
    // the image goes.
    return QImage(plane, w, hgt, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888,
                  h.heif->release_pixels, pixels);
}

// Words for a note or a refusal: a large sideways JPEG gives "turned upright, shrunk", a PNG
// "converted from PNG". A JPEG neither turned nor shrunk gives an empty text.
std::string HowConverted(PictureType type, bool turned, bool shrunk)
{
    std::string how = type == PictureType::Jpeg
                          ? (turned ? PackSay(QT_TRANSLATE_NOOP("package", "turned upright")) : "")
                          : PackSay(QT_TRANSLATE_NOOP("package", "converted from %1"), PictureTypeName(type));
    if (shrunk)
        how = how.empty() ? PackSay(QT_TRANSLATE_NOOP("package", "shrunk"))
                          : PackSay(QT_TRANSLATE_NOOP("package", "%1, shrunk"), how);
    return how;
}

// Meant for the three types a package keeps; check that first, since any other type would come out
// as "GIF". It serves both as the type in the package and as the name ending of a linked file.
const char* KeptTag(PictureType type)
{
    return type == PictureType::Jpeg ? "JPG" : type == PictureType::Bmp ? "BMP" : "GIF";
}

}  // namespace

// --- Preparing --------------------------------------------------------------------------------

namespace {
// A progressive or multi-scan JPEG holds all its coefficients while it decodes.
bool JpegIsProgressive(std::string_view jpeg)
{
    // The same walk over the segments as in ReadJpegExif, up to the first scan.
    for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF;) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These four frame markers are the progressive ones of the JPEG standard.
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return true;
        if (marker == 0xDA || marker == 0xD9) break;
        // Even a length of 0 moves on by two bytes, so the loop ends. A jump past the end is
        // caught by its condition.
        at += 2 + ((size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]));
    }
    return false;
}

// What converting a picture may hold at its peak, from its header: the file, and the pixels (or
// coefficients) of the paths that need them whole; a picture read a row at a time needs rows only.
int64_t ConversionBytes(const std::string& bytes, PictureType type, int64_t w, int64_t h, int orientation)
{
    // Room for 64 rows at four bytes a pixel: 1,024,000 bytes for a picture 4000 pixels wide.
    const int64_t rows = w * 64 * 4;
    int64_t pixels = 0;
    switch (type) {
    case PictureType::Jpeg:
        // Six bytes a pixel for the coefficients of a progressive file, and six more to turn the
        // picture. At 4000 × 3000 a picture needing both counts 72,000,000 twice.
        pixels = (JpegIsProgressive(bytes) ? w * h * 6 : rows) + (orientation != 1 ? w * h * 6 : 0);
        break;
    // Byte 28 is the interlace method in the PNG header. Interlaced rows come in several passes,
    // so the picture has to be held whole.
    case PictureType::Png: pixels = bytes.size() > 28 && bytes[28] != 0 ? w * h * 4 : rows; break;
    case PictureType::Heif:
    case PictureType::Avif: pixels = int64_t(256) << 20; break;  // its size is known once it is opened
    // A size that could not be read is 0 × 0 here, and then only the bytes of the file count.
    default: pixels = w * h * 8; break;
    }
    // Capped because the readers get kPictureBudget as their own limit and refuse or scale what
    // needs more.
    return int64_t(bytes.size()) + std::min(pixels, kPictureBudget);
}
}  // namespace

namespace {
// Memory shared by the conversions running at once: each takes what its picture's header says it
// may need, and waits while the others hold too much of it.
class MemoryBudget {
public:
    explicit MemoryBudget(int64_t total) : total_(total) {}
    // Gives its bytes back when it goes out of scope. It cannot be copied, so they are returned
    // once, and it must not outlive the budget it points to.
    class Hold {
    public:
        Hold(MemoryBudget* budget, int64_t bytes) : budget_(budget), bytes_(bytes) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { budget_->Give(bytes_); }

    private:
        MemoryBudget* budget_;
        int64_t bytes_;
    };
    Hold Take(int64_t bytes)
    {
        // A picture asking for more than the total would wait for ever. Cut to the total, it runs
        // once nothing else is held.
        bytes = std::clamp<int64_t>(bytes, 0, total_);
        std::unique_lock<std::mutex> guard(lock_);
        // The wait lets go of the lock, so other threads can give memory back meanwhile.
        freed_.wait(guard, [&] { return used_ + bytes <= total_; });
        used_ += bytes;
        // Hold has neither copy nor move; it is built directly in the caller's variable, so its
        // destructor does not run here.
        return Hold(this, bytes);
    }

private:
    void Give(int64_t bytes)
    {
        std::lock_guard<std::mutex> guard(lock_);
        used_ -= bytes;
        // Wakes all waiters because they want different amounts: a single one woken might still
        // not fit while another would.
        freed_.notify_all();
    }
    // used_ stays between 0 and total_ and is touched only under lock_.
    int64_t total_, used_ = 0;
    std::mutex lock_;
    std::condition_variable freed_;
};
}  // namespace

// What the workers of one import share, and what is needed to undo it.
struct PictureImport::State {
    ImportOptions options;
    MemoryBudget budget{kImportBudget};
    std::string dir;  // made on the first converted file
    // Guards dir, notes and skipped while workers run. Publish and the destructor read dir without
    // it, so they belong after Prepare has returned.
    std::mutex lock;
    std::vector<std::pair<size_t, std::string>> notes;  // by picture number
    std::vector<std::string> skipped;
    std::string backup;  // the linked folder's earlier content, set aside while publishing
    // published: the work directory now stands in the linked folder's place. committed: the caller
    // keeps the result. The destructor chooses its clean-up by these two.
    bool published = false, committed = false;

    // A new file of the work directory for picture index; what a linked package will name it.
    std::pair<std::string, std::string> Place(size_t index, const std::string& extension, const std::string& source)
    {
        // Held while the directory is made, so the first worker to need it makes it and the others
        // find it.
        std::lock_guard<std::mutex> guard(lock);
        if (dir.empty()) {
            // Publish renames this directory, which works only within one file system; with a
            // linked folder, workDir has to lie on the same one.
            std::string base = options.workDir.empty() ? fs::temp_directory_path().string() : options.workDir;
            if (base.back() != '/') base += '/';
            std::string t = base + ".starsail-pack-XXXXXX";
            // mkdtemp replaces the six X in the string itself and makes a directory only its owner
            // can enter.
            if (!::mkdtemp(t.data()))
                Refuse(source,
                       PackSay(QT_TRANSLATE_NOOP("package",
                                                 "cannot be converted: no room for the converted file in '%1': %2"),
                               base, std::strerror(errno)));
            dir = t + "/";
        }
        // The picture's number makes the name unique, so workers do not collide: the first picture
        // becomes "1.jpg".
        const std::string name = std::to_string(index + 1) + "." + extension;
        // First the path to write now, then the path the package will use. For a linked package
        // the second exists only after Publish. linkedFolder is joined as it is, so it has to end
        // in a slash.
        return {dir + name, options.linkedFolder.empty() ? dir + name : options.linkedFolder + name};
    }

    // Writes a converted picture into the work directory and returns the name for the package.
    // Conversions all end as JPEG, hence the fixed extension.
    std::string Keep(const std::string& bytes, size_t index, const std::string& source)
    {
        const auto [file, named] = Place(index, "jpg", source);
        try {
            WriteWholeFile(file, bytes);
        } catch (const RunError& e) {
            Refuse(source,
                   PackSay(QT_TRANSLATE_NOOP("package", "cannot be converted: cannot write '%1': %2"), file, e.what()));
        }
        return named;
    }

    // A name ending in the picture's type, for a linked picture whose own name does not.
    std::string Link(const std::string& target, size_t index, const char* extension)
    {
        const auto [file, named] = Place(index, extension, target);
        // The target is made absolute because a relative one is resolved from the link's own
        // directory, not from where the program runs.
        if (::symlink(AbsolutePath(target).c_str(), file.c_str()) != 0)
            Refuse(target, PackSay(QT_TRANSLATE_NOOP("package", "cannot be linked: %1"), std::strerror(errno)));
        return named;
    }
};

PictureImport::PictureImport(ImportOptions options) : state_(std::make_unique<State>())
{
    state_->options = std::move(options);
}

// Settles what happens on disk. In an unlinked import the converted files lie in the work
// directory until now, so the object must live until the package has been written.
PictureImport::~PictureImport()
{
    State& st = *state_;
    // Errors are dropped: a destructor that may run during another exception must not throw.
    std::error_code ec;
    if (st.published && !st.committed) {
        // Published but not committed: the new folder goes first, then the earlier one can take
        // its name again.
        fs::remove_all(st.options.linkedFolder, ec);
        if (!st.backup.empty()) fs::rename(st.backup, st.options.linkedFolder, ec);
    } else if (!st.published && !st.dir.empty()) {
        fs::remove_all(st.dir, ec);
    }
    // Only now, with the new package accepted, is the earlier folder given up.
    if (st.committed && !st.backup.empty()) fs::remove_all(st.backup, ec);
}

// Puts the work directory in the linked folder's place by renaming, so that no half-filled folder
// shows under the final name. Call it after Prepare, and Commit once the package stands.
void PictureImport::Publish()
{
    State& st = *state_;
    // With nothing converted there is nothing to move and an existing folder stays as it is. A
    // second call also does nothing.
    if (st.published || st.dir.empty() || st.options.linkedFolder.empty()) return;
    std::string folder = st.options.linkedFolder;
    // With a slash at the end lstat would look through a link to its target, and the test for a
    // real folder would miss the link.
    if (folder.back() == '/') folder.pop_back();
    struct stat old;
    if (::lstat(folder.c_str(), &old) == 0) {
        if (!S_ISDIR(old.st_mode))
            Refuse(folder,
                   PackSay(QT_TRANSLATE_NOOP("package", "is in the way of the folder for the linked pictures")));
        // Lies beside the work directory: ".starsail-pack-abc123/" gives
        // ".starsail-pack-abc123-earlier".
        st.backup = st.dir.substr(0, st.dir.size() - 1) + "-earlier";
        if (::rename(folder.c_str(), st.backup.c_str()) != 0)
            Refuse(folder, PackSay(QT_TRANSLATE_NOOP("package", "cannot be replaced: %1"), std::strerror(errno)));
    }
    ::chmod(st.dir.c_str(), 0755);  // made private while it was work in progress
    if (::rename(st.dir.c_str(), folder.c_str()) != 0) {
        // Saved at once, since the rename that restores the earlier folder can overwrite errno
        // before the message is built.
        const int e = errno;
        if (!st.backup.empty()) ::rename(st.backup.c_str(), folder.c_str());
        // The earlier folder is back under its name, so the destructor must not treat it as set
        // aside.
        st.backup.clear();
        Refuse(folder, PackSay(QT_TRANSLATE_NOOP("package", "cannot be made: %1"), std::strerror(e)));
    }
    st.published = true;
}

// Touches no file; it only tells the destructor to keep the new folder and drop the earlier one.
void PictureImport::Commit() { state_->committed = true; }

std::vector<std::string> PictureImport::Notes() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    // Workers add notes in the order they finish. Sorting a copy by picture number gives a steady
    // order and leaves the stored list alone.
    auto notes = state_->notes;
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> texts;
    for (auto& n : notes) texts.push_back(std::move(n.second));
    return texts;
}

std::vector<std::string> PictureImport::Skipped() const
{
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->skipped;
}

// Decides for one picture whether it goes in as it is, as a link or converted, and returns the
// file to pack. Several workers run it at once, so what it shares goes through the locks of State
// and MemoryBudget.
PackFile PictureImport::PrepareOne(const CollectedPicture& picture, size_t index)
{
    const ImportOptions& o = state_->options;
    const std::string& path = picture.path;
    std::string bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const RunError& e) {
        Refuse(path, CannotBeRead(e.what()));
    }
    // Found anew from the whole file, which shows more brands of a HEIF or AVIF file than the 32
    // bytes seen while collecting.
    const PictureType type = DetectPictureType(bytes);
    if (type == PictureType::Unknown)
        Refuse(path,
               PackSay(QT_TRANSLATE_NOOP("package", "is not a picture of a known type (%1)"), PictureTypesText(false)));

    // The size the header claims comes first: what the decoding may take is known, and waited
    // for, before a pixel is decoded.
    int orientation = 1;
    // Stay 0 where the size is not known before decoding, as for HEIF and AVIF. The tests on width
    // × height below then come out false, and the decoded rows give the size.
    int64_t width = 0, height = 0;
    if (type == PictureType::Jpeg) {
        orientation = ReadJpegExif(bytes).orientation;
        JpegSize(bytes, path, width, height);
    } else if (type == PictureType::Png) {
        PngSize(bytes, width, height);
    } else if (type != PictureType::Heif && type != PictureType::Avif) {
        QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        static const char* formats[] = {"", "jpeg", "bmp", "gif", "png", "tiff", "webp"};
        QImageReader reader(&device, formats[int(type)]);
        const QSize size = reader.size();
        // A BMP or GIF may go in without being decoded, so its header has to be readable here.
        // Other types met in this branch are decoded later and fail there.
        if ((type == PictureType::Bmp || type == PictureType::Gif) && (!size.isValid() || !reader.canRead()))
            Refuse(path, CannotBeReadAs(type, reader.errorString().toStdString()));
        if (size.isValid()) {
            width = size.width();
            height = size.height();
        }
    }
    // Held until the function returns or throws, so the memory counts as taken during decoding and
    // encoding alike.
    const MemoryBudget::Hold hold = state_->budget.Take(ConversionBytes(bytes, type, width, height, orientation));
    if (type == PictureType::Jpeg) CheckJpeg(bytes, path);
    const bool keepsType = type == PictureType::Jpeg || type == PictureType::Bmp || type == PictureType::Gif;
    // The player shows no JPEG above its pixel limit, and no BMP or GIF whose pixels outgrow the
    // budget its file's size gives: such pictures are shrunk (or converted) here instead.
    const int64_t limit = o.maxPixels > 0 ? std::min(o.maxPixels, kMaxJpegPixels) : kMaxJpegPixels;
    // Four bytes a pixel, as the player holds them, against the allowance for a file of this size.
    const bool playerRefuses =
        type != PictureType::Jpeg && keepsType && width * height * 4 > ImageBudget(int64_t(bytes.size()));
    const bool tooBig = width * height > limit;
    const bool stays = keepsType && orientation == 1 && !tooBig && !playerRefuses;

    if (o.linked) {
        // The player reads a linked file as it lies and takes its type from the end of its name;
        // what does not suit it goes into the linked folder.
        const std::string full = AbsolutePath(path);
        // Compares just the last three characters: "photo.jpg" ends in "JPG" and fits,
        // "photo.jpeg" ends in "PEG" and does not, though both are JPEGs.
        std::string end = full.size() >= 3 ? full.substr(full.size() - 3) : full;
        for (char& c : end) c = char(std::toupper(uint8_t(c)));
        const bool named = keepsType && end == KeptTag(type);
        // Links to the user's own file. The type stays empty for linked files, since the player
        // takes it from the name.
        if (stays && named) return PackFile{path, "", ""};
        if (o.linkedFolder.empty()) {
            // Without a linked folder there is nowhere to put a new file. The first refusal is for
            // pictures that need converting, the second for those whose name alone is wrong.
            if (!stays)
                Refuse(path, PackSay(QT_TRANSLATE_NOOP("package",
                                                       "must be %1 to play, which a linked package cannot do: pack it "
                                                       "without --linked"),
                                     HowConverted(type, orientation != 1, tooBig)));
            Refuse(path, PackSay(QT_TRANSLATE_NOOP(
                                     "package", "is a %1 picture, but a linked picture's type is the end of its name"),
                                 PictureTypeName(type)));
        }
        // The picture itself is fine, so a symbolic link with a suitable name saves a copy.
        if (stays) {
            std::string extension = KeptTag(type);
            for (char& c : extension) c = char(std::tolower(uint8_t(c)));
            return PackFile{state_->Link(path, index, extension.c_str()), "", ""};
        }
    }
    if (stays) return PackFile{path, "", KeptTag(type)};

    // Every conversion but a JPEG's own keeps full colour: a red and blue checkerboard stays one.
    std::string converted;
    bool shrunk = false;
    // A JPEG that gets here within the limit is not upright. It is first turned without decoding,
    // which costs no quality; an empty result means that this was not possible.
    if (type == PictureType::Jpeg && !tooBig) converted = TurnJpeg(bytes, orientation, TJXOPT_PERFECT);
    if (converted.empty()) {
        std::unique_ptr<RowSource> rows;
        int subsampling = TJSAMP_444;
        // The turn still to be made after reading. It stays 1 for formats whose reader has already
        // turned the picture.
        int turn = 1;
        if (type == PictureType::Jpeg) {
            subsampling = JpegSubsampling(bytes);
            turn = orientation;
            // The limit counts pixels, so each side scales by the square root. With a limit of
            // 12,000,000 a picture of 8000 × 6000 gets a target of 0.5 and decodes at four
            // eighths, 4000 × 3000.
            const int eighths =
                JpegEighths(width, height, std::min(1.0, std::sqrt(double(limit) / double(width * height))));
            if (turn == 1) {
                // An upright picture is read and encoded row by row and is not held whole at full
                // size.
                rows = JpegRows(bytes, eighths, kPictureBudget, path);
            } else {
                // Turning takes the whole picture and its copy: a coarser scale where the finer does not fit.
                int e = eighths;
                while (e > 1 && int64_t((width * e + 7) / 8) * ((height * e + 7) / 8) * 6 > kPictureBudget) --e;
                rows = JpegRows(bytes, e, kPictureBudget, path);
            }
        } else if (type == PictureType::Png) {
            // The PNG reader reports the orientation it found through turn, and the turning is
            // done below.
            rows = PngRows(bytes, o.background, kPictureBudget, path, &turn);
        } else if (type == PictureType::Heif || type == PictureType::Avif) {
            rows = ImageRows(ReadWithHeif(bytes, path, type), o.background, path);
        } else {
            QImage image = type == PictureType::Webp ? ReadWebpScaled(bytes, path, limit, kPictureBudget) : QImage();
            // Takes TIFF, BMP and GIF, and the WebP animations that ReadWebpScaled gives back as
            // null.
            if (image.isNull()) image = ReadWithQt(bytes, path, type, limit);
            rows = ImageRows(std::move(image), o.background, path);
        }
        // Turning needs the pixels and their turned copy at the same time, so the rows may fill
        // only half the budget.
        if (turn != 1) rows = ImageRows(Upright(DrainRows(*rows, kPictureBudget / 2, path), turn), o.background, path);
        // Measured on the original where its size is known: the rows may already come from a
        // scaled decode, and comparing with them would hide the shrinking.
        const int64_t area = width > 0 ? width * height : int64_t(rows->Width()) * rows->Height();
        int w = 0, h = 0;
        FitPixels(rows->Width(), rows->Height(), limit, w, h);
        // True also for a picture within the limit that came out smaller because the memory budget
        // forced a coarser scale.
        shrunk = area > limit || int64_t(w) * h < area;
        converted = EncodeRows(*rows, w, h, o.quality, subsampling, path);
    }
    const std::string file = state_->Keep(converted, index, path);
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->notes.push_back({index, path + ": " + HowConverted(type, orientation != 1, shrunk)});
    }
    // A converted file is a JPEG whatever it was before.
    return PackFile{file, "", o.linked ? "" : "JPG"};
}

// Prepares the pictures on a pool of threads and returns the files in the order of the input. The
// calling thread only reports progress and waits; it throws PackCancelled when progress returns
// false.
std::vector<PackFile> PictureImport::Prepare(const std::vector<CollectedPicture>& pictures,
                                             const PackProgressFn& progress)
{
    // Pictures that go in as they are, or merely turned, already tell when the saver cannot hold
    // them all: say so before spending minutes on conversions.
    const ImportOptions& o = state_->options;
    // A linked package does not contain the pictures, and with a pixel limit their sizes may
    // change, so the sum means something only without both.
    if (!o.linked && o.maxPixels == 0) {
        int64_t kept = kPlayerStubSize;
        for (const auto& p : pictures)
            if (p.type == PictureType::Jpeg || p.type == PictureType::Bmp || p.type == PictureType::Gif) kept += p.size;
        // Pictures of types that must be converted are not counted, as their final size is
        // unknown. The message takes the stub off again to give the pictures alone.
        if (kept > 2147483647)
            throw PackError(
                PackSay(QT_TRANSLATE_NOOP("package",
                                          "the pictures alone are %1 bytes; the player reads a saver of at most "
                                          "2,147,483,647. Pack it linked (--linked) to keep the files where "
                                          "they are, or shrink the photos (--max-pixels)"),
                        std::to_string(kept - kPlayerStubSize)));
    }
    const size_t n = pictures.size();
    // One slot for each picture, filled by its index, so the order does not depend on which worker
    // finishes first.
    std::vector<PackFile> files(n);
    std::vector<std::string> errors(n);
    std::vector<char> failed(n, 0);
    PackProgress state;
    state.filesTotal = int64_t(n);
    for (const auto& p : pictures) state.bytesTotal += p.size;

    // Guards the results, the two counters and running. next and stop are atomic because workers
    // read them without it.
    std::mutex m;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    int64_t filesDone = 0, bytesDone = 0;
    size_t running = 0;

    auto work = [&] {
        // The increment hands each index to one worker. It also goes on past n, once for each
        // worker that finds nothing left.
        for (size_t i; !stop && (i = next++) < n;) {
            std::string error;
            PackFile file;
            try {
                file = PrepareOne(pictures[i], i);
            } catch (const std::exception& e) {
                // An exception that left the thread would end the program, so it is kept as text
                // and judged after the join.
                error = e.what();
            }
            std::lock_guard<std::mutex> guard(m);
            if (!error.empty()) {
                errors[i] = error;
                failed[i] = 1;
                // Only a picture given by name stops the rest. Workers finish the picture they are
                // at and then see the flag.
                if (!pictures[i].inFolder) stop = true;
            } else {
                files[i] = std::move(file);
            }
            // Failed pictures count as done too, so that the progress still reaches its total.
            ++filesDone;
            bytesDone += pictures[i].size;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> guard(m);
        --running;
        changed.notify_all();
    };

    // Each conversion of a phone photo holds about a hundred megabytes: no more than 8 at once.
    const int cores = std::min(CoreCount(), 8);
    // No more threads than pictures, so an empty list starts none. A number set in the options
    // replaces the limit of 8.
    const size_t threads =
        std::min<size_t>(n, size_t(state_->options.threads > 0 ? state_->options.threads : int(cores)));
    std::vector<std::thread> pool;
    // Set before the first thread starts: one that finished early would otherwise count down from
    // 0.
    running = threads;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);

    bool cancelled = false;
    {
        std::unique_lock<std::mutex> guard(m);
        // Differs from the 0 files done at the start, so the first report comes before any picture
        // is finished.
        int64_t reported = -1;
        while (running > 0) {
            if (progress && filesDone != reported && !cancelled) {
                reported = filesDone;
                state.filesDone = filesDone;
                state.bytesDone = bytesDone;
                // next may already be past the end, hence the clamp. running is above 0 here, so
                // there is at least one picture.
                const size_t at = std::min(n - 1, next.load());
                state.current = pictures[at].path;
                // The callback may be slow, and without the lock workers can store their results
                // meanwhile. It gets state, which only this thread touches.
                guard.unlock();
                const bool go = progress(state);
                guard.lock();
                if (!go) {
                    // Cancelling does not break off conversions: the loop goes on, without further
                    // reports, until the workers have ended.
                    cancelled = true;
                    stop = true;
                }
            }
            // A worker may signal while the callback runs and nobody waits. The time limit makes
            // sure the counters are looked at again soon.
            changed.wait_for(guard, std::chrono::milliseconds(200));
        }
    }
    // The workers use this function's locals, so they must have ended before anything below
    // throws.
    for (auto& t : pool) t.join();
    if (cancelled) throw PackCancelled();
    // Of several errors the one with the lowest index is thrown, whichever happened first.
    for (size_t i = 0; i < n; ++i)
        if (failed[i] && !pictures[i].inFolder) throw PackError(errors[i]);
    // Pictures of a folder that cannot be read are left out, as files that are not pictures are.
    std::string reasons;
    // Counts the pictures that succeeded.
    size_t left = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!failed[i]) {
            ++left;
            continue;
        }
        reasons += (reasons.empty() ? "" : "\n") + errors[i];
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->skipped.push_back(errors[i]);
    }
    // With no picture left there is nothing to pack, so the reasons are thrown together, one to a
    // line.
    if (left == 0 && n > 0) throw PackError(reasons);
    // A last report with the full counts and no current file; the caller can still cancel at it.
    if (progress) {
        state.filesDone = int64_t(n);
        state.bytesDone = state.bytesTotal;
        state.current.clear();
        if (!progress(state)) throw PackCancelled();
    }
    return files;
}

// --- Music ------------------------------------------------------------------------------------

PackFile CheckMusicFile(const std::string& path, bool linked)
{
    // Checks a music file by opening it the way the player would and returns it unchanged with its
    // type. stat follows links, so a link to a regular file is accepted.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw PackError(
            PackSay(QT_TRANSLATE_NOOP("package", "music file '%1': cannot be read: %2"), path, std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        throw PackError(PackSay(QT_TRANSLATE_NOOP("package", "music file '%1': is not a regular file"), path));
    // Returns the error instead of throwing it, so each use reads as a throw and the flow stays
    // visible.
    auto refuse = [&] {
        return PackError(
            PackSay(QT_TRANSLATE_NOOP("package", "music file '%1': is not a music file that can be played"), path));
    };
    if (!IsMidiFile(path)) {
        // Opened as the player opens it: an embedded entry lies on disk without its name.
        std::string why;
        // A linked file keeps its name when played, so the name may help to recognise it; an
        // embedded one must be known by its content. The decoder is closed again when the block
        // ends.
        const auto decoder = AudioDecoder::Open(
            path, 44100, 2, &why, linked ? AudioDecoder::Probe::NameAndContent : AudioDecoder::Probe::ContentOnly);
        if (!decoder) throw refuse();
        return PackFile{path, "", linked ? "" : decoder->TypeTag()};
    }
    // One check at a time in the whole process: OpenAudio and MidiLoads are kept together under
    // this lock.
    static std::mutex audio;
    std::lock_guard<std::mutex> guard(audio);
    // The output is opened before the MIDI file is loaded. If that fails the message says so,
    // since nothing is known about the file itself.
    if (!OpenAudio())
        throw PackError(PackSay(
            QT_TRANSLATE_NOOP("package", "music file '%1': cannot be checked: no audio output, not even a silent one"),
            path));
    if (!MidiLoads(path)) throw refuse();
    const char* tag = "MID";
    return PackFile{path, "", linked ? "" : tag};
}

// --- Progress ---------------------------------------------------------------------------------

namespace {

// Counts in powers of 1024: 5,000,000 bytes show as "5 MB" and 1,610,612,736 as "1.5 GB". Less
// than half a megabyte shows as "0 MB".
std::string Megabytes(int64_t bytes)
{
    char text[32];
    if (bytes >= (int64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(int64_t(1) << 30));
    else std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / double(1 << 20));
    return text;
}

// Coarser for longer times: 90 seconds give "2 min" and 5400 give "1 h 30 min". Below a minute the
// least shown is "1 s", so a running job does not claim to be over.
std::string Duration(double seconds)
{
    if (seconds < 60) return std::to_string(std::max(1, int(seconds + 0.5))) + " s";
    if (seconds < 3600) return std::to_string(int(seconds / 60 + 0.5)) + " min";
    return std::to_string(int(seconds / 3600)) + " h " + std::to_string(int(std::fmod(seconds, 3600) / 60)) + " min";
}

}  // namespace

// Builds the line for one report and remembers when the current stage began, so the same object
// has to serve the whole run.
std::string ProgressLine::Describe(const PackProgress& p)
{
    const auto now = std::chrono::steady_clock::now();
    // Converting and writing go at different speeds, so the clock for the estimate starts again
    // with each stage.
    if (!started_ || p.stage != stage_) {
        started_ = true;
        stage_ = p.stage;
        start_ = now;
    }
    const std::string done = std::to_string(p.filesDone), total = std::to_string(p.filesTotal);
    std::string line = p.stage == PackProgress::Stage::Preparing
                           ? PackSay(QT_TRANSLATE_NOOP("package", "Preparing pictures %1/%2"), done, total)
                           : PackSay(QT_TRANSLATE_NOOP("package", "Writing %1/%2 files"), done, total);
    line += PackSay(QT_TRANSLATE_NOOP("package", ", %1 of %2"), Megabytes(p.bytesDone), Megabytes(p.bytesTotal));
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // No estimate in the first second, when it would jump about, nor before any byte is done,
    // which would divide by zero. After 20 seconds with 100 of 400 MB done it is 20 × 300 / 100 =
    // 60 seconds, "about 1 min left".
    if (p.bytesDone > 0 && p.bytesDone < p.bytesTotal && seconds >= 1)
        line += PackSay(QT_TRANSLATE_NOOP("package", ", about %1 left"),
                        Duration(seconds * double(p.bytesTotal - p.bytesDone) / double(p.bytesDone)));
    return line;
}

// A preview scaled to fit box with its proportions kept. It returns a null image for an empty box
// and for bytes that cannot be read; it does not throw PackError.
QImage ReadPictureThumbnail(const std::string& bytes, QSize box, QSize* pictureSize)
{
    const PictureType type = DetectPictureType(bytes);
    if (box.isEmpty()) return {};
    // The size for decoding, not enlarged and at least 1 each way: 4000 × 3000 in a box of 200 ×
    // 200 has the factor 0.05 and becomes 200 × 150.
    auto fitted = [&](int64_t w, int64_t h, int& fw, int& fh) {
        const double f = std::min(1.0, std::min(double(box.width()) / double(w), double(box.height()) / double(h)));
        fw = std::max(1, int(double(w) * f + 0.5));
        fh = std::max(1, int(double(h) * f + 0.5));
    };
    try {
        int fw = 0, fh = 0;
        if (type == PictureType::Jpeg) {
            int64_t w = 0, h = 0;
            // The path is empty because the catch below drops the message anyway.
            JpegSize(bytes, "", w, h);
            if (pictureSize) *pictureSize = QSize(int(w), int(h));
            const int o = ReadJpegExif(bytes).orientation;
            // The box is meant for the upright picture, so the sides are swapped for orientations
            // 5 to 8 before fitting.
            fitted(o >= 5 ? h : w, o >= 5 ? w : h, fw, fh);
            // The stored width becomes the height after a quarter turn, so it is compared with fh
            // in that case.
            const double f = double(o >= 5 ? fh : fw) / double(w);
            std::unique_ptr<RowSource> rows = JpegRows(bytes, JpegEighths(w, h, f), kPictureBudget, "");
            // Back to the stored orientation, because the rows are shrunk first and turned after:
            // this way only the small picture is turned.
            const int64_t sw = o >= 5 ? fh : fw, sh = o >= 5 ? fw : fh;
            return Upright(ShrunkImage(*rows, int(sw), int(sh)), o)
                .scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);  // a small one fills the box too
        }
        if (type == PictureType::Png) {
            int turn = 1;
            std::unique_ptr<RowSource> rows = PngRows(bytes, 0, kPictureBudget, "", &turn);
            const bool quarter = turn >= 5;
            const int64_t w = quarter ? rows->Height() : rows->Width(), h = quarter ? rows->Width() : rows->Height();
            if (pictureSize) *pictureSize = QSize(int(w), int(h));
            fitted(w, h, fw, fh);
            return Upright(ShrunkImage(*rows, quarter ? fh : fw, quarter ? fw : fh), turn)
                .scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // A BMP or GIF gets what the player would give it: pixels in proportion to the file's
        // size, so that a hundred bytes cannot ask for gigabytes. Phone photos of other types are
        // large for their bytes, and get more.
        const int64_t shown = 2 * ImageBudget(int64_t(bytes.size()));
        // HEIF and AVIF get the full budget because they cannot be decoded at a smaller scale.
        // TIFF and WebP get at least 256 MB, and BMP and GIF only what their file size allows.
        const int64_t budget = type == PictureType::Bmp || type == PictureType::Gif ? std::min(kPictureBudget, shown)
                               : type == PictureType::Heif || type == PictureType::Avif
                                   ? kPictureBudget
                                   : std::min(kPictureBudget, std::max(shown, int64_t(256) << 20));
        // Four times the pixels of the box, about twice its size each way, so the last smooth
        // scaling has detail to work with: a box of 200 × 200 asks for up to 160,000.
        const int64_t boxPixels = int64_t(box.width()) * box.height() * 4;
        QImage image;
        if (type == PictureType::Webp) image = ReadWebpScaled(bytes, "", boxPixels, budget);
        // Also reached by a WebP that came back null, which then goes to Qt's reader in the other
        // branch.
        if (image.isNull() && (type == PictureType::Heif || type == PictureType::Avif))
            image = ReadWithHeif(bytes, "", type, budget);
        else if (image.isNull() && type != PictureType::Unknown) image = ReadWithQt(bytes, "", type, boxPixels, budget);
        if (image.isNull()) return {};
        // A size the caller brought along is kept; an empty one gets that of the decoded image.
        if (pictureSize && pictureSize->isEmpty()) *pictureSize = image.size();
        return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const PackError&) {
    }
    return {};
}

// The picture without a pixel limit, within kPictureBudget; null when it cannot be read. JPEGs go
// through Qt here, which turns them upright itself.
QImage ReadPictureImage(const std::string& bytes)
{
    const PictureType type = DetectPictureType(bytes);
    try {
        if (type == PictureType::Heif || type == PictureType::Avif) return ReadWithHeif(bytes, "", type);
        if (type != PictureType::Unknown) return ReadWithQt(bytes, "", type);
    } catch (const PackError&) {
    }
    return {};
}

}  // namespace starsail
