// The same show on every screen: every variant's designed time (the sum of its paces) on screens of
// several sizes against 1024 x 768, and what a 2048 x 1536 screen shows against 1024 x 768.
//
//   scale [--designed] [--twice] [--code N]
//
// --designed: a table of the designed time of every variant at 1024 x 768, 1920 x 1080,
// 2560 x 1440, 3840 x 2160 and 7680 x 4320 with the ratio to 1024 x 768 (target 0.9 to 1.1). It runs
// on the manual clock with every step no presentation could see left out, so only the paces count
// (real time with a window: transitions --x11 --size 3840x2160).
// --twice: every variant at 1024 x 768 and at 2048 x 1536 from pictures whose larger one is the
// smaller one at twice the size, presented about 30 times over its paces; the larger screens,
// box-filtered by two, against the smaller ones: the largest channel difference, the share of
// pixels that differ and the mean difference.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "platform/RunError.h"
#include "show/SaverContext.h"
#include "surfaces/Stage.h"
#include "transitions/Catalogue.h"

using namespace starsail;

namespace {

struct Screen {
    Screen(int w, int h) : dst("PicDst", w, h), src("PicSource", w, h), tmp("PicTmp", w, h), p4("P4", w, h)
    {
        stage.Resize(w, h);
        for (Surface* s : {&p4, &tmp, &src, &dst}) stage.Add(*s);
    }
    SaverContext ctx{true};
    Stage stage;
    Surface dst, src, tmp, p4;
};

// A picture with detail everywhere, at factor times 1024 x 768 by whole pixels.
void FillPicture(Surface& s, int factor, bool incoming)
{
    for (int y = 0; y < s.Height(); ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < s.Width(); ++x) {
            const int gx = x / factor, gy = y / factor;
            const int r = incoming ? (gx * 3 + gy) & 255 : gx & 255;
            const int g = incoming ? (gy * 5 + gx / 3) & 255 : gy & 255;
            row[x] = ToPixel(Rgb(r, g, incoming ? 255 - ((gx ^ gy) & 63) : (gx ^ gy) & 63));
        }
    }
    s.Touch();
}

// Runs a variant as the player does, presenting every frameTicks (0: never, every step left out
// but the last ones); gives the pace sum in ticks.
int64_t Run(Screen& s, const StyleRow& row, int variant, int64_t frameTicks, std::vector<QImage>* screens,
            std::string* note)
{
    TimeBase& tb = s.ctx.time;
    int64_t last = -frameTicks;
    if (frameTicks > 0) {
        tb.letEventsRun = [&] {
            if (!tb.presentHeld && tb.NowTicks() - last >= frameTicks) {
                if (screens) screens->push_back(s.stage.Compose());
                last = tb.NowTicks();
            }
        };
        tb.presentDueWithin = [&](int64_t ticks) { return tb.NowTicks() + ticks - last >= frameTicks; };
    } else {
        tb.presentDueWithin = [](int64_t) { return false; };
    }
    StyleSurfaces ss{s.dst, s.src, s.tmp, s.p4};
    const int64_t before = tb.paceTicksTotal;
    try {
        RunStyle(tb, row.code, ss, StyleCall{s.dst.Width(), s.dst.Height(), VariantsFor(row.variant, variant), false});
    } catch (const RunError& e) {
        if (note) *note = "error " + std::to_string(e.Number());
    }
    tb.letEventsRun = nullptr;
    tb.presentDueWithin = nullptr;
    if (screens) screens->push_back(s.stage.Compose());
    return tb.paceTicksTotal - before;
}

std::string VariantText(const StyleRow& row, int k)
{
    return VariantCount(row.variant) == 1 ? "-" : std::string(VariantName(row.variant)) + "=" + std::to_string(k);
}

