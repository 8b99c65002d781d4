// Line, strip and blind reveals on small synthetic pictures with the manual clock: what PicDst shows
// after each step, the steps and paces, and (for every block and reveal code) the end of the run.
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "platform/RunError.h"
#include "show/SaverContext.h"
#include "support/Synthetic.h"
#include "transitions/Catalogue.h"
#include "transitions/Reveals.h"

namespace starsail {
namespace {

using test::CountFrom;
using test::FillCoordinates;

constexpr int kOld = 0, kNew = 255;

using test::At;
using test::Marked;
using test::NewAt;
using test::OldAt;
using test::Shows;
using test::ShowsNewWhere;

using test::Pictures;

// ---- every code of both reveal families, player and preview arguments ----

struct RunCase {
    int code;
    int variant;
    bool preview;
};

std::string CaseName(const ::testing::TestParamInfo<RunCase>& info)
{
    std::ostringstream s;
    s << "Code" << info.param.code << "Variant" << info.param.variant << (info.param.preview ? "Preview" : "Player");
    return s.str();
}

std::vector<RunCase> AllRevealCases()
{
    std::vector<RunCase> cases;
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 17, 18, 19, 20, 21, 22}) {
        for (int v = 0; v < VariantCount(StyleCatalogue()[size_t(code)].variant); ++v)
            for (bool preview : {false, true}) cases.push_back({code, v, preview});
    }
    return cases;
}

class RevealCodes : public ::testing::TestWithParam<RunCase> {};

// While a style runs, every pixel comes from one of the two pictures, at its own place unless the style
// moves bands (interlace, strip curtain) or smears a row (scan), and a revealed pixel stays revealed.
// FinishTransition then leaves the whole new picture.
TEST_P(RevealCodes, DrawOnlyThePicturesAndEndWithTheNewOne)
{
    const RunCase c = GetParam();
    Pictures p(64, 48);
    const Variants r = VariantsFor(StyleCatalogue()[size_t(c.code)].variant, c.variant);
    const bool inPlace = c.code != 2 && c.code != 9 && c.code != 14;
    int revealed = 0;
    bool faulty = false;
    uint64_t checked = p.dst.Generation();
    p.tb().onPace = [&](int32_t) {
        if (faulty || p.dst.Generation() == checked) return;
        checked = p.dst.Generation();
        int now = 0;
        for (int y = 0; y < p.H() && !faulty; ++y)
            for (int x = 0; x < p.W(); ++x) {
                const uint32_t px = At(p.dst.Image(), x, y);
                const bool isNew = px == Marked(x, y, kNew), isOld = px == Marked(x, y, kOld);
                now += isNew;
                const int marker = BlueOf(FromPixel(px));
                if (inPlace ? !(isNew || isOld) : (marker != kNew && marker != kOld)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") from a wrong place";
                    faulty = true;
                    break;
                }
            }
        if (inPlace && now < revealed) {
            ADD_FAILURE() << "revealed pixels went back to the old picture";
            faulty = true;
        }
        revealed = now;
    };
    StyleSurfaces s{p.dst, p.src, p.tmp, p.p4};
    RunStyle(p.tb(), c.code, s, StyleCall{p.W(), p.H(), r, c.preview});
    EXPECT_GT(p.tb().paceCount, 0);
    p.tb().onPace = nullptr;
    FinishTransition(p.tb(), p.dst, p.src, p.tmp);
    EXPECT_EQ(CountFrom(p.dst, kNew), p.W() * p.H());
}

INSTANTIATE_TEST_SUITE_P(AllCodes, RevealCodes, ::testing::ValuesIn(AllRevealCases()), CaseName);

// ---- StyleRandomStrips ----

TEST(RandomStrips, HorizontalStripsBelowThePictureStillTakeTheirStep)
{
    // n = 400 on a picture 600 high: strips of 2 rows, strips 300..399 below the picture.
    Pictures p(4, 600);
    const auto frames = p.Frames([&] { StyleRandomStrips(p.tb(), p.dst, p.src, 400, 0); });
    ASSERT_EQ(frames.size(), 400u);
    EXPECT_EQ(p.tb().paceTicksTotal, 400 * 300);
    int idle = 0;
    std::set<int> strips;
    QImage before = frames[0].copy();
    before.fill(0);
    for (size_t k = 0; k < frames.size(); ++k) {
        const QImage& now = frames[k];
        std::vector<int> rows;
        for (int y = 0; y < 600; ++y)
            if (NewAt(now, 0, y) && !NewAt(before, 0, y)) rows.push_back(y);
        if (rows.empty()) {
            ++idle;
        } else {
            ASSERT_EQ(rows.size(), 2u) << "step " << k;
            EXPECT_EQ(rows[0] % 2, 0);
            EXPECT_EQ(rows[1], rows[0] + 1);
            strips.insert(rows[0] / 2);
        }
        before = now;
    }
    EXPECT_EQ(idle, 100);
    EXPECT_EQ(strips.size(), 300u);
    EXPECT_TRUE(ShowsNewWhere(frames.back(), [](int, int) { return true; }));
}

