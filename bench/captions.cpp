// Caption effects on every screen, with a 12-character Chinese caption at 28 points (as a
// 1024 x 768 screen shows it) in bold, four layers.
//
//   captions [--designed]         the designed time (the sum of the paces) of every effect and
//                                 variant at 1024 x 768, 1920 x 1080, 2560 x 1440, 3840 x 2160 and
//                                 7680 x 4320, and its ratio to 1024 x 768 (target 0.9 to 1.1); the
//                                 caption's ink height at 3840 x 2160 over 1024 x 768 (target 2.81,
//                                 within 5 %)
//   captions --x11 [--size WxH]   the real duration with a real X11 window, as the player presents
//                                 (default 3840 x 2160; run under xvfb-run -a -s "-screen 0
//                                 3840x2160x24"), against the designed time: target real at most
//                                 1.10 x designed for every effect
//   captions --size WxH [manual]  the same without a window; "manual" times the drawing alone on
//                                 the manual clock
// A trailing CODE [VARIANT] runs that effect code (and variant) only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWindow>

#include "captions/Captions.h"
#include "display/EventPump.h"
#include "display/ScreenWindow.h"
#include "platform/Clock.h"
#include "platform/TimeBase.h"
#include "surfaces/Stage.h"

using namespace starsail;

namespace {

const QString kText = QString::fromUtf8("星帆图片屏幕保护欢迎使用");
constexpr int kLayers = 4, kPoints = 28;

// A smooth picture with some texture, so that band copies and blends move real data.
void PaintPicture(Surface& s)
{
    for (int y = 0; y < s.Height(); ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < s.Width(); ++x)
            row[x] =
                ToPixel(Rgb((x * 255) / std::max(1, s.Width()), (y * 255) / std::max(1, s.Height()), (x ^ y) & 255));
    }
    s.Touch();
}

// The caption font of the show on a W x H canvas, as the player sets it.
void SetCaptionFont(Surface& s, const CanvasScale& canvas)
{
    s.SetFontName("宋体");
    s.SetFontSize(CaptionPoints(kPoints, canvas));
    s.SetFontBold(true);
    s.SetCharacterExtra(0);
}

struct Selection {
    int code = -1, variant = -1;
    bool Wants(int c, int v) const { return (code < 0 || c == code) && (variant < 0 || v == variant); }
};

// The designed time of one effect on one canvas: the manual clock, frames that no one sees left out
// (the paces are the same either way).
struct Designed {
    double seconds = 0;
    int64_t paces = 0;
};
Designed DesignedTime(int W, int H, int code, int variant, Surface& V, Surface& C, Surface& S, TimeBase& tb,
                      const CaptionColours& colours)
{
    const CanvasScale canvas{W, H};
    for (Surface* s : {&V, &C, &S}) SetCaptionFont(*s, canvas);
    PaintPicture(V);
    CaptionContext cx{tb, colours, CaptionFont{kPoints, true}, canvas};
    CaptionSurfaces surfaces{V, C, S};
    tb.paceTicksTotal = 0;
    tb.paceCount = 0;
    DrawCaption(cx, surfaces, code, kText, VariantsFor(EffectTable()[size_t(code)].variant, variant), kLayers);
    return {double(tb.paceTicksTotal) / 100000.0, tb.paceCount};
}

// Rows from the first to the last that the finished caption covers at least half.
int InkHeight(int W, int H, const char* face, bool bold, const CaptionColours& colours)
{
    ManualClock clock;
    TimeBase tb(clock);
    Surface V("PicDst", W, H), C("PicSource", W, H), S("PicTmp", W, H);
    const CanvasScale canvas{W, H};
    for (Surface* s : {&V, &C, &S}) {
        SetCaptionFont(*s, canvas);
        s->SetFontName(face);
        s->SetFontBold(bold);
    }
    V.SetBackColor(Rgb(20, 40, 90));
    CaptionContext cx{tb, colours, CaptionFont{kPoints, bold}, canvas};
    CaptionSurfaces surfaces{V, C, S};
    DrawCaption(cx, surfaces, 4, kText, Variants{}, kLayers);
    int top = H, bottom = -1;
    for (int y = 0; y < H; ++y) {
        const uint32_t* row = V.Row(y);
        for (int x = 0; x < W; ++x)
            if (std::abs(RedOf(FromPixel(row[x])) - 20) > 117) {  // half covered: the glyph's edge
                top = std::min(top, y), bottom = y;
                break;
            }
    }
    return bottom - top + 1;
}

