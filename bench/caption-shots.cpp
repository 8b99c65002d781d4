// Not a benchmark of time: pictures of the caption effects for a person to look at.
//   caption-shots [DIR]   (default /tmp/captions-shots)
// Writes effectC-variantV-mid.png and -end.png for every effect at 1024 x 768 with a Chinese
// caption, and drop-WxH-variantV-stepS.png for the shrinking drop's faint forms at 1920 x 1080 and
// 3840 x 2160 (a font built for each frame | the effect's own | their difference x 8), printing the
// largest and mean channel differences.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QSize>

#include "captions/CaptionTestSupport.h"

using namespace starsail;
using namespace starsail::test;

namespace {

void SaveMidAndEndFrames(const QString& dir)
{
    const QString text = QString::fromUtf8("星帆图片屏幕保护欢迎使用");
    for (int code = 0; code < kEffectCount; ++code) {
        for (int variant = 0; variant < VariantCount(EffectTable()[size_t(code)].variant); ++variant) {
            CaptionFixture f(1024, 768, 4, 28, true);
            BuildCaptionColours(f.colours, int32_t(Rgb(0, 0, 0)), int32_t(Rgb(255, 220, 40)), 4);
            for (Surface* s : {&f.V, &f.C, &f.S}) s->SetFontName("宋体");
            for (int y = 0; y < 768; ++y)
                for (int x = 0; x < 1024; ++x)
                    f.V.Row(y)[x] = ToPixel(Rgb(40 + x * 150 / 1024, 90 + y * 120 / 768, 160));
            // Count the paces first, then capture the middle one (for the drop and the fade, a frame
            // some way into the middle character, where it shows).
            int total = 0;
            {
                CaptionFixture probe(1024, 768, 4, 28, true);
                for (Surface* s : {&probe.V, &probe.C, &probe.S}) s->SetFontName("宋体");
                probe.ctx.time.onPace = [&](int32_t) { ++total; };
                probe.Run(code, text, variant);
            }
            QImage mid;
            int index = 0;
            const int wanted = total / 2 + (code == 3 ? 20 : code == 5 ? 25 : 0);
            f.ctx.time.onPace = [&](int32_t) {
                if (index++ == wanted) mid = f.V.Image().copy();
            };
            f.Run(code, text, variant);
            const QString base = QString("%1/effect%2-variant%3").arg(dir).arg(code).arg(variant);
            if (!mid.isNull()) mid.save(base + "-mid.png");
            f.V.Image().save(base + "-end.png");
        }
    }
}

// The shrinking drop's faint forms as the effect draws them (from one large rendering of the
// character) beside a font built for each frame, for the first character.
void DropFormsBesideBuiltFonts(const QString& dir)
{
    const QString text = QString::fromUtf8("星帆图片屏幕保护欢迎使用");
    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)})
        for (int variant : {0, 2}) {
            const std::vector<int> steps = {5, 50, 125, 200, 245};
            const int W = size.width(), H = size.height();
            CaptionFixture f(W, H, 4, 28, true);
            BuildCaptionColours(f.colours, int32_t(Rgb(0, 0, 0)), int32_t(Rgb(255, 230, 40)), 4);
            for (Surface* s : {&f.V, &f.C, &f.S}) s->SetFontName("宋体");
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) f.V.Row(y)[x] = ToPixel(Rgb(x * 255 / W, y * 255 / H, (x ^ y) & 255));
            const QImage bare = f.V.Image().copy();
            const DropFrames reference = BuiltFontDropFrames(f, text, steps, variant == 0);
            const std::vector<QImage>& built = reference.frames;
            const std::vector<QRect>& boxes = reference.boxes;
            const std::vector<int>& wanted = reference.paces;
            PaceProbe probe(f.ctx.time, f.V, wanted);
            f.Run(3, text, variant);
            for (size_t i = 0; i < steps.size(); ++i) {
                const QImage& got = probe.frames[wanted[i]];
                const QRect box = boxes[i].adjusted(-4, -4, 4, 8) & bare.rect();
                const ChannelDifference d = CompareChannels(got, built[i], bare, box);
                std::printf(
                    "%dx%d variant %d step %3d alpha %3d box %4dx%-4d  largest %3d  mean %.3f  mean where inked %.3f\n",
                    W, H, variant, steps[i], steps[i], boxes[i].width(), boxes[i].height(), d.largest, d.mean,
                    d.meanInked);
                QImage side(box.width() * 3, box.height(), QImage::Format_RGB32);
                for (int y = 0; y < box.height(); ++y)
                    for (int x = 0; x < box.width(); ++x) {
                        const QRgb a = built[i].pixel(box.x() + x, box.y() + y),
                                   b = got.pixel(box.x() + x, box.y() + y);
                        side.setPixel(x, y, a);
                        side.setPixel(box.width() + x, y, b);
                        auto amp = [](int u, int v) { return std::min(255, 8 * std::abs(u - v)); };
                        side.setPixel(2 * box.width() + x, y,
                                      qRgb(amp(qRed(a), qRed(b)), amp(qGreen(a), qGreen(b)), amp(qBlue(a), qBlue(b))));
                    }
                side.save(QString("%1/drop-%2x%3-variant%4-step%5.png")
                              .arg(dir)
                              .arg(W)
                              .arg(H)
                              .arg(variant)
                              .arg(steps[i], 3, 10, QChar('0')));
            }
        }
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("/tmp/captions-shots");
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "caption-shots: cannot make %s\n", qPrintable(dir));
        return 1;
    }
    SaveMidAndEndFrames(dir);
    DropFormsBesideBuiltFonts(dir);
    std::printf("written to %s\n", qPrintable(dir));
    return 0;
}
