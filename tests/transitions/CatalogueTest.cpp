// The catalogue: one row per code with its list text, and the arguments the player and the preview pass.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "support/Synthetic.h"
#include "surfaces/Stage.h"
#include "transitions/Catalogue.h"

namespace starsail {
namespace {

TEST(Catalogue, RowsAreInCodeOrderWithTheirTexts)
{
    const auto& rows = StyleCatalogue();
    for (int k = 0; k < kStyleCount; ++k) EXPECT_EQ(rows[size_t(k)].code, k);
    EXPECT_STREQ(rows[0].text, "随机方块切换(2)");
    EXPECT_STREQ(rows[13].text, "时钟切换");
    EXPECT_STREQ(rows[27].text, "淡入淡出");
    EXPECT_STREQ(rows[31].text, "揭页切换(2)");
}

TEST(Catalogue, PlayerAndPreviewArguments)
{
    struct Case {
        int code;
        int W, H, r2, r3, r4;
        bool preview;
        const char* args;
    };
    const Case cases[] = {
        {0, 800, 600, 0, 0, 0, false, "(2, 100, 100)"},
        {0, 800, 600, 1, 0, 0, false, "(1, 400, 400)"},
        {0, 152, 112, 1, 0, 0, true, "(1, 152, 152)"},  // one-pixel blocks in the preview
        {0, 152, 112, 0, 0, 0, true, "(2, 38, 38)"},
        {4, 800, 600, 1, 0, 0, false, "(300, 1)"},
        {7, 800, 600, 0, 2, 0, true, "(8, 2)"},
        {9, 152, 112, 0, 0, 1, true, "(PicTmp, 152, 112, 1)"},  // the preview height as second count
        {9, 152, 112, 0, 0, 2, true, "(PicTmp, 152, 152, 2)"},
        {9, 800, 600, 0, 0, 3, false, "(PicTmp, 200, 100, 3)"},
        {16, 152, 112, 0, 0, 3, true, "(112, 3)"},
        {28, 152, 112, 0, 0, 1, true, "(56, 1)"},
        {30, 800, 600, 1, 0, 0, false, "(PicTmp, 200)"},
        {30, 800, 600, 0, 0, 0, false, "(PicTmp)"},
        {28, 152, 113, 0, 0, 1, true, "(56, 1)"},         // nearest(56.5), ties to even
        {8, 1025, 768, 0, 0, 0, false, "(512, 256, 0)"},  // another canvas: the 1024 x 768 grid's
    };
    for (const Case& c : cases) {
        StyleCall call{c.W, c.H, Variants{int16_t(c.r2), int16_t(c.r3), int16_t(c.r4)}, c.preview};
        EXPECT_EQ(StyleCatalogue()[size_t(c.code)].describe(call), c.args) << "code " << c.code;
    }
}

// Every row, every variant, player and preview: the arguments pick a routine of the row and give it
// exactly the numbers it takes (the call spreads them by position).
TEST(Catalogue, ArgumentsFitTheRoutineTheyCall)
{
    for (const StyleRow& row : StyleCatalogue()) {
        for (int v = 0; v < VariantCount(row.variant); ++v) {
            for (bool preview : {false, true}) {
                const StyleArgs a = row.args(StyleCall{800, 600, VariantsFor(row.variant, v), preview});
                ASSERT_GE(a.routine, 0);
                ASSERT_LT(a.routine, 2);
                const StyleRoutine& routine = row.routines[size_t(a.routine)];
                ASSERT_NE(routine.call, nullptr) << "code " << row.code << " variant " << v;
                EXPECT_EQ(a.count, routine.counts) << "code " << row.code << " " << routine.name;
            }
        }
    }
    EXPECT_STREQ(StyleCatalogue()[30].routines[1].name, "StyleZoomInOut");
    EXPECT_EQ(StyleCatalogue()[31].routines[0].surfaces, 4);
}

struct Received {
    const Surface* surfaces[3] = {};
    int a = 0, b = 0;
};
Received gReceived;
void RecordingRoutine(TimeBase&, Surface& dst, Surface& src, Surface& tmp, int a, int b)
{
    gReceived = Received{{&dst, &src, &tmp}, a, b};
}

// The binding hands a routine its surfaces from the call and its numbers in the order of the row.
TEST(Catalogue, BoundRoutineReceivesItsSurfacesAndNumbersInOrder)
{
    constexpr StyleRoutine bound = BindStyle<RecordingRoutine>("RecordingRoutine");
    static_assert(bound.surfaces == 3 && bound.counts == 2);
    ManualClock clock;
    TimeBase tb(clock);
    Surface dst("PicDst", 4, 4), src("PicSource", 4, 4), tmp("PicTmp", 4, 4), p4("P4", 4, 4);
    StyleSurfaces s{dst, src, tmp, p4};
    StyleArgs args;
    args.values = {7, -3, 99};
    args.count = 2;
    bound.call(tb, s, args);
    EXPECT_EQ(gReceived.surfaces[0], &dst);
    EXPECT_EQ(gReceived.surfaces[1], &src);
    EXPECT_EQ(gReceived.surfaces[2], &tmp);
    EXPECT_EQ(gReceived.a, 7);
    EXPECT_EQ(gReceived.b, -3);
}

TEST(Catalogue, UnknownCodeDrawsNothingAndFinishTransitionShowsTheNewPicture)
{
    ManualClock clock;
    TimeBase tb(clock);
    Stage stage(32, 24);
    Surface dst("PicDst", 32, 24), src("PicSource", 32, 24), tmp("PicTmp", 32, 24), p4("P4", 32, 24);
    for (Surface* s : {&p4, &tmp, &src, &dst}) stage.Add(*s);
    test::FillCoordinates(dst, 0);
    test::FillCoordinates(src, 255);
    tmp.SetBackColor(0x123456);
    StyleSurfaces s{dst, src, tmp, p4};
    RunStyle(tb, 32, s, StyleCall{32, 24, {}, false});
    RunStyle(tb, -1, s, StyleCall{32, 24, {}, false});
    EXPECT_EQ(test::CountFrom(dst, 0), 32 * 24);
    EXPECT_EQ(tb.paceCount, 0);
    tmp.Raise();
    FinishTransition(tb, dst, src, tmp);
    EXPECT_EQ(test::CountFrom(dst, 255), 32 * 24);
    EXPECT_EQ(stage.Order().back(), &dst);            // raised above the others
    EXPECT_EQ(tmp.GetPixel(3, 3), Colour(0x123456));  // erased to its background colour
    EXPECT_EQ(tb.paceTicksTotal, 200);
}

// The end of a transition presents only what it changes: the pixels that differ from the new
// picture (two spots here, or none), and no raise of the surface already on top.
TEST(Catalogue, FinishTransitionMarksOnlyWhatItChanges)
{
    struct Case {
        std::vector<QRect> differing;
    };
    const Case cases[] = {{{}}, {{QRect(5, 2, 3, 4)}}, {{QRect(0, 0, 1, 1), QRect(60, 40, 4, 8)}}};
    for (const Case& c : cases) {
        ManualClock clock;
        TimeBase tb(clock);
        Stage stage(64, 48);
        Surface dst("PicDst", 64, 48), src("PicSource", 64, 48), tmp("PicTmp", 64, 48);
        for (Surface* s : {&tmp, &src, &dst}) stage.Add(*s);
        test::FillCoordinates(src, 255);
        test::FillCoordinates(dst, 255);
        for (const QRect& r : c.differing) dst.Blacken(r.x(), r.y(), r.width(), r.height());
        QRegion presented;
        tb.letEventsRun = [&] { presented |= stage.TakeDirty(); };
        stage.TakeDirty();
        FinishTransition(tb, dst, src, tmp);
        QRegion expected;
        for (const QRect& r : c.differing) expected |= r;
        EXPECT_EQ(presented, expected) << c.differing.size();
        EXPECT_EQ(stage.Compose(), src.Image()) << c.differing.size();
        EXPECT_EQ(dst.Image().constBits(), src.Image().constBits()) << "the pixels are shared";
    }
}

// Every style of the catalogue in every variant, on one table: with presentations falling due every
// few steps, the steps a style leaves out change no presented screen, its time or the paces; with a
// presentation due only at every third question of the time base, every screen that may be shown
// is the one of drawing every step. A style that leaves out a step someone would see fails here.
TEST(Catalogue, StepsLeftOutChangeNoPresentedScreen)
{
    constexpr int W = 96, H = 72;
    // Styles known to leave steps out at a slow frame rate: their rule must keep working.
    const std::set<int> leavesOut = {2, 15, 30};
    // Styles that draw random numbers re-seed from the clock, which a second run on the same time
    // base cannot turn back: only fresh runs compare for them.
    const std::set<int> random = {0, 1, 13, 20, 21};
    for (const StyleRow& row : StyleCatalogue())
        for (int v = 0; v < VariantCount(row.variant); ++v) {
            const StyleCall call{W, H, Variants{int16_t(v % 2), int16_t(v % 3), int16_t(v)}, false};
            const std::string what = std::to_string(row.code) + " " + row.describe(call);
            for (int64_t frame : {45, 700}) {
                auto run = [&](bool leaveOut) {
                    test::Pictures p(W, H);
                    StyleSurfaces s{p.dst, p.src, p.tmp, p.p4};
                    return test::PresentedScreens(
                        p.tb(), p.dst, [&] { RunStyle(p.tb(), row.code, s, call); }, frame, leaveOut);
                };
                const test::Presented all = run(false), fewer = run(true);
                EXPECT_TRUE(test::SamePresentations(fewer, all)) << what << " every " << frame << " ticks";
                if (frame == 700 && leavesOut.count(row.code)) {
                    EXPECT_LT(fewer.drawnSteps, all.drawnSteps) << what << ": unseen steps are left out";
                }
            }
            if (random.count(row.code)) continue;
            test::Pictures p(W, H);
            StyleSurfaces s{p.dst, p.src, p.tmp, p.p4};
            auto reset = [&] {
                test::FillCoordinates(p.dst, 0);
                test::FillCoordinates(p.src, 255);
                p.tmp.Cls();
                p.p4.Cls();
            };
            EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
                p.tb(), p.dst, reset, [&] { RunStyle(p.tb(), row.code, s, call); }, 3))
                << what;
        }
}

