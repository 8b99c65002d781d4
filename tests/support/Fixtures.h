// Shared fixtures: a private HOME-like directory with the XDG variables pointing into it, and small
// pictures and sounds made in memory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "show/SaverSettings.h"

namespace starsail::test {

// Creates a fresh directory named after the running test, points HOME, XDG_RUNTIME_DIR, XDG_DATA_HOME
// and XDG_CONFIG_HOME into it, and removes it again.
class TempHome {
public:
    explicit TempHome(const std::string& tag);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::filesystem::path& Root() const { return root_; }
    std::string Path(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

// A fresh directory (path ends in "/"), removed with everything in it, read-only parts included.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

// While it lives, files of this process cannot grow beyond bytes (a write past it fails with EFBIG
// instead of raising SIGXFSZ): a full disk that root meets too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t before_ = 0;
    void (*handler_)(int) = nullptr;
};

// A picture of one colour encoded as "JPG", "BMP", "PNG" (Qt writes no GIF: see OnePixelGif).
std::string PictureBytes(int w, int h, QRgb colour, const char* format = "JPG");
// Pixels (3 bytes a pixel for TJPF_RGB, 4 for TJPF_CMYK) encoded as a JPEG with TurboJPEG; restart is
// TurboJPEG's restart interval ("1": after every MCU row, "5B": every 5 MCUs), or nullptr for none.
// flags are TurboJPEG's (TJFLAG_PROGRESSIVE).
std::string EncodeJpeg(const std::vector<uint8_t>& pixels, int w, int h, int pixelFormat, int subsampling, int quality,
                       const char* restart = nullptr, int flags = 0);
// An RGB888 picture as HEIF (heif_compression_HEVC) or AVIF (heif_compression_AV1) through libheif's
// encoders; empty when the machine has no such encoder.
std::string HeifBytes(const QImage& rgb888, int compressionFormat, int quality = 90);
// A 1 x 1 red GIF.
std::string OnePixelGif();
// An APP1 EXIF segment with the orientation and, when given, the date taken ("YYYY:MM:DD HH:MM:SS");
// little-endian, or big-endian ("MM") when bigEndian.
std::string ExifSegment(int orientation, const std::string& date = {}, bool bigEndian = false);
// The JPEG with the segment right after its start marker.
std::string WithExif(const std::string& jpeg, const std::string& segment);
// The same JPEG with the size in its frame header changed (baseline or progressive).
std::string WithJpegSize(std::string jpeg, int w, int h);
// A progressive 16 x 16 JPEG (4:2:0) whose header claims w x h: a few hundred bytes that ask a
// decoder for the whole picture's coefficients (w x h x 3 bytes).
std::string ProgressiveJpegBomb(int w = 16384, int h = 16384);
// Runs body in a child process and gives its result, or -1 when it did not end within seconds (a
// hang guard: the child is killed) or ended by a signal.
int ResultInChild(const std::function<int()>& body, int seconds = 30);

// A program run to its end without a display and with silent sound, in the language lang: its exit
// status (-2 when a signal ended it, -1 when it hung past timeoutMs and was killed) and its output.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};
// fileLimit > 0: the program's files cannot grow past that many bytes, as a shell's ulimit -f
// leaves it (SIGXFSZ as the system sets it): a full disk that root meets too.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const char* lang = "C",
                      uint64_t fileLimit = 0, int timeoutMs = 120000);

// Settings as the settings dialog stores them before a save: every field the settings file holds set,
// none to its default.
SaverSettings DialogSettings();

// A mono 8 kHz 16-bit WAV of silence.
std::string WavBytes(double seconds);

}  // namespace starsail::test