TEST(RandomStrips, VerticalStripsAreWholeColumnsOneStripAStep)
{
    Pictures p(40, 30);
    const auto frames = p.Frames([&] { StyleRandomStrips(p.tb(), p.dst, p.src, 20, 1); });
    ASSERT_EQ(frames.size(), 20u);
    for (size_t k = 0; k < frames.size(); ++k) {
        std::vector<bool> column(40);
        int newColumns = 0;
        for (int x = 0; x < 40; ++x) newColumns += column[size_t(x)] = NewAt(frames[k], x, 0);
        EXPECT_EQ(newColumns, 2 * int(k + 1));
        EXPECT_TRUE(ShowsNewWhere(frames[k], [&](int x, int) { return column[size_t(x)]; })) << "step " << k;
    }
}

TEST(RandomStrips, BothAtOnceKeepsTheColumnPitchReal)
{
    // 50 x 50 with n = 20: rows of nearest(2.5) = 2 cover rows 0..39; columns start at nearest(2.5 k),
    // ties to even, with width 2, so columns 4, 7, 14, 17, … stay old below row 40.
    Pictures p(50, 50);
    StyleRandomStrips(p.tb(), p.dst, p.src, 20, 2);
    EXPECT_EQ(p.tb().paceCount, 20);
    const std::set<int> gaps = {4, 7, 14, 17, 24, 27, 34, 37, 44, 47};
    EXPECT_TRUE(ShowsNewWhere(p.dst.Image(), [&](int x, int y) { return y < 40 || !gaps.count(x); }));
}

// ---- StyleScrollStrips ----

TEST(ScrollStrips, QuarterWidthCountOn800x600TakesTwoHundredSteps)
{
    // n = nearest(W / 4) = 200: 4-pixel columns or 3-pixel rows, in order from one edge.
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(800, 600);
        int k = 0;
        const bool columns = v == 0 || v == 2;
        auto isNew = [&](int q) {
            return columns ? test::IsFrom(p.dst, q, 599, kNew) : test::IsFrom(p.dst, 799, q, kNew);
        };
        p.tb().onPace = [&](int32_t) {
            const int i = v >= 2 ? 199 - k : k;  // the strip of this step
            const int first = columns ? 4 * i : 3 * i, size = columns ? 4 : 3;
            for (int q = first; q < first + size; ++q) EXPECT_TRUE(isNew(q)) << "strip " << i;
            const int beyond = v >= 2 ? first - 1 : first + size;
            if (beyond >= 0 && beyond < (columns ? 800 : 600)) {
                EXPECT_FALSE(isNew(beyond)) << "strip " << i;
            }
            ++k;
        };
        StyleSurfaces s{p.dst, p.src, p.tmp, p.p4};
        RunStyle(p.tb(), 3, s, StyleCall{800, 600, Variants{0, 0, int16_t(v)}, false});
        EXPECT_EQ(p.tb().paceCount, 200);
        EXPECT_EQ(p.tb().paceTicksTotal, 200 * 300);
        EXPECT_EQ(CountFrom(p.dst, kNew), 800 * 600);
    }
}

// ---- StyleScrollFromCentre ----

TEST(ScrollFromCentre, StripsLeaveTheMiddleOnBothSidesEachWithItsPace)
{
    // n = 10: m = 6, and step t reveals strips 6 - t and 6 + t (strip 6 twice in the first step).
    std::vector<int> sequence;
    for (int t = 0; t <= 6; ++t) sequence.insert(sequence.end(), {6 - t, 6 + t});
    for (int v : {0, 1}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(40, 30);
        const auto frames = p.Frames([&] { StyleScrollFromCentre(p.tb(), p.dst, p.src, 10, v); });
        ASSERT_EQ(frames.size(), sequence.size());
        EXPECT_EQ(p.tb().paceTicksTotal, 14 * 300);
        std::set<int> shown;
        for (size_t k = 0; k < frames.size(); ++k) {
            shown.insert(sequence[k]);
            // v = 0: columns of 4; v = 1: rows of 3.
            EXPECT_TRUE(ShowsNewWhere(frames[k], [&](int x, int y) { return shown.count(v == 0 ? x / 4 : y / 3) > 0; }))
                << "pace " << k;
        }
    }
}

