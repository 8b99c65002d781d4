// Packing a folder of 12-megapixel phone photos (4032 x 3024): per kind of photo, the time to
// prepare one (kept as it is, turned losslessly, converted from HEIC or PNG, shrunk), and a whole
// mixed folder prepared and written with one thread and with several, with the peak memory.
//
//   bench/pack [photos per kind] [threads]     defaults: 8 and 6
//   target: a kept or turned photo < 150 ms, a converted one < 1.5 s on one core; peak RSS < 1 GB
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <libheif/heif.h>
#include <turbojpeg.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include "package/PictureImport.h"
#include "platform/Files.h"
#include "platform/MediaModule.h"
#include "support/Fixtures.h"

using namespace starsail;
namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;
constexpr int W = 4032, H = 3024;

double Ms(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A photo-like picture: smooth colour with fine grain, which costs an encoder what a photo does.
QImage Photo()
{
    QImage image(W, H, QImage::Format_RGB888);
    for (int y = 0; y < H; ++y) {
        uint8_t* p = image.scanLine(y);
        for (int x = 0; x < W; ++x) {
            // The multiplications wrap in unsigned 32-bit arithmetic, so the grain is the same on
            // each run. The remainder 0 to 16 less 8 gives -8 to 8: at x = 1, y = 0 it is 73856093
            // % 17 = 1, so the grain is -7.
            const int grain = int(((uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u)) % 17u) - 8;
            // Clamped before the cast, since a sum of -8 at the left edge would wrap to 248 and
            // put bright specks into the dark side.
            p[3 * x] = uint8_t(std::clamp(x * 255 / W + grain, 0, 255));
            p[3 * x + 1] = uint8_t(std::clamp(y * 255 / H + grain, 0, 255));
            p[3 * x + 2] = uint8_t(std::clamp(128 + grain, 0, 255));
        }
    }
    return image;
}

std::string Jpeg(const QImage& image)
{
    tjhandle tj = tjInitCompress();
    // A null buffer with size 0 has the library allocate the output itself, which is why it goes
    // back through tjFree, after the bytes have been copied into the string.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_RGB, &out, &size,
                TJSAMP_420, 90, 0);
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// An APP1 EXIF block saying "turn a quarter clockwise", as phones write for portrait photos.
std::string Turned(const std::string& jpeg)
{
    // The length is given because the literal holds zero bytes; without it the string would end
    // after the first three characters.
    const std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34,
    // written high byte first as 0 and 34.
    const size_t length = body.size() + 2;
    // The block goes right behind the two-byte start marker; the compressed image data stays
    // untouched, so this photo costs the same to decode as the plain one.
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 255) + body + jpeg.substr(2);
}

std::string Png(const QImage& image)
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG", 50);
    return data.toStdString();
}

double PeakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes. It is the highest value since the process started and
    // never falls, so it also covers making the test photos.
    return double(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // libheif's module lies beside the programs, one folder up.
    SetMediaModuleDirectory(STARSAIL_BINARY_DIR);
    const int perKind = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;
    // mkdtemp replaces the six X in place and needs them at the very end, so the slash is added
    // only afterwards.
    std::string dir = (fs::temp_directory_path() / "starsail-bench-pack-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return 1;
    dir += "/";

    std::printf("making the photos (%d x %d)…\n", W, H);
    const QImage photo = Photo();
    const std::string jpeg = Jpeg(photo);
    struct Kind {
        const char* name;
        std::string bytes;
        // 0 also marks the kinds that count towards the mixed folder; the shrunk kind has a limit
        // and is left out.
        int64_t maxPixels;
    } kinds[] = {
        {"JPEG kept", jpeg, 0},
        {"JPEG turned (EXIF 6)", Turned(jpeg), 0},
        {"HEIC converted", test::HeifBytes(photo, heif_compression_HEVC, 80), 0},
        {"PNG converted", Png(photo), 0},
        {"JPEG shrunk to 2 MP", jpeg, 2000000},
    };
    std::vector<std::string> folder;
    for (size_t k = 0; k < std::size(kinds); ++k)
        for (int i = 0; i < perKind; ++i) {
            // The kind's index in the name is how the later loops find its files again, as in
            // k2-0.photo.
            const std::string path = dir + "k" + std::to_string(k) + "-" + std::to_string(i) + ".photo";
            WriteWholeFile(path, kinds[k].bytes);
            if (kinds[k].maxPixels == 0) folder.push_back(path);
        }

    std::printf("\n%-22s %10s %14s\n", "one photo, 1 thread", "input MB", "ms per photo");
    for (size_t k = 0; k < std::size(kinds); ++k) {
        ImportOptions options;
        options.threads = 1;
        options.maxPixels = kinds[k].maxPixels;
        options.workDir = dir;
        PictureImport import(options);
        std::vector<CollectedPicture> pictures =
            CollectPictures({dir + "k" + std::to_string(k) + "-0.photo"}, PictureSort::Name);
        // At most three photos per kind are timed: 8 per kind gives 3, and 1 gives just the first.
        // They are collected before the clock starts, so the figure is preparation alone.
        for (int i = 1; i < std::min(perKind, 3); ++i)
            pictures.push_back(CollectPictures({dir + "k" + std::to_string(k) + "-" + std::to_string(i) + ".photo"},
                                               PictureSort::Name)[0]);
        const auto t0 = Steady::now();
        import.Prepare(pictures);
        const double ms = Ms(t0, Steady::now()) / double(pictures.size());
        std::printf("%-22s %10.1f %14.0f\n", kinds[k].name, double(kinds[k].bytes.size()) / 1e6, ms);
    }

    std::printf("\nwhole folder: %zu photos (kept, turned, HEIC, PNG), prepared and written\n", folder.size());
    std::printf("%8s %12s %12s %12s\n", "threads", "prepare s", "write s", "saver MB");
    for (int t : {1, threads}) {
        ImportOptions options;
        options.threads = t;
        options.workDir = dir;
        PictureImport import(options);
        // Unlike the single-photo timing, this one includes collecting the folder.
        const auto t0 = Steady::now();
        std::vector<CollectedPicture> pictures = CollectPictures({dir}, PictureSort::Name);
        // k4 is the shrunk kind's place in kinds, so reordering that array means changing this
        // text too. Its files lie in the same folder but would be prepared at full size here, as
        // these options set no pixel limit.
        pictures.erase(
            std::remove_if(pictures.begin(), pictures.end(),
                           [](const CollectedPicture& p) { return p.path.find("/k4-") != std::string::npos; }),
            pictures.end());
        std::vector<PackFile> files = import.Prepare(pictures);
        const auto t1 = Steady::now();
        PackSpec pack;
        for (PackFile& f : files) pack.pictures.push_back({f});
        WriteSaverFile(pack, dir + "Bench.scr");
        const auto t2 = Steady::now();
        std::printf("%8d %12.2f %12.2f %12.1f\n", t, Ms(t0, t1) / 1000, Ms(t1, t2) / 1000,
                    double(FileLength(dir + "Bench.scr")) / 1e6);
    }
    // Read once at the end, so it is the peak over everything above, not that of one thread count.
    std::printf("\npeak RSS %.0f MB\n", PeakMb());
    fs::remove_all(dir);
    return 0;
}
