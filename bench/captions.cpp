// Caption effects at 1920 x 1080 with a 12-character Chinese caption and the real clock: the real
// duration of every effect and variant against the sum of its paces. Target: drawing adds at most a
// tenth to the paces, or at most 0.25 s where that is more.
// Usage: captions [--size WxH] [--x11] [CODE [VARIANT]] [manual]   (only that effect code and
// variant; "manual" runs on the manual clock, so that the times are the drawing alone; --x11 presents
// into a real X11 window, as the player does: run it under xvfb-run -a -s "-screen 0 3840x2160x24")
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv)
{
    bool manual = false, x11 = false;
    int only = -1, onlyVariant = -1;
    int W = 1920, H = 1080;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "manual") manual = true;
        else if (a == "--x11") x11 = true;
        else if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &W, &H) != 2 || W < 1 || H < 1 || W > 8192 || H > 8192) {
                std::fprintf(stderr, "bad size: %s\n", argv[i]);
                return 2;
            }
        } else if (only < 0) only = std::atoi(argv[i]);
        else onlyVariant = std::atoi(argv[i]);
    }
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

    const QString text = QString::fromUtf8("星帆图片屏幕保护欢迎使用");
    const int layers = 4;
    CaptionColours colours;
    BuildCaptionColours(colours, int32_t(Rgb(0, 0, 0)), int32_t(Rgb(255, 230, 40)), layers);
    CaptionContext cx{tb, colours, CaptionFont{28, true}};
    CaptionSurfaces surfaces{V, C, S};

    std::printf("%dx%d%s\n\n", W, H, x11 ? ", X11 window" : manual ? ", manual clock" : ", no window");
    std::printf("| code | effect | variant | frames | paces (s) | real (s) | overhead (s) | allowed (s) | result |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    int missed = 0;
    for (int code = 0; code < kEffectCount; ++code) {
        if (only >= 0 && code != only) continue;
        const EffectRow& row = EffectTable()[size_t(code)];
        for (int variant = 0; variant < VariantCount(row.variant); ++variant) {
            if (onlyVariant >= 0 && variant != onlyVariant) continue;
            for (Surface* s : {&V, &C, &S}) {
                s->SetFontName("宋体");
                s->SetFontSize(cx.font.size);
                s->SetFontBold(cx.font.bold);
                s->SetCharacterExtra(0);
            }
            PaintPicture(V);
            const Variants r = VariantsFor(row.variant, variant);
            tb.PresentNow();
            tb.paceTicksTotal = 0;
            tb.paceCount = 0;
            const auto t0 = std::chrono::steady_clock::now();
            DrawCaption(cx, surfaces, code, text, r, layers);
            tb.PresentNow();
            const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double paces = double(tb.paceTicksTotal) / 100000.0;
            const double overhead = manual ? real : real - paces;
            const double allowed = std::max(0.1 * paces, 0.25);
            const bool met = overhead <= allowed;
            missed += !met;
            std::printf("| %d | %s | %d | %lld | %.3f | %.3f | %.3f | %.3f | %s |\n", code, row.text, variant,
                        static_cast<long long>(tb.paceCount), paces, real, overhead, allowed, met ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    return missed == 0 ? 0 : 1;
}
