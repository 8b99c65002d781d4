// Real duration of every transition style and variant against the sum of its paces.
//
// Runs each code of the catalogue (every variant, with the player's arguments) from one synthetic
// picture to another on the player's surfaces, with the real clock, then FinishTransition. A frame
// lasts its drawing time plus its pace, so the difference between the real duration and the paces
// is what the drawing (and the presentation) costs. Target: at most a tenth of the paces or at
// most 0.25 s, whichever is larger. The floor column is the least time the waits themselves allow
// (a pace of n ticks ends only once more than n have passed, rounded: n + 0.5 at the least), which
// outweighs the paces where a style takes hundreds of thousands of one-tick steps.
//
//   transitions [--size WxH]... [--code N] [--quick] [--no-window | --x11]
//
// Without --size it runs 800x600 and 1920x1080. --quick runs at TimeFactor 0.01 and only checks
// that every style runs to its end and leaves the new picture. --no-window leaves out the screen
// presentation (the composition of the stage and its painting), timing the drawing alone. --x11
// presents into a real X11 window (run under xvfb-run -a -s "-screen 0 3840x2160x24"); otherwise the
// window is Qt's offscreen one. The last columns count the presentations during the run and the
// pixels each updated on average (what the window's flush hands to the X server), and the time
// the presentations took.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>
#include <QWindow>

#include "display/EventPump.h"
#include "display/ScreenWindow.h"
#include "platform/RunError.h"
#include "player/PlayerSurfaces.h"
#include "show/SaverContext.h"
#include "transitions/Catalogue.h"

using namespace starsail;

namespace {

struct Size {
    int W, H;
};

struct Options {
    std::vector<Size> sizes;
    int code = -1;
    bool quick = false;
    bool window = true;
    bool x11 = false;
};

void Usage()
{
    std::fprintf(stderr, "usage: transitions [--size WxH]... [--code N] [--quick] [--no-window | --x11]\n");
}

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            Size s{};
            if (std::sscanf(argv[++i], "%dx%d", &s.W, &s.H) != 2 || s.W < 1 || s.H < 1 || s.W > 8192 || s.H > 8192) {
                std::fprintf(stderr, "bad size: %s\n", argv[i]);
                return false;
            }
            o.sizes.push_back(s);
        } else if (a == "--code" && i + 1 < argc) {
            char* end = nullptr;
            long c = std::strtol(argv[++i], &end, 10);
            if (!end || *end || c < 0 || c >= kStyleCount) {
                std::fprintf(stderr, "bad code: %s (0..%d)\n", argv[i], kStyleCount - 1);
                return false;
            }
            o.code = int(c);
        } else if (a == "--quick") {
            o.quick = true;
        } else if (a == "--no-window") {
            o.window = false;
        } else if (a == "--x11") {
            o.x11 = true;
        } else {
            return false;
        }
    }
    if (o.sizes.empty()) o.sizes = {{800, 600}, {1920, 1080}};
    return true;
}

// Pictures with detail everywhere, so that no operation meets a flat shortcut: the old one a
// coordinate pattern, the new one a different pattern with the other blue.
void FillPicture(Surface& s, bool incoming)
{
    for (int y = 0; y < s.Height(); ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < s.Width(); ++x) {
            const int r = incoming ? (x * 3 + y) & 255 : x & 255;
            const int g = incoming ? (y * 5 + x / 3) & 255 : y & 255;
            row[x] = ToPixel(Rgb(r, g, incoming ? 255 - ((x ^ y) & 63) : (x ^ y) & 63));
        }
    }
    s.Touch();
}

bool SameImage(const Surface& a, const Surface& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0) return false;
    return true;
}

struct Result {
    double real = 0, paces = 0;
    double floor = 0;  // the least any conforming pace loop can take: each pace ends half a tick past it
    std::string note;
};