// On a scaled grid the curtain's old strips come from tmp at a rounded offset that may overhang
// tmp's edge by a pixel, cutting a move short. The steps left out must still be covered by the next
// one drawn, at sizes where that happens (odd ones, and 640 x 480 for the upward move).
TEST(Catalogue, StripCurtainMovesCutShortAtTheEdgeLeaveOutNoSeenStep)
{
    for (auto [W, H] : {std::pair{97, 73}, std::pair{333, 211}, std::pair{640, 480}})
        for (int v = 0; v < 4; ++v) {
            const StyleCall call{W, H, Variants{int16_t(v % 2), int16_t(v % 3), int16_t(v)}, false};
            test::Pictures p(W, H);
            StyleSurfaces s{p.dst, p.src, p.tmp, p.p4};
            auto reset = [&] {
                test::FillCoordinates(p.dst, 0);
                test::FillCoordinates(p.src, 255);
                p.tmp.Cls();
            };
            int held = 0;
            EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
                p.tb(), p.dst, reset, [&] { RunStyle(p.tb(), 9, s, call); }, 5, &held))
                << W << " x " << H << " variant " << v;
            EXPECT_GT(held, 0) << W << " x " << H << " variant " << v << ": unseen steps are still left out";
        }
}

}  // namespace
}  // namespace starsail
