// Not a check: writes a mid frame and the end of every effect at 1024 x 768 with a Chinese caption
// to /tmp/captions-shots/ for a person to look at. Run with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>
#include <QDir>

#include "captions/CaptionTestSupport.h"

namespace starsail::test {
namespace {

TEST(CaptionShots, DISABLED_SaveMidAndEndFrames)
{
    const QString dir = "/tmp/captions-shots";
    QDir().mkpath(dir);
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

}  // namespace
}  // namespace starsail::test
