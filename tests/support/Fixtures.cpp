/*
 * Builds what the tests run on: private directories, pictures and sounds encoded in memory, and
 * guarded child processes. The directory and limit fixtures work through their lifetimes, changing
 * the disk or the process in the constructor and undoing that in the destructor. TempHome and
 * EncodeJpeg also set environment variables, which the whole process shares. The byte makers
 * return file contents as strings and can be chained, as ProgressiveJpegBomb does by encoding a
 * tiny JPEG and then rewriting its size. ResultInChild and RunProgram both poll or wait with a
 * time limit and kill a child that outlasts it.
 */
#include "support/Fixtures.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <turbojpeg.h>
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <cstring>

namespace starsail::test {

TempHome::TempHome(const std::string& tag)
{
    // Null when no test is running, in which case the directory is named "none".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    // Parameterised tests have slashes in their names, which would otherwise make nested
    // directories.
    for (char& c : name)
        if (c == '/') c = '_';
    root_ =
        std::filesystem::temp_directory_path() / ("starsail-" + tag + "-" + std::to_string(::getpid()) + "-" + name);
    // A process with the same id may have left a directory of this name behind; the test must
    // start from an empty one.
    std::filesystem::remove_all(root_);
    for (const char* d : {"run", "data", "config"}) std::filesystem::create_directories(root_ / d);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // Home too, so nothing a test installs reaches the real ~/.xscreensaver; the font cache stays.
    if (!std::getenv("XDG_CACHE_HOME") && std::getenv("HOME"))
        setenv("XDG_CACHE_HOME", (std::string(std::getenv("HOME")) + "/.cache").c_str(), 1);
    // Has to come after the cache lines above, which still need the real HOME.
    setenv("HOME", root_.c_str(), 1);
}

TempHome::~TempHome()
{
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "getrlimit";
    before_ = limit.rlim_cur;
    // Ignored before the limit drops, so no write can meet the limit while the signal would still
    // end the process.
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without privileges.
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "setrlimit";
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Undone in reverse: the limit goes back first, then the handler.
    limit.rlim_cur = before_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler_);
}

TempDir::TempDir()
{
    std::string t = (std::filesystem::temp_directory_path() / "starsail-test-XXXXXX").string();
    path = ::mkdtemp(t.data()) ? t + "/" : std::string();
}

TempDir::~TempDir()
{
    // The path is empty when mkdtemp failed, and then there is nothing to remove.
    if (path.empty()) return;
    std::error_code ec;
    // A test may have taken write permission from the directory, and without it the entries inside
    // cannot be unlinked.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

std::string PictureBytes(int w, int h, QRgb colour, const char* format)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The 95 is Qt's quality setting. JPEG is lossy, so the decoded colour may differ slightly
    // from the one asked for.
    img.save(&buf, format, 95);
    return bytes.toStdString();
}

std::string HeifBytes(const QImage& rgb888, int compressionFormat, int quality)
{
    const QImage image = rgb888.convertToFormat(QImage::Format_RGB888);
    const int w = image.width(), h = image.height();
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    std::string out;
    // Without an encoder for the format the block is skipped and the empty string is returned,
    // which callers test for.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_format(compressionFormat), &encoder).code ==
        heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, quality);
        heif_image* picture = nullptr;
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        uint8_t* p = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        // Copied row by row because the two strides may differ: QImage pads rows to 4 bytes, so a
        // width of 5 has 15 bytes of pixels in a 16-byte row.
        for (int y = 0; y < h; ++y) std::memcpy(p + y * stride, image.constScanLine(y), size_t(3 * w));
        if (heif_context_encode_image(ctx, picture, encoder, nullptr, nullptr).code == heif_error_Ok) {
            // libheif hands the finished file to this callback, with &out from heif_context_write
            // arriving as user.
            heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                                   static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                               }};
            heif_context_write(ctx, &writer, &out);
        }
        heif_image_release(picture);
        heif_encoder_release(encoder);
    }
    heif_context_free(ctx);
    return out;
}

