// The writer of saver files: our launcher stub (or another 245,248-byte stub), the show package
// records and the payload, in the exact layout the reader reads. starsail-pack and the tests use it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ShowCounts.h"

namespace starsail {

// What the writer refuses to write (a text over 126 bytes in code page 936, a count that does not fit…).
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A pack stopped on request (the progress callback returned false); nothing was left behind.
class PackCancelled : public PackError {
public:
    PackCancelled() : PackError("stopped") {}
};

// How far a long pack has come, for a progress line or bar. Bytes count the input files' bytes
// while pictures are prepared and the saver's bytes while it is written.
struct PackProgress {
    enum class Stage { Preparing, Writing } stage = Stage::Preparing;
    int64_t filesDone = 0, filesTotal = 0;
    int64_t bytesDone = 0, bytesTotal = 0;
    std::string current;  // the file being worked on, if any
};
// Called now and then from the thread that packs; returning false cancels the pack.
using PackProgressFn = std::function<bool(const PackProgress&)>;

struct PackFile {
    std::string path;   // a file on disk (linked packages store this path; embedded ones its bytes)
    std::string bytes;  // embedded content when path is empty
    std::string tag;    // "JPG", "BMP", "GIF", "MP3", …; empty: from the path's extension, upper case
                        // (".jpeg" gives "JPG", a longer music extension its first three letters)
    // With size >= 0 only the bytes [offset, offset + size) of path are embedded: an entry of
    // another saver file, copied without reading it whole. Needs a tag; not for linked packages.
    int64_t offset = 0;
    int64_t size = -1;
};

struct PackPicture {
    PackFile file;
    std::string text{};           // picture text, empty for none
    std::string textPlace = "0";  // 0..6 (see the composition); any other whole number draws no text
    std::string frame = "0";      // 0 none, 1..7
};

struct PackSpec {
    bool linked = false;  // true: entries are full paths, record 2 is "0"
    std::vector<PackPicture> pictures;
    std::vector<PackFile> music;
    std::optional<PackFile> background;  // entry 0, used when backgroundMode is "3"

    // Records, as decimal text (UTF-8; written in code page 936).
    std::string fontName = "宋体";
    std::string fontSize = "24";
    std::string textColor = "16777215";
    std::string fontBold = "0";
    std::string shadowColor = "0";
    std::string pictureOrder = "1";
    std::string intervalSeconds = "5";
    std::string exportForbidden = "0";
    std::string timePercent = "100";
    std::string captionEvery = "3";
    std::string shadowLayers = "4";
    std::string backgroundMode = "1";
    std::string gradientTopColor = "0";
    std::string backgroundColor = "0";
    std::string pictureFit = "0";
    std::vector<std::string> captionLines;  // none: one empty line is written
    StyleSet styles{};                      // all false: every style is enabled
    EffectSet effects{};                    // all false: no caption effect, so no captions

    std::string stub;  // 245,248 bytes; empty: our Linux stub
    // Raw 128-byte contents for show package records, written over what the writer made (tests
    // use this for broken files).
    std::map<int64_t, std::string> rawRecords;
};

constexpr int64_t kPlayerStubSize = 245248;
// The line that marks our uninstaller script in the stub's uninstaller region.
constexpr std::string_view kUninstallerMarker = "# starsail-uninstaller";

std::string LinuxStub();  // sh launcher, uninstaller script, codec region
// True when the uninstaller region of a stub holds our sh script, not a Windows program.
bool IsOurUninstaller(std::string_view region);
std::string TextRecord(const std::string& utf8);  // 128 bytes; PackError when it does not fit
std::string BuildSaverBytes(const PackSpec& pack);
// Writes beside path and renames over it, so a failed write leaves an existing file whole; the
// result is executable (0755). Payload files are streamed, never held in memory whole. progress,
// when given, hears about every megabyte; cancelling it removes the temporary file (PackCancelled).
void WriteSaverFile(const PackSpec& pack, const std::string& path, const PackProgressFn& progress = {});

}  // namespace starsail