// ---- StyleRectRings ----

TEST(RectRings, FromTheCentreDrawsNothingUntilTheRingFitsTheHeight)
{
    // 800 x 600, v = 1: x starts at 400 and the first ring drawn is x = 300, at the 101st step.
    Pictures p(800, 600);
    std::vector<uint64_t> generations;
    p.tb().onPace = [&](int32_t) { generations.push_back(p.dst.Generation()); };
    const uint64_t start = p.dst.Generation();
    StyleRectRings(p.tb(), p.dst, p.src, 1);
    ASSERT_EQ(generations.size(), 401u);
    EXPECT_EQ(p.tb().paceTicksTotal, 401 * 200);
    EXPECT_EQ(generations[99], start);
    EXPECT_GT(generations[100], start);
    EXPECT_EQ(CountFrom(p.dst, kNew), 800 * 600);
}

TEST(RectRings, FromTheBorderEachStepAddsOneRing)
{
    // Ring x covers rows x and H - x, columns x and W - x: after step k every pixel whose distance to
    // the edges (x, y, W - x, H - y) is at most k. The last column and row come with ring 1.
    Pictures p(40, 30);
    const auto frames = p.Frames([&] { StyleRectRings(p.tb(), p.dst, p.src, 0); });
    ASSERT_EQ(frames.size(), 21u);
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(ShowsNewWhere(frames[k],
                                  [&](int x, int y) {
                                      return std::min({x, y, 40 - x, 30 - y}) <= int(k);
                                  }))
            << "step " << k;
}

// ---- StyleBlinds ----

TEST(Blinds, SlatPassesHorizontalOnlyForVariantZero)
{
    for (int v : {0, 1, 2}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(40, 30);
        const auto frames = p.Frames([&] { StyleBlinds(p.tb(), p.dst, p.src, 15, v); });
        ASSERT_EQ(frames.size(), 15u);
        EXPECT_EQ(p.tb().paceTicksTotal, 15 * 5000);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(ShowsNewWhere(frames[i], [&](int x, int y) { return (v == 0 ? y : x) % 15 <= int(i); }))
                << "pass " << i;
    }
}

// ---- StyleInterlacedBlinds ----

TEST(InterlacedBlinds, EvenAndOddStripsFillFromOppositeEnds)
{
    for (int v : {0, 1}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        // a = 10 strips, b = 5 cells along a strip: b + 1 steps.
        Pictures p(40, 30);
        const auto frames = p.Frames([&] { StyleInterlacedBlinds(p.tb(), p.dst, p.src, 10, 5, v); });
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_EQ(p.tb().paceTicksTotal, 6 * 300);
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(ShowsNewWhere(frames[size_t(i)],
                                      [&](int x, int y) {
                                          if (v != 0) {  // columns of 4, cells 6 high: even strips downward, odd upward
                                              const bool even = (x / 4) % 2 == 0;
                                              return even ? y < 6 * (i + 1) : y >= 6 * (5 - i);
                                          }
                                          // rows of 3, cells 8 wide: even strips rightward, odd leftward
                                          const bool even = (y / 3) % 2 == 0;
                                          return even ? x < 8 * (i + 1) : x >= 8 * (5 - i);
                                      }))
                << "step " << i;
    }
}

// ---- StyleScan ----

TEST(Scan, TheScanRowIsSmearedOverThePartNotYetUncovered)
{
    for (int v : {0, 1}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(40, 30);
        const auto frames = p.Frames([&] { StyleScan(p.tb(), p.dst, p.src, v); });
        ASSERT_EQ(frames.size(), 31u);
        EXPECT_EQ(p.tb().paceTicksTotal, 31 * 300);
        for (int k = 0; k < 31; ++k) {
            const int i = v == 0 ? 30 - k : k;  // the scan row
            EXPECT_TRUE(Shows(frames[size_t(k)],
                              [&](int x, int y) {
                                  const bool uncovered = v == 0 ? y > i : y < i;
                                  if (uncovered) return Marked(x, y, kNew);
                                  return i < 30 ? Marked(x, i, kNew) : Marked(x, y, kOld);  // row H lies outside
                              }))
                << "step " << k;
        }
    }
}

TEST(Scan, LargeSmearsOnUnalignedRowsShowTheScanRow)
{
    // Smears of more than a mebibyte take another path; 1021 pixels make rows that are not 16-byte aligned.
    Pictures p(1021, 300);
    int k = 0;
    p.tb().onPace = [&](int32_t) {
        if (k++ != 20) return;  // i = 280: rows 0..280 show row 280
        EXPECT_TRUE(
            Shows(p.dst.Image(), [](int x, int y) { return y > 280 ? Marked(x, y, kNew) : Marked(x, 280, kNew); }));
    };
    StyleScan(p.tb(), p.dst, p.src, 0);
    EXPECT_EQ(k, 301);
    EXPECT_EQ(CountFrom(p.dst, kNew), 1021 * 300);
}