int DesignedTable(const Selection& only, const CaptionColours& colours)
{
    const std::vector<std::pair<int, int>> sizes = {
        {1024, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}};
    std::map<std::pair<int, int>, std::vector<Designed>> times;  // (code, variant) -> per size
    for (auto [W, H] : sizes) {
        ManualClock clock;
        TimeBase tb(clock);
        tb.presentDueWithin = [](int64_t) { return false; };
        Surface V("PicDst", W, H), C("PicSource", W, H), S("PicTmp", W, H);
        for (int code = 0; code < kEffectCount; ++code) {
            const EffectRow& row = EffectTable()[size_t(code)];
            for (int variant = 0; variant < VariantCount(row.variant); ++variant)
                if (only.Wants(code, variant))
                    times[{code, variant}].push_back(DesignedTime(W, H, code, variant, V, C, S, tb, colours));
        }
        std::fprintf(stderr, "%dx%d done\n", W, H);
    }
    std::printf("Designed time (sum of the paces, s) and its ratio to 1024 x 768\n\n| code | effect | variant |");
    for (auto [W, H] : sizes) std::printf(" %dx%d |", W, H);
    std::printf(" ratio min | ratio max |\n|---|---|---|");
    for (size_t i = 0; i < sizes.size() + 2; ++i) std::printf("---|");
    std::printf("\n");
    int missed = 0;
    for (const auto& [key, list] : times) {
        double lo = 1e9, hi = 0;
        std::printf("| %d | %s | %d |", key.first, EffectTable()[size_t(key.first)].text, key.second);
        for (const Designed& d : list) {
            std::printf(" %.3f |", d.seconds);
            const double ratio = list[0].seconds > 0 ? d.seconds / list[0].seconds : 0;
            lo = std::min(lo, ratio), hi = std::max(hi, ratio);
        }
        const bool met = lo >= 0.9 && hi <= 1.1;
        missed += !met;
        std::printf(" %.3f | %.3f%s |\n", lo, hi, met ? "" : " MISSED");
    }
    std::printf(
        "\nCaption ink height (rows at least half covered, shadow included), %d points as 1024 x 768 shows "
        "them; target 3840x2160 / 1024x768 = 2.81 +- 5 %%\n\n| face | weight | 1024x768 | 3840x2160 | ratio | "
        "result |\n|---|---|---|---|---|---|\n",
        kPoints);
    bool inkMet = true;
    for (const char* face : {"宋体", "黑体"})
        for (bool bold : {true, false}) {
            const int small = InkHeight(1024, 768, face, bold, colours);
            const int large = InkHeight(3840, 2160, face, bold, colours);
            const double ratio = double(large) / small;
            const bool met = std::abs(ratio / 2.8125 - 1) <= 0.05;
            inkMet = inkMet && met;
            std::printf("| %s | %s | %d | %d | %.3f | %s |\n", face, bold ? "bold" : "regular", small, large, ratio,
                        met ? "met" : "MISSED");
        }
    return missed == 0 && inkMet ? 0 : 1;
}

// The real duration of every effect on one canvas, in a window or not, against its paces.
int RealTable(int W, int H, bool x11, bool manual, const Selection& only, const CaptionColours& colours, int argc,
              char** argv)
{
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", x11 ? 1 : 0);
    QApplication app(argc, argv);
    RealClock realClock;
    ManualClock manualClock;
    Clock& clock = manual ? static_cast<Clock&>(manualClock) : realClock;
    TimeBase tb(clock);
    Stage stage(W, H);
    Surface V("PicDst", W, H), C("PicSource", W, H), S("PicTmp", W, H);
    stage.Add(V);
    stage.Add(C);
    stage.Add(S);
    C.SetVisible(false);
    S.SetVisible(false);
    EventPump pump(tb, stage);  // one pass of Qt's event loop wherever the effects let events run
    ScreenWindow window(stage);
    if (x11) {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setGeometry(0, 0, W, H);
        window.show();
        pump.SetWindow(&window);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until &&
               !(window.windowHandle() && window.windowHandle()->isExposed()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const CanvasScale canvas{W, H};
    CaptionContext cx{tb, colours, CaptionFont{kPoints, true}, canvas};
    CaptionSurfaces surfaces{V, C, S};

    std::printf("%dx%d%s\n\n", W, H, x11 ? ", X11 window" : manual ? ", manual clock" : ", no window");
    std::printf("| code | effect | variant | frames | designed (s) | real (s) | real / designed | result |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    int missed = 0;
    for (int code = 0; code < kEffectCount; ++code) {
        const EffectRow& row = EffectTable()[size_t(code)];
        for (int variant = 0; variant < VariantCount(row.variant); ++variant) {
            if (!only.Wants(code, variant)) continue;
            for (Surface* s : {&V, &C, &S}) SetCaptionFont(*s, canvas);
            PaintPicture(V);
            tb.PresentNow();
            tb.paceTicksTotal = 0;
            tb.paceCount = 0;
            const auto t0 = std::chrono::steady_clock::now();
            DrawCaption(cx, surfaces, code, kText, VariantsFor(row.variant, variant), kLayers);
            tb.PresentNow();
            const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double designed = double(tb.paceTicksTotal) / 100000.0;
            const double ratio = designed > 0 ? real / designed : 0;
            const bool met = manual || ratio <= 1.10;
            missed += !met;
            std::printf("| %d | %s | %d | %lld | %.3f | %.3f | %.3f | %s |\n", code, row.text, variant,
                        static_cast<long long>(tb.paceCount), designed, real, ratio,
                        manual ? "drawing alone"
                        : met  ? "met"
                               : "MISSED");
            std::fflush(stdout);
        }
    }
    return missed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool manual = false, x11 = false, sized = false;
    Selection only;
    int W = 3840, H = 2160;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "manual") manual = true;
        else if (a == "--x11") x11 = true;
        else if (a == "--designed") sized = false;
        else if (a == "--size" && i + 1 < argc) {
            sized = true;
            if (std::sscanf(argv[++i], "%dx%d", &W, &H) != 2 || W < 1 || H < 1 || W > 8192 || H > 8192) {
                std::fprintf(stderr, "bad size: %s\n", argv[i]);
                return 2;
            }
        } else if (only.code < 0) only.code = std::atoi(argv[i]);
        else only.variant = std::atoi(argv[i]);
    }
    CaptionColours colours;
    BuildCaptionColours(colours, int32_t(Rgb(0, 0, 0)), int32_t(Rgb(255, 230, 40)), kLayers);
    if (x11 || sized || manual) return RealTable(W, H, x11, manual, only, colours, argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return DesignedTable(only, colours);
}
