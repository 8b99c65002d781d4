// Slide-in, fly-in, gather and spiral: what V shows at chosen frames and at the end, the paces, and
// what is left on C and S.
#include <cmath>

#include <gtest/gtest.h>

#include "captions/CaptionTestSupport.h"

namespace starsail::test {
namespace {

struct Line {
    int tw, th;
    std::vector<int> cw;
};

Line Measure(Surface& s, const QString& text, int layers, bool charHeight)
{
    Line m;
    m.tw = Nearest(s.TextWidth(text));
    m.th = Nearest(s.TextHeight(charHeight ? text.left(1) : text) + 2.0 * layers);
    for (QChar c : text) m.cw.push_back(Nearest(s.TextWidth(QString(c))));
    return m;
}

TEST(EffectSlideIn, EachVariantEndsCentredAndMovesAPixelPerFrame)
{
    for (int layers : {4, 1}) {
        for (int variant = 0; variant < 4; ++variant) {
            CaptionFixture f(160, 60, layers);
            const Line m = Measure(f.S, kCaption, layers, false);
            const int W = 160, H = 60;
            const double d = H / 2.0 - m.th / 2.0, e = W / 2.0 - m.tw / 2.0;
            // The text's place in frame k, and the frame count.
            std::function<std::vector<Placed>(int)> at;
            int frames = 0;
            switch (variant) {
            case 0:
                frames = Nearest(e) - Nearest(-m.tw / 2.0) + 1;
                at = [&](int k) { return std::vector<Placed>{{kCaption, double(Nearest(-m.tw / 2.0) + k), d}}; };
                break;
            case 1:
                frames = Nearest(d) - Nearest(-m.th / 2.0) + 1;
                at = [&](int k) { return std::vector<Placed>{{kCaption, e, double(Nearest(-m.th / 2.0) + k)}}; };
                break;
            case 2:
                // Drawn a column left of its band: that column never shows, and on S it is cleaned
                // only by the next band, after the next text has been drawn over it.
                frames = W - Nearest(e) + 1;
                at = [&](int k) {
                    const int x = W - k;
                    return std::vector<Placed>{{kCaption, double(x), d, 0, 0, QRect(x, 0, 1, H)},
                                               {kCaption, double(x - 1), d, 0, 0, QRect(x, 0, W, H)}};
                };
                break;
            default:
                frames = H - Nearest(d) + 1;
                at = [&](int k) { return std::vector<Placed>{{kCaption, e, double(H - k)}}; };
                break;
            }
            const int mid = frames / 2;
            PaceProbe probe(f.ctx.time, f.V, {mid});
            f.Run(0, kCaption, variant);
            const std::string name = "variant " + std::to_string(variant) + " L=" + std::to_string(layers);
            ASSERT_EQ(int(probe.paces.size()), frames) << name;
            EXPECT_EQ(probe.paces.front(), 300);
            EXPECT_EQ(CountDifferent(probe.frames[mid], Expected(f, at(mid))), 0) << name;
            EXPECT_EQ(CountDifferent(f.V.Image(), Expected(f, at(frames - 1))), 0) << name;
            // S is clean again after every frame (but for that one column); C keeps the bare picture.
            const int last = Nearest(e) - 1;
            EXPECT_EQ(
                CountDifferent(f.S.Image(), variant == 2
                                                ? Expected(f, {{kCaption, double(last), d, 0, 0, QRect(last, 0, 1, H)}})
                                                : Bare(W, H)),
                0)
                << name;
            EXPECT_EQ(CountDifferent(f.C.Image(), Bare(W, H)), 0) << name;
        }
    }
}

TEST(EffectFlyIn, CharactersArriveAtTheirPlacesAndStay)
{
    const QString one = QString::fromUtf8("星");
    for (const QString& text : {kCaption, one}) {
        for (int variant = 0; variant < 4; ++variant) {
            CaptionFixture f(160, 60, 4);
            const Line m = Measure(f.S, text, 4, true);
            const int n = int(text.size());
            const double c = 60 / 2.0 - m.th / 2.0, d = 80, e = m.tw / 2.0;
            std::vector<Placed> finals;
            double before = 0, fromRight = 0;
            for (int i = 0; i < n; ++i) {
                fromRight = 0;
                for (int j = i; j < n; ++j) fromRight += m.cw[j];
                const QString ch(text.at(i));
                switch (variant) {
                case 0: finals.push_back({ch, double(Nearest(d + e - fromRight)), c}); break;
                case 1: finals.push_back({ch, d - e + before, double(Nearest(c))}); break;
                case 2: finals.push_back({ch, double(Nearest(d - e + before)), c}); break;
                default: finals.push_back({ch, d + e - fromRight, double(Nearest(c))}); break;
                }
                before += m.cw[i];
            }
            PaceProbe probe(f.ctx.time, f.V, {});
            f.Run(1, text, variant);
            const std::string name = text.toStdString() + " variant " + std::to_string(variant);
            EXPECT_EQ(CountDifferent(f.V.Image(), Expected(f, finals)), 0) << name;
            if (variant == 1) {
                // Dropping from the top: character i paces 2(n - i) per pixel, the last one 0.
                const int perChar = Nearest(c) + 1;
                ASSERT_EQ(int(probe.paces.size()), n * perChar) << name;
                for (int i = 0; i < n; ++i) EXPECT_EQ(probe.paces[size_t(i * perChar)], (n - 1 - i) * 2) << name;
            }
            if (variant == 0 || variant == 2) {
                for (int p : probe.paces) ASSERT_EQ(p, 30) << name;
            }
        }
    }
}

TEST(EffectFlyIn, CharacterWhosePlaceIsLeftOfTheScreenIsNeverDrawn)
{
    // A caption wider than the screen: the first character's place lies left of x = 0.
    CaptionFixture f(40, 60, 4);
    const QImage before = f.V.Image().copy();
    const Line m = Measure(f.S, kCaption, 4, true);
    PaceProbe probe(f.ctx.time, f.V, {});
    f.Run(1, kCaption, 0);
    int expected = 0, fromRight = 0;
    for (int k = int(kCaption.size()) - 1; k >= 0; --k) {
        fromRight += m.cw[k];
        expected += std::max(0, Nearest(20 + m.tw / 2.0 - fromRight) + 1);
    }
    EXPECT_EQ(int(probe.paces.size()), expected);
    EXPECT_GT(CountDifferent(f.V.Image(), before), 0);
}

TEST(EffectGather, HundredStepsSlowingDownThenTheWholeLine)
{
    for (const QString& text : {kCaption, QString::fromUtf8("帆")}) {
        CaptionFixture f(160, 60, 4);
        const Line m = Measure(f.S, text, 4, false);
        const double b = 80 - m.tw / 2.0, c = 30 - m.th / 2.0;
        std::vector<Placed> atFinalPoints;
        double before = 0;
        for (int i = 0; i < int(text.size()); ++i) {
            const int x = Nearest(b + before), y = Nearest(c);
            atFinalPoints.push_back({QString(text.at(i)), double(x), double(y), 0, 0, QRect(x, y, m.cw[i], m.th)});
            before += m.cw[i];
        }
        PaceProbe probe(f.ctx.time, f.V, {99});
        f.Run(4, text, 0);
        ASSERT_EQ(probe.paces.size(), 100u);
        EXPECT_EQ(probe.paces.front(), 305);
        EXPECT_EQ(probe.paces[49], 550);
        EXPECT_EQ(probe.paces.back(), 800);
        // At step 100 every character stands exactly on its final point.
        EXPECT_EQ(CountDifferent(probe.frames[99], Expected(f, atFinalPoints)), 0) << text.toStdString();
        const QRect box(Nearest(b), Nearest(c), m.tw, m.th);
        EXPECT_EQ(CountDifferent(f.V.Image(), Expected(f, {{text, b, c, 0, 0, box}})), 0) << text.toStdString();
        // S is not cleaned after the last draw: it holds the line where V shows it.
        EXPECT_EQ(CountDifferent(f.S.Image(), f.V.Image()), 0);
    }
}

TEST(EffectGather, CharactersStartOnTheEdges)
{
    // In the first step every character is 1 % of the way from an edge point: a pixel or so.
    CaptionFixture f(400, 200, 1);
    PaceProbe probe(f.ctx.time, f.V, {0});
    f.Run(4, QString::fromUtf8("星"), 0);
    const QRect box = ChangedBox(probe.frames[0]);
    if (!box.isEmpty()) {  // a start on the right or bottom edge may lie just outside
        const int margin = 30;
        EXPECT_TRUE(box.left() < margin || box.top() < margin || box.right() >= 400 - margin ||
                    box.bottom() >= 200 - margin)
            << box.x() << "," << box.y();
    }
}

TEST(EffectSpiral, TopRunThenSpiralToTheCentre)
{
    for (int variant : {0, 1}) {
        CaptionFixture f(800, 600, 4);
        const int topFrames = 401;
        // Frame of angle a: the top run comes first, then one frame per angle step.
        auto frameOf = [&](int a) { return topFrames + (variant == 0 ? a + 157 : 471 - a); };
        const int start = variant == 0 ? -157 : 471, right = 0, bottom = 157;
        PaceProbe probe(f.ctx.time, f.V, {10, frameOf(start), frameOf(right), frameOf(bottom)});
        f.Run(6, kCaption, variant);
        const std::string name = "variant " + std::to_string(variant);
        ASSERT_EQ(int(probe.paces.size()), topFrames + 785) << name;
        EXPECT_EQ(probe.paces.front(), 50);
        EXPECT_EQ(probe.paces.back(), 70);

        // The top run: tiny text along the top edge, 10 pixels in from its side.
        const QRect top = ChangedBox(probe.frames[10]);
        ASSERT_FALSE(top.isEmpty()) << name;
        EXPECT_LE(top.bottom(), 20) << name;
        EXPECT_NEAR(top.center().x(), variant == 0 ? 10 : 790, 12) << name;
        // The spiral starts at the top centre, passes (700, 300) on the first arc in variant 0
        // (clockwise from the left); variant 1 passes (700, 300) at angle 0 on its second arc,
        // radius 3H/8: (400 + 225, 300 + 75).
        const QRect first = ChangedBox(probe.frames[frameOf(start)]);
        EXPECT_NEAR(first.center().x(), 400, 3) << name;
        EXPECT_LE(first.top(), 12) << name;
        const QRect side = ChangedBox(probe.frames[frameOf(right)]);
        EXPECT_NEAR(side.center().x(), variant == 0 ? 700 : 625, 3) << name;
        EXPECT_NEAR(side.top(), variant == 0 ? 301 : 376, 4) << name;
        // At the bottom the box lies below the screen: V shows the bare picture.
        EXPECT_EQ(CountDifferent(probe.frames[frameOf(bottom)], Bare(800, 600)), 0) << name;

        // The end: the caption at its full size, centred, its box's top edge in the middle.
        EXPECT_EQ(f.S.FontSize(), 12);
        const int tw = Nearest(f.S.TextWidth(kCaption)), th = 24;
        const double x = 400 - tw / 2.0;
        const QRect box(Nearest(x), 300, tw, th);
        EXPECT_EQ(CountDifferent(f.V.Image(), Expected(f, {{kCaption, x, 300, tw, th, box}})), 0) << name;
    }
}

}  // namespace
}  // namespace starsail::test
