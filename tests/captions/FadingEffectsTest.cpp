// Stretch, shrinking drop and one by one: what V shows at chosen frames and at the end, the frame
// counts, the fonts left behind and what C and S hold.
#include <gtest/gtest.h>

#include "captions/CaptionTestSupport.h"

namespace starsail::test {
namespace {

// One frame of the stretch as the rules describe it: the line in every layer with spacing s, in
// the rectangle and alignment of the variant at that spacing.
QImage StretchFrame(const CaptionFixture& f, int variant, int s)
{
    const int W = f.V.Width(), H = f.V.Height();
    Surface r("stretch", W, H);
    FillCoordinates(r, 0);
    r.SetFontName("黑体");
    r.SetFontSize(f.cx.font.size);
    const int half = Nearest(r.TextWidth(kCaption) / 2), t0 = Nearest(H / 2.0 - Nearest(r.TextHeight(kCaption) / 2));
    r.SetCharacterExtra(s);
    const int height = int(std::ceil(r.TextHeight(kCaption)));
    for (int i = 0; i < f.L; ++i) {
        r.SetForeColor(Rgb(int(f.colours.red[i]), int(f.colours.green[i]), int(f.colours.blue[i])));
        TextRect rect{0, t0 - i, W, t0 - i + height};
        TextAlign align = TextAlign::Centre;
        if (variant == 0) {
            if (s < 8) rect.left = Nearest(W / 2.0 - half);
            align = s < 8 ? TextAlign::Left : TextAlign::Right;
        } else if (variant == 2) {
            rect.left = Nearest(-W * 0.1);
            rect.right = s < 8 ? Nearest(W / 2.0 + half) : W * 4;  // left-aligned early: the right does not matter
            align = s < 8 ? TextAlign::Right : TextAlign::Left;
        }
        r.DrawText(kCaption, rect, align, true);
    }
    return r.Image().copy();
}

TEST(EffectStretch, SpacingShrinksOvershootsAndSettles)
{
    for (int layers : {4, 1}) {
        for (int variant = 0; variant < 3; ++variant) {
            CaptionFixture f(200, 60, layers);
            const QImage blankS = f.S.Image().copy();
            const int half = Nearest(f.V.TextWidth(kCaption) / 2);  // before the effect changes the spacing
            // Frames with spacing 127, 8, 7, the overshoot -4 and -3.
            PaceProbe probe(f.ctx.time, f.V, {0, 119, 120, 131, 132});
            f.Run(2, kCaption, variant);
            const std::string name = "variant " + std::to_string(variant) + " L=" + std::to_string(layers);
            ASSERT_EQ(probe.paces.size(), 137u) << name;
            EXPECT_EQ(probe.paces.front(), 1000);
            // With L = 1 the erase box ends a pixel short of rectangle 0's right end, so that
            // column may keep ink of earlier frames: the whole screen width in variant 1, the
            // right-aligned end in variant 2. Everywhere else a frame shows just its own line.
            const int blindColumn = layers > 1 ? -1 : variant == 2 ? Nearest(100.0 + half) - 1 : 199;
            auto differing = [&](const QImage& shown, int spacing) {
                const QImage ideal = StretchFrame(f, variant, spacing);
                int n = 0;
                for (int y = 0; y < 60; ++y)
                    for (int x = 0; x < 200; ++x) n += x != blindColumn && shown.pixel(x, y) != ideal.pixel(x, y);
                return n;
            };
            const std::pair<int, int> checks[] = {{0, 127}, {119, 8}, {120, 7}, {131, -4}, {132, -3}};
            for (auto [frame, spacing] : checks)
                EXPECT_EQ(differing(probe.frames[frame], spacing), 0) << name << " spacing " << spacing;
            EXPECT_EQ(differing(f.V.Image(), -1), 0) << name;
            EXPECT_EQ(f.V.CharacterExtra(), -1);
            EXPECT_EQ(CountDifferent(f.C.Image(), Bare(200, 60)), 0) << name;
            EXPECT_EQ(CountDifferent(f.S.Image(), blankS), 0) << name;  // no scratch surface
        }
    }
}

TEST(EffectStretch, VariantZeroHugsTheRightEdgeUntilSpacingSeven)
{
    CaptionFixture f(200, 60, 4);
    PaceProbe probe(f.ctx.time, f.V, {60, 119, 120});
    f.Run(2, kCaption, 0);
    // Right-aligned, the spacing after the last character included: its ink ends s pixels short.
    EXPECT_NEAR(ChangedBox(probe.frames[60]).right(), 199 - 67, 3);
    EXPECT_NEAR(ChangedBox(probe.frames[119]).right(), 199 - 8, 3);
    // From spacing 7 on, the line starts at the centred left edge.
    const int half = Nearest(f.V.TextWidth(kCaption) / 2);
    EXPECT_NEAR(ChangedBox(probe.frames[120]).left(), 100 - half, 2);
}

struct DropCase {
    int variant;
    bool bold;
};

TEST(EffectShrinkDrop, CharactersFallFaintAndLandInC)
{
    const DropCase cases[] = {{0, false}, {1, false}, {2, true}, {3, false}};
    for (const DropCase& c : cases) {
        CaptionFixture f(200, 120, 4, 12, c.bold);
        const int n = int(kCaption.size());
        const int tw = Nearest(f.S.TextWidth(kCaption));
        const int ch = Nearest(f.S.TextHeight(kCaption.left(1)) + 8);
        std::vector<Placed> landed;
        int sum = 0;
        for (int j = 0; j < n; ++j) {
            const QString character(kCaption.at(j));
            const double gx = 100 - tw / 2.0 + sum, top = 60 - ch / 2.0;
            const int cw = Nearest(f.S.TextWidth(character));
            landed.push_back({character, gx, top, 0, 0, QRect(Nearest(gx), Nearest(top), cw + 2, ch)});
            sum += cw;
        }
        PaceProbe probe(f.ctx.time, f.V, {0, 25});
        f.Run(3, kCaption, c.variant);
        const std::string name = "variant " + std::to_string(c.variant);
        ASSERT_EQ(int(probe.paces.size()), 50 * n) << name;
        EXPECT_EQ(probe.paces.front(), 70);
        // Step 0: a box of width 0, or alpha 0 — nothing shows.
        EXPECT_EQ(CountDifferent(probe.frames[0], Bare(200, 120)), 0) << name;
        // Step 125: half-way down and half-opaque, inside the box centred on the character's left edge.
        const QRect mid = ChangedBox(probe.frames[25]);
        EXPECT_FALSE(mid.isEmpty()) << name;
        const int h = Nearest(120 * 125 / 250.0);
        EXPECT_GE(mid.top(), 60 - h / 2) << name;
        EXPECT_LE(mid.bottom(), 60 + h / 2) << name;
        if (c.variant == 0) {  // first character first, its box half its width
            const int w = Nearest(125.0 * Nearest(f.V.TextWidth(kCaption.left(1))) / 250);
            const double gx = 100 - tw / 2.0;
            EXPECT_GE(mid.left(), Nearest(gx - w / 2.0)) << name;
            EXPECT_LE(mid.right(), Nearest(gx - w / 2.0) + w - 1) << name;
        }
        // Every character landed once, in its place; C holds them too.
        EXPECT_EQ(CountDifferent(f.V.Image(), Expected(f, landed)), 0) << name;
        EXPECT_EQ(CountDifferent(f.C.Image(), f.V.Image()), 0) << name;
        for (Surface* s : {&f.S, &f.V, &f.C}) {
            EXPECT_EQ(s->FontSize(), 12) << name;
            EXPECT_EQ(s->FontBold(), c.bold) << name;
        }
    }
}

// Large faint forms (cells of more than 320 pixels, steps up to 80 on 800 x 600) are scaled from
// one large rendering of the character and stay within a few levels of a font built for the frame,
// inside the box of the step; the others are drawn in such a font.
TEST(EffectShrinkDrop, FaintFormsMatchFontsBuiltForTheFrame)
{
    const std::vector<int> steps = {25, 75, 125, 200};
    for (int variant : {0, 2}) {
        CaptionFixture f(800, 600, 4, 12);
        const DropFrames built = BuiltFontDropFrames(f, kCaption, steps, variant == 0);
        const std::vector<QRect>& boxes = built.boxes;
        const QImage bare = f.V.Image().copy();
        PaceProbe probe(f.ctx.time, f.V, built.paces);
        f.Run(3, kCaption, variant);
        for (size_t i = 0; i < steps.size(); ++i) {
            const std::string name = "variant " + std::to_string(variant) + " step " + std::to_string(steps[i]);
            const QImage& got = probe.frames[built.paces[i]];
            const ChannelDifference d = CompareChannels(got, built.frames[i], bare, bare.rect());
            if (steps[i] < 80) {
                EXPECT_GT(d.largest, 0) << name;  // scaled indeed
                EXPECT_LE(d.meanInked, 3.0) << name;
                EXPECT_LE(d.largest, 96) << name;
            } else {
                EXPECT_EQ(d.largest, 0) << name;
            }
            EXPECT_FALSE(ChangedBox(got).isEmpty()) << name;
            EXPECT_TRUE(boxes[i].contains(ChangedBox(got))) << name;
        }
    }
}

TEST(EffectShrinkDrop, EmptyCaptionDrawsNothing)
{
    CaptionFixture f;
    const QImage before = f.V.Image().copy();
    f.Run(3, QString(), 1);
    EXPECT_EQ(f.ctx.time.paceCount, 0);
    EXPECT_EQ(CountDifferent(f.V.Image(), before), 0);
}

TEST(EffectOneByOne, CharactersFadeInOneAfterAnother)
{
    for (int variant = 0; variant < 4; ++variant) {
        CaptionFixture f(160, 60, 4);
        const int n = int(kCaption.size());
        const int tw = Nearest(f.S.TextWidth(kCaption));
        const int ch = Nearest(f.S.TextHeight(kCaption.left(1)) + 8);
        const double d = 30 - ch / 2.0;
        std::vector<int> cw;
        for (QChar c : kCaption) cw.push_back(Nearest(f.S.TextWidth(QString(c))));
        std::vector<Placed> finals(static_cast<size_t>(n));
        if (variant == 1 || variant == 3) {
            int sum = 0;
            for (int k = n - 1; k >= 0; --k) {
                sum += cw[k];
                const int x = Nearest(80 + tw / 2.0 - sum);
                finals[k] = {QString(kCaption.at(k)), double(x), d, 0, 0, QRect(x - 2, Nearest(d), cw[k] + 2, ch)};
            }
        } else {
            int sum = 0;
            for (int i = 0; i < n; ++i) {
                const double x = 80 - tw / 2.0 + sum;
                finals[i] = {QString(kCaption.at(i)), x, d, 0, 0, QRect(Nearest(x), Nearest(d), cw[i], ch)};
                sum += cw[i];
            }
        }
        PaceProbe probe(f.ctx.time, f.V, {0, 46});
        f.Run(5, kCaption, variant);
        const std::string name = "variant " + std::to_string(variant);
        ASSERT_EQ(int(probe.paces.size()), 47 * n) << name;
        EXPECT_EQ(probe.paces.front(), 400);

        // The first frame: the first character drawn (in the growing variants at size
        // nearest(25 / 255 * 12) = 1, from the top-left of its place) and blended at alpha 25.
        const Placed first = finals[variant == 1 || variant == 3 ? n - 1 : 0];
        Placed faint = first;
        if (variant >= 2) faint.size = 1;
        Surface full("full", 160, 60), expected("expected", 160, 60);
        full.Image() = Expected(f, {faint});
        FillCoordinates(expected, 0);
        const QRect band = first.keep;
        expected.Blend(band.x(), band.y(), band.width(), band.height(), full, band.x(), band.y(), 25);
        EXPECT_EQ(CountDifferent(probe.frames[0], expected.Image()), 0) << name;
        EXPECT_GT(CountDifferent(probe.frames[0], Bare(160, 60)), 0) << name;  // faint, never invisible
        // The 47th frame shows the first character whole.
        EXPECT_EQ(CountDifferent(probe.frames[46], Expected(f, {first})), 0) << name;
        EXPECT_EQ(CountDifferent(f.V.Image(), Expected(f, finals)), 0) << name;
        EXPECT_EQ(f.S.FontSize(), 12) << name;
        EXPECT_EQ(CountDifferent(f.S.Image(), Bare(160, 60)), 0) << name;
    }
}

TEST(CaptionTiming, TimeFactorScalesAndAStopRunsTheRestAtOnce)
{
    CaptionFixture normal;
    normal.Run(5, kCaption, 0);

    CaptionFixture slow;
    slow.ctx.settings.TimeFactor = 2.0f;
    const int64_t t0 = slow.ctx.time.NowTicks();
    slow.Run(5, kCaption, 0);
    EXPECT_GT(slow.ctx.time.NowTicks() - t0, 2 * slow.ctx.time.paceTicksTotal);

    CaptionFixture stopped;
    stopped.ctx.time.StopRequested = true;
    const int64_t t1 = stopped.ctx.time.NowTicks();
    stopped.Run(5, kCaption, 0);
    EXPECT_EQ(stopped.ctx.time.NowTicks(), t1);
    EXPECT_EQ(CountDifferent(stopped.V.Image(), normal.V.Image()), 0);
}

}  // namespace
}  // namespace starsail::test