Result RunOne(SaverContext& ctx, PlayerSurfaces& ps, int code, const StyleCall& call)
{
    FillPicture(ps.PicDst, false);
    FillPicture(ps.PicSource, true);
    ps.PicTmp.Cls();
    ps.PicDst.Raise();
    TimeBase& tb = ctx.time;
    tb.StopRequested = false;
    tb.paceTicksTotal = 0;
    tb.paceCount = 0;
    double floorTicks = 0, paceTicks = 0;
    // A negative pace returns at once: it adds nothing to the time the design takes.
    tb.onPace = [&](int32_t n) {
        floorTicks += std::max(0.0, std::floor(double(*tb.timeFactor) * n)) + 0.5;
        paceTicks += std::max(0, n);
    };
    StyleSurfaces surfaces{ps.PicDst, ps.PicSource, ps.PicTmp, ps.P4};
    Result r;
    ps.PicDst.SetPersistent(false);
    tb.LetEventsRun();
    const auto t0 = std::chrono::steady_clock::now();
    try {
        RunStyle(tb, code, surfaces, call);
    } catch (const RunError& e) {
        r.note = "error " + std::to_string(e.Number());
    } catch (const std::exception& e) {
        r.note = std::string("exception: ") + e.what();
    }
    FinishTransition(tb, ps.PicDst, ps.PicSource, ps.PicTmp);
    const auto t1 = std::chrono::steady_clock::now();
    ps.PicDst.SetPersistent(true);
    tb.onPace = nullptr;
    r.floor = floorTicks * 1e-5;
    r.real = std::chrono::duration<double>(t1 - t0).count();
    r.paces = paceTicks * 1e-5 * double(*tb.timeFactor);
    if (r.note.empty() && !SameImage(ps.PicDst, ps.PicSource)) r.note = "new picture not shown";
    return r;
}

// Lets the window be mapped and painted once before anything is timed.
void WaitExposed(QWidget& window)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (window.windowHandle() && window.windowHandle()->isExposed()) break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        Usage();
        return 2;
    }
    setenv("QT_QPA_PLATFORM", opt.x11 ? "xcb" : "offscreen", opt.x11 ? 1 : 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);

    int failures = 0, missed = 0, runs = 0;
    std::printf(
        "| size | code | variant | arguments | real s | paces s | ratio | overhead s | floor s | real / floor | target "
        "| presents | Mpx / present | present s |\n");
    std::printf("|---|---:|---|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|\n");
    for (const Size& size : opt.sizes) {
        SaverContext ctx(false);
        ctx.settings.TimeFactor = opt.quick ? 0.01f : 1.0f;
        PlayerSurfaces ps;
        ps.stage.Resize(size.W, size.H);
        for (Surface* s : {&ps.PicDst, &ps.PicSource, &ps.PicTmp}) s->Resize(size.W, size.H);
        EventPump pump(ctx.time, ps.stage);
        ScreenWindow window(ps.stage);
        if (opt.window) {
            window.setWindowFlags(Qt::FramelessWindowHint);
            window.setGeometry(0, 0, size.W, size.H);
            window.show();
            pump.SetWindow(&window);
            WaitExposed(window);
        }
        for (const StyleRow& row : StyleCatalogue()) {
            if (opt.code >= 0 && row.code != opt.code) continue;
            for (int k = 0; k < VariantCount(row.variant); ++k) {
                const StyleCall call{size.W, size.H, VariantsFor(row.variant, k), false};
                const EventPump::PresentCounts before = pump.Presented();
                const Result r = RunOne(ctx, ps, row.code, call);
                const int64_t presents = pump.Presented().presents - before.presents;
                const double pixels = double(pump.Presented().pixels - before.pixels);
                const double presentSeconds = pump.Presented().seconds - before.seconds;
                const double overhead = r.real - r.paces;
                const double allowed = std::max(0.1 * r.paces, 0.25);
                std::string verdict;
                if (!r.note.empty()) {
                    verdict = r.note;
                    ++failures;
                } else if (opt.quick) {
                    verdict = "ran";
                } else if (overhead <= allowed) {
                    verdict = "met";
                } else {
                    verdict = "missed (allowed " + std::to_string(allowed).substr(0, 5) + ")";
                    ++missed;
                }
                ++runs;
                const std::string variant = VariantCount(row.variant) == 1
                                                ? "-"
                                                : std::string(VariantName(row.variant)) + "=" + std::to_string(k);
                std::printf(
                    "| %dx%d | %d | %s | %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %s | %lld | %.2f | %.3f |\n",
                    size.W, size.H, row.code, variant.c_str(), row.describe(call).c_str(), r.real, r.paces,
                    r.paces > 0 ? r.real / r.paces : 0.0, overhead, r.floor, r.floor > 0 ? r.real / r.floor : 0.0,
                    verdict.c_str(), static_cast<long long>(presents),
                    presents > 0 ? pixels / double(presents) * 1e-6 : 0.0, presentSeconds);
                std::fflush(stdout);
            }
        }
    }
    std::printf("\n%d runs, %d failed%s\n", runs, failures,
                opt.quick ? "" : (", " + std::to_string(missed) + " missed the speed target").c_str());
    return failures ? 1 : 0;
}
