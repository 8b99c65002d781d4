// Composing a 24-megapixel JPEG onto a 1920 x 1080 and a 3840 x 2160 player, on a canvas of the
// screen's size and, side by side, on the 1024 x 768 reference canvas stretched to the screen:
// median compose time beside a plain decode at the scale the composition chose, and the process's
// peak memory.
//
//   bench/compose [runs]       target: compose < 120 ms at 1920 x 1080, < 500 ms at 3840 x 2160
//                              (a tenth of the shortest interval), peak RSS < 400 MB
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <turbojpeg.h>
#include <QGuiApplication>

#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "player/Compose.h"
#include "player/FrameMasks.h"
#include "show/SaverContext.h"

using namespace starsail;

namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long PeakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Smooth colour fields, a few hard-edged shapes and fine grain: compresses like a photograph.
std::string PhotoLikeJpeg(int w, int h, bool restartMarkers)
{
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = rgb.data() + size_t(y) * size_t(w) * 3;
        const double fy = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            noise = noise * 1664525u + 1013904223u;
            const int grain = int((noise >> 24) & 15) - 8;
            double r = 120 + 90 * std::sin(fx * 5.1 + fy * 2.3) + 30 * std::sin(fx * 41 + fy * 13);
            double g = 110 + 80 * std::sin(fy * 4.7 - fx * 1.9) + 25 * std::cos(fx * 37 - fy * 29);
            double b = 130 + 70 * std::cos(fx * 3.3 + fy * 6.1);
            const double dx = fx - 0.6, dy = fy - 0.4;
            if (dx * dx + dy * dy < 0.02) r = 240, g = 200, b = 60;        // a sun
            if (fy > 0.75 + 0.05 * std::sin(fx * 30)) g *= 0.6, b *= 0.5;  // a horizon
            row[3 * x] = uint8_t(std::clamp(int(r) + grain, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(int(g) + grain, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(int(b) + grain, 0, 255));
        }
    }
    // TurboJPEG takes its restart interval from the environment: one marker after every MCU row.
    if (restartMarkers) setenv("TJ_RESTART", "1", 1);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int compressed = tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    unsetenv("TJ_RESTART");
    if (compressed != 0) {
        std::fprintf(stderr, "compress: %s\n", tjGetErrorStr2(tj));
        std::exit(1);
    }
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

struct Result {
    double jpegMb = 0, first = 0, compose = 0, fastest = 0, scaledDecode = 0, plainDecode = 0;
    int scaledW = 0, scaledH = 0;
    std::string factor;
};

// Composes the picture of a one-picture saver runs times onto a W x H player, interleaved with the
// decode alone at the scale the composition chose (so that both see the same machine).
Result Measure(const std::string& jpeg, int runs, const std::string& dir, int W, int H, bool referenceCanvas)
{
    const std::string saverPath = dir + "/Bench.scr";
    PackSpec pack;
    pack.pictures.push_back(PackPicture{PackFile{"", jpeg, "JPG"}, "星帆 6000 x 4000", "3", "4"});
    WriteSaverFile(pack, saverPath);

    SaverContext ctx(false);
    ctx.start.OwnPath = saverPath;
    ctx.start.WorkDir = dir + "/";
    if (auto failure = ReadShowPackage(ctx)) {
        std::fprintf(stderr, "reading the package: %s\n", failure->what());
        std::exit(1);
    }
    PlayerSurfaces ps;
    ps.stage.Resize(W, H);
    ps.PicDst.Resize(W, H);
    ps.PicSource.Resize(W, H);
    DrawFrameMasks(ps);
    ComposeState state;
    const ReferenceSet canvas = referenceCanvas ? LargeReferenceSet() : ScreenCanvas(ps);

    std::vector<uint8_t> out;
    auto decode = [&](int w, int h) {
        out.resize(size_t(RowStride(w)) * size_t(h));
        tjhandle tj = tjInitDecompress();
        const auto t0 = Steady::now();
        tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), out.data(), w, RowStride(w),
                      h, TJPF_BGR, TJFLAG_BOTTOMUP);
        const double ms = Ms(t0, Steady::now());
        tjDestroy(tj);
        return ms;
    };
    // The first compose also pays the first-use costs (fonts, fresh pages, the canvas's mask tile).
    const auto first = Steady::now();
    ComposePicture(ctx, ps, "1", state, canvas);
    Result r;
    r.first = Ms(first, Steady::now());
    r.jpegMb = double(jpeg.size()) / 1e6;
    // The drawn picture's pixels are parked by now: its decoded size from its scale.
    const int scale = ctx.decode.SourceScale;
    r.scaledW = (ctx.decode.FullWidth + scale - 1) / scale;
    r.scaledH = (ctx.decode.FullHeight + scale - 1) / scale;
    std::vector<double> compose, scaled, plain;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Steady::now();
        ComposePicture(ctx, ps, "1", state, canvas);
        compose.push_back(Ms(t0, Steady::now()));
        scaled.push_back(decode(r.scaledW, r.scaledH));
    }
    for (int i = 0; i < std::max(3, runs / 3); ++i) plain.push_back(decode(6000, 4000));
    r.compose = Median(compose);
    r.fastest = *std::min_element(compose.begin(), compose.end());
    r.scaledDecode = Median(scaled);
    r.plainDecode = Median(plain);
    r.factor = state.scaleFactor;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string dir = (std::filesystem::temp_directory_path() / "starsail-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return 1;

    std::printf("6000 x 4000 JPEG (4:2:0, quality 90), frame 4, text place 3; median of %d composes\n\n", runs);
    std::printf(
        "| screen      | canvas             | restart markers | decoded at  | first ms | compose ms (fastest) | decode "
        "alone ms |\n");
    std::printf(
        "|-------------|--------------------|-----------------|-------------|----------|----------------------|--------"
        "---------|\n");
    double plainDecode = 0;
    for (bool restarts : {false, true}) {
        const std::string jpeg = PhotoLikeJpeg(6000, 4000, restarts);
        for (auto [W, H] : {std::pair{1920, 1080}, {3840, 2160}})
            for (bool reference : {true, false}) {
                const Result r = Measure(jpeg, runs, dir, W, H, reference);
                if (!restarts) plainDecode = r.plainDecode;
                std::printf("| %4d x %-4d | %-18s | %-15s | %4d x %-4d | %8.1f | %8.1f (%6.1f)    | %8.1f        |\n",
                            W, H, reference ? "1024 x 768, today" : "screen", restarts ? "every MCU row" : "none",
                            r.scaledW, r.scaledH, r.first, r.compose, r.fastest, r.scaledDecode);
            }
    }
    std::printf("\nplain full-size tjDecompress2 of the same file: %.1f ms\n", plainDecode);
    std::printf("\npeak RSS of the process: %ld MB   [target < 400 MB: four 4K surfaces are 133 MB]\n", PeakRssMb());
    std::filesystem::remove_all(dir);
    return 0;
}