void Designed(int code)
{
    struct Size {
        int W, H;
    };
    const Size sizes[] = {{1024, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}};
    std::printf("| code | variant |");
    for (const Size& z : sizes) std::printf(" %dx%d s |", z.W, z.H);
    for (size_t i = 1; i < std::size(sizes); ++i) std::printf(" %dx%d ÷ 1024 |", sizes[i].W, sizes[i].H);
    std::printf("\n|---:|---|");
    for (size_t i = 0; i < 2 * std::size(sizes) - 1; ++i) std::printf("---:|");
    std::printf("\n");
    double worstLow = 1e9, worstHigh = 0;
    std::vector<double> totals(std::size(sizes), 0.0);
    for (const StyleRow& row : StyleCatalogue()) {
        if (code >= 0 && row.code != code) continue;
        for (int k = 0; k < VariantCount(row.variant); ++k) {
            std::vector<double> seconds;
            for (const Size& z : sizes) {
                Screen s(z.W, z.H);
                s.src.SetBackColor(Rgb(200, 100, 50));  // one colour: no pixel memory to fill
                seconds.push_back(double(Run(s, row, k, 0, nullptr, nullptr)) * 1e-5);
            }
            std::printf("| %d | %s |", row.code, VariantText(row, k).c_str());
            for (size_t i = 0; i < seconds.size(); ++i) {
                std::printf(" %.3f |", seconds[i]);
                totals[i] += seconds[i];
            }
            for (size_t i = 1; i < seconds.size(); ++i) {
                const double ratio = seconds[0] > 0 ? seconds[i] / seconds[0] : 0;
                worstLow = std::min(worstLow, ratio);
                worstHigh = std::max(worstHigh, ratio);
                std::printf(" %.3f |", ratio);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    std::printf("| all | together |");
    for (double t : totals) std::printf(" %.1f |", t);
    for (size_t i = 1; i < totals.size(); ++i) std::printf(" %.3f |", totals[0] > 0 ? totals[i] / totals[0] : 0);
    std::printf("\n\nratios from %.3f to %.3f (target 0.9 to 1.1)\n", worstLow, worstHigh);
}

// The larger screen box-filtered by two against the smaller one.
struct Difference {
    int largest = 0;
    double share = 0, mean = 0;
};

Difference Compare(const QImage& big, const QImage& small)
{
    Difference d;
    int64_t differing = 0, total = 0;
    for (int y = 0; y < small.height(); ++y) {
        const auto* r0 = reinterpret_cast<const uint32_t*>(big.constScanLine(2 * y));
        const auto* r1 = reinterpret_cast<const uint32_t*>(big.constScanLine(2 * y + 1));
        const auto* s = reinterpret_cast<const uint32_t*>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            int most = 0;
            for (int shift : {0, 8, 16}) {
                const int sum = int((r0[2 * x] >> shift) & 255) + int((r0[2 * x + 1] >> shift) & 255) +
                                int((r1[2 * x] >> shift) & 255) + int((r1[2 * x + 1] >> shift) & 255);
                const int c = std::abs((sum + 2) / 4 - int((s[x] >> shift) & 255));
                most = std::max(most, c);
                total += c;
            }
            d.largest = std::max(d.largest, most);
            differing += most > 0;
        }
    }
    const double pixels = double(small.width()) * small.height();
    d.share = differing / pixels;
    d.mean = double(total) / (3 * pixels);
    return d;
}

int Twice(int code)
{
    std::printf("| code | variant | presentations | largest difference | pixels differing %% | mean difference |\n");
    std::printf("|---:|---|---:|---:|---:|---:|\n");
    int exact = 0, runs = 0;
    for (const StyleRow& row : StyleCatalogue()) {
        if (code >= 0 && row.code != code) continue;
        for (int k = 0; k < VariantCount(row.variant); ++k) {
            int64_t paces = 0;
            {
                Screen counting(1024, 768);
                paces = Run(counting, row, k, 0, nullptr, nullptr);
            }
            const int64_t frameTicks = std::max<int64_t>(1, paces / 30);
            std::vector<QImage> small, big;
            std::string note;
            {
                Screen s(1024, 768);
                FillPicture(s.dst, 1, false);
                FillPicture(s.src, 1, true);
                Run(s, row, k, frameTicks, &small, &note);
            }
            {
                Screen s(2048, 1536);
                FillPicture(s.dst, 2, false);
                FillPicture(s.src, 2, true);
                Run(s, row, k, frameTicks, &big, &note);
            }
            Difference worst;
            double meanSum = 0;
            const size_t n = std::min(small.size(), big.size());
            for (size_t i = 0; i < n; ++i) {
                const Difference d = Compare(big[i], small[i]);
                worst.largest = std::max(worst.largest, d.largest);
                worst.share = std::max(worst.share, d.share);
                meanSum += d.mean;
            }
            if (small.size() != big.size()) note += " presentations differ: " + std::to_string(big.size());
            ++runs;
            exact += worst.largest == 0 && note.empty();
            std::printf("| %d | %s | %zu | %d | %.3f | %.4f |%s\n", row.code, VariantText(row, k).c_str(), small.size(),
                        worst.largest, 100 * worst.share, n ? meanSum / double(n) : 0.0, note.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("\n%d of %d variants equal at every presentation\n", exact, runs);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    bool designed = false, twice = false;
    int code = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--designed") designed = true;
        else if (a == "--twice") twice = true;
        else if (a == "--code" && i + 1 < argc) code = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: scale [--designed] [--twice] [--code N]\n");
            return 2;
        }
    }
    if (!designed && !twice) designed = twice = true;
    if (designed) Designed(code);
    if (twice) {
        if (designed) std::printf("\n");
        Twice(code);
    }
    return 0;
}