std::string OnePixelGif()
{
    // The explicit length is needed because the data holds zero bytes, at the first of which a
    // plain literal would end.
    return std::string(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
}

std::string EncodeJpeg(const std::vector<uint8_t>& pixels, int w, int h, int pixelFormat, int subsampling, int quality,
                       const char* restart, int flags)
{
    // TurboJPEG takes the restart interval from the environment; it is unset after the encoding so
    // that later pictures do not inherit it.
    if (restart) setenv("TJ_RESTART", restart, 1);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int pitch = w * tjPixelSize[pixelFormat];
    // With out null, TurboJPEG allocates the buffer itself, so it must be released with tjFree.
    EXPECT_EQ(tjCompress2(tj, pixels.data(), w, pitch, h, pixelFormat, &out, &size, subsampling, quality, flags), 0);
    unsetenv("TJ_RESTART");
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

std::string WithJpegSize(std::string jpeg, int w, int h)
{
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (uint8_t(jpeg[i]) == 0xFF && (uint8_t(jpeg[i + 1]) == 0xC0 || uint8_t(jpeg[i + 1]) == 0xC2)) {
            // After the two marker bytes come a two-byte length and one byte of precision, so the
            // height is at i + 5 and the width at i + 7, high byte first: 16384 is stored as 0x40,
            // 0x00. Only the first match is changed, and a JPEG without one is returned as it was.
            jpeg[i + 5] = char(h >> 8), jpeg[i + 6] = char(h & 255);
            jpeg[i + 7] = char(w >> 8), jpeg[i + 8] = char(w & 255);
            break;
        }
    }
    return jpeg;
}

std::string ProgressiveJpegBomb(int w, int h)
{
    std::vector<uint8_t> pixels(16 * 16 * 3);
    // i / 3 is the pixel and % 16 its column, so all three channels rise from 0 to 240 across each
    // row.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 3 % 16 * 16);
    return WithJpegSize(EncodeJpeg(pixels, 16, 16, TJPF_RGB, TJSAMP_420, 90, nullptr, TJFLAG_PROGRESSIVE), w, h);
}

int ResultInChild(const std::function<int()>& body, int seconds)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Stays 1 when body throws. Only the low 8 bits of a result survive as an exit status, so
        // body should return 0 to 255.
        int result = 1;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    // Twenty polls of 50 ms make one second.
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::string ExifSegment(int orientation, const std::string& date, bool bigEndian)
{
    // Offsets inside the segment count from the start of t, not from the "Exif" prefix added at
    // the end.
    std::string t = bigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    auto u16 = [&](uint32_t v) {
        t += bigEndian ? char(v >> 8) : char(v & 255);
        t += bigEndian ? char(v & 255) : char(v >> 8);
    };
    auto u32 = [&](uint32_t v) {
        if (bigEndian) u16(v >> 16), u16(v & 0xFFFF);
        else u16(v & 0xFFFF), u16(v >> 16);
    };
    const bool dated = !date.empty();
    u32(8);
    u16(dated ? 2 : 1);
    // The value field is four bytes wide; a 16-bit value fills its first half in either byte
    // order, so the zero follows it.
    u16(0x0112), u16(3), u32(1), u16(uint32_t(orientation)), u16(0);
    // Header 8, entry count 2, two entries of 12 and the 4-byte next link put the second directory
    // at 38. Its own 2 + 12 + 4 bytes then put the date at 56.
    const uint32_t exifIfd = 8 + 2 + 12 * 2 + 4;
    if (dated) u16(0x8769), u16(4), u32(1), u32(exifIfd);
    u32(0);
    if (dated) {
        u16(1);
        // The 20 counts 19 characters and the closing zero, so date must be exactly 19 characters
        // long.
        u16(0x9003), u16(2), u32(20), u32(exifIfd + 2 + 12 + 4);
        u32(0);
        t += date;
        t += '\0';
    }
    const std::string body = std::string("Exif\0\0", 6) + t;
    // The length counts its own two bytes and is high byte first whatever bigEndian says, since it
    // belongs to the JPEG and not to the EXIF data.
    const size_t length = body.size() + 2;
    return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 255) + body;
}

std::string WithExif(const std::string& jpeg, const std::string& segment)
{
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

SaverSettings DialogSettings()
{
    SaverSettings s;
    s.FontName = "黑体";
    s.FontSize = "30";
    s.TextColor = "255";
    s.FontBold = "1";
    s.ShadowColor = "65280";
    s.PictureOrder = "2";
    s.IntervalSeconds = "9";
    s.TimeFactor = 1.5f;
    s.CaptionEvery = "4";
    s.ShadowLayers = 1;
    return s;
}

std::string WavBytes(double seconds)
{
    // Two bytes a sample: 0.5 s gives 4000 samples and 8000 data bytes, and the RIFF size written
    // below is 36 more, 8036.
    const uint32_t samples = uint32_t(8000 * seconds), data = samples * 2;
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w += char((v >> (8 * i)) & 255);
    };
    auto u16 = [&](uint16_t v) {
        w += char(v & 255);
        w += char(v >> 8);
    };
    u32(36 + data);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    w += "data";
    u32(data);
    w.append(data, '\0');
    return w;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const char* lang,
                      uint64_t fileLimit, int timeoutMs)
{
    QProcess process;
    if (fileLimit > 0)
        process.setChildProcessModifier([fileLimit] {
            // An ignored signal stays ignored across exec, so one ignored here, as under
            // FileSizeLimit, would otherwise reach the program.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = rlim_t(fileLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", lang);
    env.insert("LC_ALL", lang);
    // LANGUAGE would outrank LC_ALL in gettext's choice of translation.
    env.remove("LANGUAGE");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    process.setProcessEnvironment(env);
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    process.start(QString::fromStdString(program), list);
    ProgramRun r;
    if (!process.waitForFinished(timeoutMs)) {  // hang guard
        process.kill();
        process.waitForFinished();
        // The status is still -1 and the output is left empty, even if the program had printed
        // something.
        return r;
    }
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    return r;
}

}  // namespace starsail::test
