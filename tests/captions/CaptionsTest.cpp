// The caption catalogue, the colour ramp, layered text drawing and the font face mapping.
#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontInfo>

#include "captions/CaptionTestSupport.h"
#include "platform/RunError.h"
#include "support/Synthetic.h"

namespace starsail::test {
namespace {

TEST(CaptionCatalogue, RowsOfTheEffectListAndTheirVariantRules)
{
    struct Row {
        const char* text;
        VariantRule variant;
    };
    const Row expected[kEffectCount] = {{"滑入显示(4)", VariantRule::R4}, {"逐个飞入(4)", VariantRule::R4},
                                        {"伸缩显示(3)", VariantRule::R3}, {"缩小落下(4)", VariantRule::R4},
                                        {"文字聚集", VariantRule::None},  {"逐个显示(4)", VariantRule::R4},
                                        {"螺旋显示(2)", VariantRule::R2}};
    for (int code = 0; code < kEffectCount; ++code) {
        const EffectRow& row = EffectTable()[size_t(code)];
        EXPECT_EQ(row.code, code);
        EXPECT_STREQ(row.text, expected[code].text) << code;
        EXPECT_EQ(row.variant, expected[code].variant) << code;
    }
}

TEST(CaptionColours, RampFromShadowToText)
{
    struct Case {
        const char* name;
        Colour shadow, text;
        int layers;
        std::vector<float> red, green, blue;
    };
    const Case cases[] = {
        {"black to white, four layers",
         Rgb(0, 0, 0),
         Rgb(255, 255, 255),
         4,
         {64, 128, 191, 255},
         {64, 128, 191, 255},
         {64, 128, 191, 255}},
        {"one layer is the text colour", Rgb(10, 20, 30), Rgb(200, 100, 50), 1, {200}, {100}, {50}},
        {"shadow equal to text",
         Rgb(9, 99, 199),
         Rgb(9, 99, 199),
         4,
         {9, 9, 9, 9},
         {99, 99, 99, 99},
         {199, 199, 199, 199}},
        {"falling channels",
         Rgb(255, 0, 100),
         Rgb(0, 255, 100),
         4,
         {191, 128, 64, 0},
         {64, 128, 191, 255},
         {100, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        CaptionColours out;
        BuildCaptionColours(out, int32_t(c.shadow), int32_t(c.text), c.layers);
        EXPECT_EQ(out.red, c.red) << c.name;
        EXPECT_EQ(out.green, c.green) << c.name;
        EXPECT_EQ(out.blue, c.blue) << c.name;
    }
}

TEST(CaptionColours, NegativeChannelsBecomeZeroAndBadCountsAreErrors)
{
    // A colour value below zero gives negative channels (c mod 256 keeps the sign); they clamp to 0.
    CaptionColours out;
    BuildCaptionColours(out, -1, -1, 2);
    for (float v : out.red) EXPECT_EQ(v, 0.0f);

    auto errorOf = [](int layers) {
        CaptionColours c;
        try {
            BuildCaptionColours(c, 0, 0xFFFFFF, layers);
        } catch (const RunError& e) {
            return e.Number();
        }
        return 0;
    };
    EXPECT_EQ(errorOf(0), err::DivisionByZero);
    EXPECT_EQ(errorOf(-3), err::SubscriptOutOfRange);
    EXPECT_EQ(errorOf(kMaxCaptionLayers + 1), err::Overflow);
    EXPECT_EQ(errorOf(kMaxCaptionLayers), 0);
}

TEST(LayeredText, LayersHangBelowWithTheTopLayerInFront)
{
    CaptionFixture f(160, 60, 4, 24, true);
    CaptionColours ramp;
    // Distinct colours per layer: the lowest red, then green, blue, and the top one white.
    ramp.red = {255, 0, 0, 255};
    ramp.green = {0, 255, 0, 255};
    ramp.blue = {0, 0, 255, 255};
    CaptionContext cx{f.ctx.time, ramp, f.cx.font};
    const QString text = QString::fromUtf8("星帆");
    f.S.Cls();
    DrawLayeredText(cx, f.S, 20, 10, 4, text);
    // The top layer alone, in white, where the rules put it: rows from y + 1.
    Surface top("top", 160, 60);
    top.SelectFont(f.S.CurrentFont());
    top.SetForeColor(Rgb(255, 255, 255));
    TextRect r{20, 11, 20 + Nearest(top.TextWidth(text)), 11 + Nearest(top.TextHeight(text))};
    top.DrawText(text, r, TextAlign::Centre, true);

    auto inkBox = [](const Surface& s) {
        QRect b;
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x)
                if (s.GetPixel(x, y) != 0) b = b.united(QRect(x, y, 1, 1));
        return b;
    };
    const QRect layered = inkBox(f.S), alone = inkBox(top);
    ASSERT_FALSE(alone.isEmpty());
    EXPECT_EQ(layered.top(), alone.top());
    EXPECT_EQ(layered.bottom(), alone.bottom() + 3);  // three lower layers, a row each
    EXPECT_EQ(layered.left(), alone.left());
    EXPECT_EQ(layered.right(), alone.right());
    int covered = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x)
            if (top.GetPixel(x, y) == Rgb(255, 255, 255)) {
                ++covered;
                EXPECT_EQ(f.S.GetPixel(x, y), Rgb(255, 255, 255)) << x << "," << y;
            }
    EXPECT_GT(covered, 20);
    // Only the lowest layer reaches the bottom row, and the one above it only the row above.
    for (int x = layered.left(); x <= layered.right(); ++x) {
        const Colour bottom = f.S.GetPixel(x, layered.bottom());
        EXPECT_EQ(GreenOf(bottom) | BlueOf(bottom), 0) << x;
    }
}

TEST(LayeredText, OneLayerIsTheTextColourStartingAtRowYPlusOne)
{
    CaptionFixture f(160, 60, 1);
    f.S.Cls();
    const QString text = QString::fromUtf8("田");  // a box glyph: ink reaches near the top of the cell
    DrawLayeredText(f.cx, f.S, 30, 7, 1, text);
    Surface ref("ref", 160, 60);
    ref.SelectFont(f.S.CurrentFont());
    ref.SetForeColor(Rgb(255, 255, 255));
    TextRect r{30, 8, 30 + Nearest(ref.TextWidth(text)), 8 + Nearest(ref.TextHeight(text))};
    ref.DrawText(text, r, TextAlign::Centre, true);
    EXPECT_EQ(CountDifferent(f.S.Image(), ref.Image()), 0);
    EXPECT_GT(CountDifferent(f.S.Image(), Surface("blank", 160, 60).Image()), 0);
}

// The cached drawing of the effects must give exactly what one Surface::DrawText per layer gives,
// whatever the face, size, spacing, width, position or clipping.
TEST(LayeredText, SameAsPlainTextDrawing)
{
    struct Case {
        const char* face;
        int size;
        int extra;      // extra character spacing
        int cellWidth;  // > 0: a font made from a cell of this average width
        const char* text;
        float x, y;
        int boxW, boxH;  // 0: the text's own extent
    };
    const Case cases[] = {
        {"宋体", 12, 0, 0, "星帆图片屏幕保护", 3.5f, 10.25f, 0, 0},
        {"黑体", 24, 0, 0, "星帆图片", -20.0f, 5.5f, 0, 0},
        {"楷体_GB2312", 9, 3, 0, "欢迎使用", 100.0f, 40.0f, 0, 0},
        {"SimHei", 1, 0, 0, "星帆图片屏幕保护欢迎使用", 40.0f, 2.0f, 0, 0},
        {"SimSun", 2, 0, 0, "星帆图片屏幕保护欢迎使用", 40.5f, 0.0f, 0, 0},
        {"Arial", 14, 0, 0, "Hello, 世界 fly!", 1.0f, 20.0f, 0, 0},
        {"隶书", 20, -2, 0, "屏幕", 60.0f, 15.0f, 10, 12},
        {"幼圆", 30, 0, 40, "星", 70.0f, -10.0f, 30, 70},
        {"微软雅黑", 30, 0, 3, "帆", 70.0f, 0.0f, 5, 50},
        {"宋体", 60, 0, 0, "图", 50.0f, -5.0f, 0, 0},
        {"宋体", 12, 0, 0, "", 50.0f, 5.0f, 0, 0},
    };
    for (int layers : {1, 4}) {
        for (const Case& c : cases) {
            CaptionFixture f(160, 60, layers);
            Surface ref("ref", 160, 60);
            FillCoordinates(f.S, 0);
            FillCoordinates(ref, 0);
            f.S.SetFontName(c.face);
            f.S.SetFontSize(c.size);
            if (c.cellWidth > 0)
                f.S.SelectFont(
                    Surface::FontFromCell(f.S.CurrentFont().family(), Nearest(0.8 * c.boxH), c.cellWidth, false));
            f.S.SetCharacterExtra(c.extra);
            ref.SelectFont(f.S.CurrentFont());
            ref.SetCharacterExtra(c.extra);
            const QString text = QString::fromUtf8(c.text);
            if (c.boxW > 0) {
                DrawLayeredTextSized(f.cx, f.S, c.x, c.y, layers, text, c.boxW, c.boxH);
                ReferenceLayers(ref, f.colours, c.x, c.y, layers, text, c.boxW, c.boxH);
            } else {
                DrawLayeredText(f.cx, f.S, c.x, c.y, layers, text);
                ReferenceLayers(ref, f.colours, c.x, c.y, layers, text);
            }
            EXPECT_EQ(CountDifferent(f.S.Image(), ref.Image()), 0)
                << c.face << " " << c.size << " " << c.text << " L=" << layers;
        }
    }
}

TEST(CaptionDispatch, CodesOutsideTheCatalogueDrawNothing)
{
    for (int code : {7, -1, 100}) {
        CaptionFixture f;
        const QImage before = f.V.Image().copy();
        f.Run(code, kCaption, 0);
        EXPECT_EQ(CountDifferent(f.V.Image(), before), 0) << code;
        EXPECT_EQ(f.ctx.time.paceCount, 0) << code;
    }
}

TEST(FontFaces, WindowsFacesMapToInstalledCjkFacesOfTheirKind)
{
    const QStringList installed = QFontDatabase::families();
    auto isCjk = [](const QString& family) {
        return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
    };
    for (const char* face :
         {"宋体", "新宋体", "黑体", "楷体_GB2312", "仿宋_GB2312", "隶书", "幼圆", "微软雅黑", "SimSun", "SIMHEI",
          "KaiTi_GB2312", "FangSong_GB2312", "LiSu", "YouYuan", "@宋体", " 黑体 ", "华文行楷"}) {
        const QString family = MapFontFace(face);
        EXPECT_TRUE(installed.contains(family)) << face << " -> " << family.toStdString();
        EXPECT_TRUE(isCjk(family)) << face << " -> " << family.toStdString();
        // The face Qt really uses is the one chosen, not a fallback.
        QFont font(family);
        EXPECT_EQ(QFontInfo(font).family(), family) << face;
    }
    // Faces of the same kind stay apart where the machine has both kinds (Song and Kai here).
    if (installed.contains("AR PL UKai CN") && installed.contains("AR PL UMing CN")) {
        EXPECT_EQ(MapFontFace("楷体_GB2312"), "AR PL UKai CN");
        EXPECT_EQ(MapFontFace("宋体"), "AR PL UMing CN");
    }
    if (installed.contains("WenQuanYi Zen Hei")) {
        EXPECT_EQ(MapFontFace("黑体"), "WenQuanYi Zen Hei");
    }
    // Installed families and Latin faces are left to the system.
    EXPECT_EQ(MapFontFace("DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(MapFontFace("Arial"), "Arial");
}

// The effects whose steps each replace the one before leave out the steps that no presentation
// sees: every presentation still shows what drawing every step shows, at the same times, and the
// effect ends the same on all three surfaces. The slide from the right draws its text a column
// beyond the band, and what that leaves on S shows in the next band.
TEST(CaptionPresentation, UnseenStepsLeaveThePresentationsAlone)
{
    struct Case {
        int code, variant;
        int64_t frameTicks;  // between presentations; the falls of the fly-in pace a few ticks a step
    };
    std::vector<Case> cases;
    for (int code : {0, 1, 3, 5})
        for (int variant = 0; variant < 4; ++variant)
            cases.push_back({code, variant, code == 1 && variant % 2 == 1 ? 200 : 1667});
    for (const Case& c : cases) {
        const std::string name = "effect " + std::to_string(c.code) + " variant " + std::to_string(c.variant);
        CaptionFixture all(200, 120), some(200, 120);
        const Presented every = PresentedScreens(
            all.ctx.time, all.V, [&] { all.Run(c.code, kCaption, c.variant); }, c.frameTicks, false);
        const Presented left = PresentedScreens(
            some.ctx.time, some.V, [&] { some.Run(c.code, kCaption, c.variant); }, c.frameTicks, true);
        EXPECT_TRUE(SamePresentations(left, every)) << name;
        EXPECT_GT(every.screens.size(), size_t(4)) << name;
        EXPECT_LT(left.drawnSteps, every.drawnSteps / 2) << name;
        for (auto [a, b] : {std::pair{&some.V, &all.V}, {&some.C, &all.C}, {&some.S, &all.S}})
            EXPECT_EQ(CountDifferent(a->Image(), b->Image()), 0) << name << " " << a->Name();
    }
}

}  // namespace
}  // namespace starsail::test
