// Composing a 24-megapixel JPEG onto a 1920 x 1080 player: median compose time beside a plain
// full-size decode of the same file, and the process's peak memory.
//
//   bench/compose [runs]       target: compose < 120 ms, peak RSS < 200 MB
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <QGuiApplication>
#include <turbojpeg.h>

#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "player/Compose.h"
#include "player/FrameMasks.h"
#include "startup/SaverContext.h"

using namespace starsail;

namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::time_point a, Steady::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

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
std::string PhotoLikeJpeg(int w, int h)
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
            if (dx * dx + dy * dy < 0.02) r = 240, g = 200, b = 60;   // a sun
            if (fy > 0.75 + 0.05 * std::sin(fx * 30)) g *= 0.6, b *= 0.5;   // a horizon
            row[3 * x] = uint8_t(std::clamp(int(r) + grain, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(int(g) + grain, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(int(b) + grain, 0, 255));
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) != 0) {
        std::fprintf(stderr, "compress: %s\n", tjGetErrorStr2(tj));
        std::exit(1);
    }
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    const std::string jpeg = PhotoLikeJpeg(6000, 4000);
    std::string dir = (std::filesystem::temp_directory_path() / "starsail-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) return 1;
    const std::string saverPath = dir + "/Bench.scr";
    PackSpec spec;
    spec.pictures.push_back(PackPicture{PackFile{"", jpeg, "JPG"}, "星帆 6000 x 4000", "3", "4"});
    WriteSaverFile(spec, saverPath);
    const long rssBefore = PeakRssMb();

    SaverContext ctx(false);
    ctx.start.OwnPath = saverPath;
    ctx.start.WorkDir = dir + "/";
    if (auto failure = ReadShowPackage(ctx)) {
        std::fprintf(stderr, "reading the package: %s\n", failure->what());
        return 1;
    }
    PlayerSurfaces ps;
    ps.stage.Resize(1920, 1080);
    ps.PicDst.Resize(1920, 1080);
    ps.PicSource.Resize(1920, 1080);
    DrawFrameMasks(ps);
    ComposeState state;

    std::vector<double> compose;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Steady::now();
        ComposePicture(ctx, ps, "1", state);
        compose.push_back(Ms(t0, Steady::now()));
    }
    const long rssCompose = PeakRssMb();

    // The decode alone at the scale the composition chose, and at full size.
    auto decode = [&](int w, int h, int times) {
        std::vector<uint8_t> out(size_t(RowStride(w)) * size_t(h));
        std::vector<double> ms;
        for (int i = 0; i < times; ++i) {
            tjhandle tj = tjInitDecompress();
            const auto t0 = Steady::now();
            tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), out.data(), w,
                          RowStride(w), h, TJPF_BGR, TJFLAG_BOTTOMUP);
            ms.push_back(Ms(t0, Steady::now()));
            tjDestroy(tj);
        }
        return Median(ms);
    };
    const int scaledW = ctx.decode.DecodedJpeg.Width(), scaledH = ctx.decode.DecodedJpeg.Height();
    const double scaled = decode(scaledW, scaledH, std::max(3, runs / 3));
    const double plain = decode(6000, 4000, std::max(3, runs / 3));

    std::printf("picture: 6000 x 4000 JPEG, %.1f MB, frame 4, text place 3; screen 1920 x 1080 (canvas 1024 x 768)\n",
                double(jpeg.size()) / 1e6);
    std::printf("compose (median of %d):        %7.1f ms   [target < 120 ms]  (fastest %.1f ms; scale factor %s)\n",
                runs, Median(compose), *std::min_element(compose.begin(), compose.end()), state.scaleFactor.c_str());
    std::printf("  of which the decode at %d x %d: %5.1f ms\n", scaledW, scaledH, scaled);
    std::printf("plain full-size tjDecompress2:  %7.1f ms\n", plain);
    std::printf("peak RSS: %ld MB after composing (%ld MB before), %ld MB with the full-size decode   [target < 200 MB]\n",
                rssCompose, rssBefore, PeakRssMb());
    std::filesystem::remove_all(dir);
    return 0;
}