TEST(Scan, OtherVariantsDrawNothing)
{
    Pictures p(40, 30);
    StyleScan(p.tb(), p.dst, p.src, 2);
    EXPECT_EQ(p.tb().paceCount, 0);
    EXPECT_EQ(CountFrom(p.dst, kOld), 40 * 30);
}

// ---- StyleRollerBlind ----

TEST(RollerBlind, ReachesEveryPositionUpTo1515AndLeavesFarOnesToTheFinalCopy)
{
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE("v = " + std::to_string(v));
        const bool vertical = v == 0 || v == 2;
        Pictures p(vertical ? 1600 : 1, vertical ? 1 : 1600);
        StyleRollerBlind(p.tb(), p.dst, p.src, v);
        EXPECT_EQ(p.tb().paceCount, 121);
        EXPECT_EQ(p.tb().paceTicksTotal, 121 * 1000);
        int farOld = 0;
        for (int q = 0; q < 1600; ++q) {
            const bool isNew = vertical ? test::IsFrom(p.dst, q, 0, kNew) : test::IsFrom(p.dst, 0, q, kNew);
            if (q <= 1515) EXPECT_TRUE(isNew) << "position " << q;
            else farOld += !isNew;
        }
        EXPECT_GT(farOld, 0);
    }
}

// ---- StyleRollerFrame ----

TEST(RollerFrame, RingsEndCompleteWithTheLastColumnFromANegativeInset)
{
    for (int v : {0, 1}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(64, 48);
        const auto frames = p.Frames([&] { StyleRollerFrame(p.tb(), p.dst, p.src, v); });
        ASSERT_EQ(frames.size(), 61u);
        EXPECT_EQ(p.tb().paceTicksTotal, 61 * 1400);
        EXPECT_TRUE(ShowsNewWhere(frames.back(), [](int, int) { return true; }));
        if (v == 0) continue;
        // From the inside out: inset -1 (s = -14) is step 54, inset 0 (s = -15) step 55. The right side
        // of inset -1 is the last column; that of inset 0 stands two pixels inside, at column 62.
        EXPECT_FALSE(NewAt(frames[53], 63, 24));
        EXPECT_TRUE(NewAt(frames[54], 63, 24));
        EXPECT_FALSE(NewAt(frames[54], 62, 24));
        EXPECT_TRUE(NewAt(frames[55], 62, 24));
        EXPECT_FALSE(NewAt(frames[54], 0, 0));
        EXPECT_TRUE(NewAt(frames[55], 0, 0));
    }
}

// ---- failures ----

TEST(Reveals, ZeroCountsAreRunErrorsNotUndefinedBehaviour)
{
    struct Case {
        const char* name;
        std::function<void(Pictures&)> run;
        int error;  // 0: returns normally
    };
    const Case cases[] = {
        {"scroll strips n = 0", [](Pictures& p) { StyleScrollStrips(p.tb(), p.dst, p.src, 0, 1); },
         err::DivisionByZero},
        {"scroll from centre n = 0", [](Pictures& p) { StyleScrollFromCentre(p.tb(), p.dst, p.src, 0, 0); },
         err::DivisionByZero},
        {"interlaced blinds a = 0", [](Pictures& p) { StyleInterlacedBlinds(p.tb(), p.dst, p.src, 0, 5, 1); },
         err::DivisionByZero},
        {"interlaced blinds b = 0", [](Pictures& p) { StyleInterlacedBlinds(p.tb(), p.dst, p.src, 5, 0, 0); },
         err::DivisionByZero},
        // The order is drawn before the strip size: an empty order is out of range.
        {"random strips n = 0", [](Pictures& p) { StyleRandomStrips(p.tb(), p.dst, p.src, 0, 0); },
         err::SubscriptOutOfRange},
        {"blinds n = 0", [](Pictures& p) { StyleBlinds(p.tb(), p.dst, p.src, 0, 0); }, 0},
        {"blinds n = -3", [](Pictures& p) { StyleBlinds(p.tb(), p.dst, p.src, -3, 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pictures p;
        EXPECT_EQ(test::ErrorOf([&] { c.run(p); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(p.tb().paceCount, 0);
            EXPECT_EQ(CountFrom(p.dst, kOld), 40 * 30);
        }
    }
}

}  // namespace
}  // namespace starsail
