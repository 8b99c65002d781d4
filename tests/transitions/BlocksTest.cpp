// Block and pattern reveals on small synthetic pictures with the manual clock: what PicDst shows after
// each step (which cells are new, which bands came from where), the steps and paces, and the failures.
// The end of every code through the catalogue is checked with the reveals (RevealsTest.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "platform/RunError.h"
#include "show/SaverContext.h"
#include "support/Synthetic.h"
#include "transitions/Blocks.h"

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
::testing::AssertionResult OnlyInPlace(const QImage& f)
{
    return Shows(f, [&](int x, int y) { return NewAt(f, x, y) ? Marked(x, y, kNew) : Marked(x, y, kOld); });
}

using test::Pictures;

// ---- StyleRandomBlocks ----

TEST(RandomBlocks, EveryBlockOnceInItsOwnStep)
{
    struct Case {
        int m, n;    // speed mode, grid count across and down
        int bw, bh;  // block size on 40 x 30
        int pace;
        int belowPicture;  // steps whose block lies below the picture
    };
    const Case cases[] = {
        {2, 10, 4, 3, 20, 0}, {1, 20, 2, 2, 1, 100},  // nearest(1.5) = 2 rows: grid rows 15..19 lie below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("m = " + std::to_string(c.m));
        Pictures p;
        QImage before = p.dst.Image().copy();
        std::vector<int> paces;
        const auto frames = p.Frames([&] { StyleRandomBlocks(p.tb(), p.dst, p.src, c.m, c.n, c.n); }, &paces);
        ASSERT_EQ(frames.size(), size_t(c.n * c.n));
        EXPECT_EQ(paces, std::vector<int>(frames.size(), c.pace));
        std::set<std::pair<int, int>> blocks;
        int idle = 0;
        for (const QImage& now : frames) {
            int left = 40, top = 30, right = -1, bottom = -1, added = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    if (NewAt(now, x, y) && !NewAt(before, x, y)) {
                        ++added;
                        left = std::min(left, x), top = std::min(top, y);
                        right = std::max(right, x), bottom = std::max(bottom, y);
                    }
            before = now;
            if (added == 0) {
                ++idle;
                continue;
            }
            // One whole block on the grid (the last row of blocks may be cut by the bottom edge).
            EXPECT_EQ(left % c.bw, 0);
            EXPECT_EQ(top % c.bh, 0);
            EXPECT_EQ(right - left + 1, c.bw);
            EXPECT_EQ(bottom - top + 1, std::min(c.bh, 30 - top));
            EXPECT_EQ(added, (right - left + 1) * (bottom - top + 1));
            EXPECT_TRUE(blocks.insert({left, top}).second) << "block " << left << "," << top << " twice";
        }
        EXPECT_EQ(idle, c.belowPicture);
        EXPECT_TRUE(ShowsNewWhere(frames.back(), [](int, int) { return true; }));
    }
}

// ---- StyleInterlace ----

TEST(Interlace, OppositeBandsSlideInFromBothEnds)
{
    // 40 x 32. v = 0, 2: vertical bands (4 or 2 wide) where the bottom o rows enter from the top and
    // the top o rows from the bottom, o += 4. v = 1, 3: horizontal bands, i += 2 columns.
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(40, 32);
        std::vector<int> paces;
        const auto frames = p.Frames([&] { StyleInterlace(p.tb(), p.dst, p.src, p.tmp, v); }, &paces);
        const bool vertical = v == 0 || v == 2;
        const int band = v < 2 ? 4 : 2;
        ASSERT_EQ(frames.size(), vertical ? 9u : 21u);
        EXPECT_EQ(paces, std::vector<int>(frames.size(), vertical ? 20 : 200));
        for (size_t k = 0; k < frames.size(); ++k) {
            const int o = vertical ? 4 * int(k) : 2 * int(k);
            EXPECT_TRUE(Shows(frames[k],
                              [&](int x, int y) {
                                  if (vertical) {
                                      if (x % (2 * band) < band)
                                          return y < o ? Marked(x, 32 - o + y, kNew) : Marked(x, y, kOld);
                                      return y >= 32 - o ? Marked(x, y - (32 - o), kNew) : Marked(x, y, kOld);
                                  }
                                  if (y % (2 * band) < band)
                                      return x < o ? Marked(40 - o + x, y, kNew) : Marked(x, y, kOld);
                                  return x >= 40 - o ? Marked(x - (40 - o), y, kNew) : Marked(x, y, kOld);
                              }))
                << "step " << k;
        }
    }
}

// ---- StyleDiagonalScroll ----

TEST(DiagonalScroll, TwoFrontsOfCellsFromOppositeCorners)
{
    // 40 x 30, n = 20: cells of 2, R = 20 / q = 15 rows. Cell (c, r) of front step i.
    for (int v : {0, 1}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p;
        std::vector<int> paces;
        const auto frames = p.Frames([&] { StyleDiagonalScroll(p.tb(), p.dst, p.src, 20, v); }, &paces);
        ASSERT_EQ(frames.size(), 21u);
        EXPECT_EQ(paces, std::vector<int>(21, 100));
        for (int i = 0; i <= 20; ++i)
            EXPECT_TRUE(ShowsNewWhere(frames[size_t(i)],
                                      [&](int x, int y) {
                                          const int c = x / 2, r = y / 2;
                                          if (v == 0)
                                              return c + r <= i || (20 - c) + (15 - r) <= i;  // top-left, bottom-right
                                          return (20 - c) + r <= i || c + (15 - r) <= i;      // top-right, bottom-left
                                      }))
                << "step " << i;
    }
}

// ---- StyleStripCurtain ----

TEST(StripCurtain, EvenStripsAtOnceThenTheOldPictureSlidesOutOfTheOddOnes)
{
    // 40 x 30, a = 10 strips, b = 5 cells: horizontal strips of 3 with cells of 8, vertical strips of 4
    // with cells of 6. The old picture slides out of the odd strips while the new one follows it.
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p;
        p.tmp.Resize(10, 10);
        std::vector<int> paces;
        const auto frames = p.Frames([&] { StyleStripCurtain(p.tb(), p.dst, p.src, p.tmp, 10, 5, v); }, &paces);
        std::vector<int> expectedPaces(7, 200);
        expectedPaces[0] = 70000;
        EXPECT_EQ(paces, expectedPaces);
        ASSERT_EQ(frames.size(), 7u);
        const bool horizontal = v == 0 || v == 2;
        auto odd = [&](int x, int y) { return (horizontal ? y / 3 : x / 4) % 2 == 1; };
        EXPECT_TRUE(ShowsNewWhere(frames[0], [&](int x, int y) { return !odd(x, y); }));
        for (int t = 0; t <= 5; ++t) {
            EXPECT_TRUE(Shows(frames[size_t(t + 1)],
                              [&](int x, int y) {
                                  if (!odd(x, y)) return Marked(x, y, kNew);
                                  switch (v) {
                                  case 0: {  // cells from the right; the old strip moves left
                                      const int edge = 8 * (5 - t);
                                      return x >= edge ? Marked(x, y, kNew) : Marked(x + 40 - edge, y, kOld);
                                  }
                                  case 2: {  // cells from the left; the old strip moves right
                                      const int edge = 8 * t;
                                      return x < edge + 8 ? Marked(x, y, kNew) : Marked(x - edge, y, kOld);
                                  }
                                  case 1: {  // cells from the bottom; the old strip moves up
                                      const int edge = 6 * (5 - t);
                                      return y >= edge ? Marked(x, y, kNew) : Marked(x, y + 30 - edge, kOld);
                                  }
                                  default: {  // cells from the top; the old strip moves down
                                      const int edge = 6 * t;
                                      return y < edge + 6 ? Marked(x, y, kNew) : Marked(x, y - edge, kOld);
                                  }
                                  }
                              }))
                << "step " << t;
        }
        // The scratch surface took the picture's size and holds the old picture.
        ASSERT_EQ(p.tmp.Width(), 40);
        ASSERT_EQ(p.tmp.Height(), 30);
        EXPECT_EQ(CountFrom(p.tmp, kOld), 40 * 30);
    }
}

// ---- StyleDiamond ----

TEST(Diamond, RingsAroundTheCentreWithPacesFallingAsTheyGrow)
{
    // 48 x 36, n = 24: cells of 2, centre cell (12, 9); ring t holds the cells at distance t.
    for (int v : {0, 1}) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(48, 36);
        std::vector<int> paces;
        const auto frames = p.Frames([&] { StyleDiamond(p.tb(), p.dst, p.src, 24, v); }, &paces);
        ASSERT_EQ(frames.size(), 25u);
        for (int k = 0; k <= 24; ++k) {
            const int t = v != 0 ? k : 24 - k;
            // Shrinking starts at radius n with 1 tick and ends at the centre with n + 1.
            EXPECT_EQ(paces[size_t(k)], 24 - t + 1);
            EXPECT_TRUE(ShowsNewWhere(frames[size_t(k)],
                                      [&](int x, int y) {
                                          const int distance = std::abs(x / 2 - 12) + std::abs(y / 2 - 9);
                                          return v != 0 ? distance <= t : distance >= t;
                                      }))
                << "ring " << t;
        }
    }
}

// ---- StyleScrollBlocks ----

TEST(ScrollBlocks, RandomCellsAheadQuarterBlocksThenWholeLinesBehindTheFront)
{
    // 200 x 200 with n = 200: cells of one pixel. Checked at the first pace of every front step, when
    // the previous step has ended: nothing beyond the front, the line 80 behind complete, a whole
    // quarter in each of the lines 63, 65, 67 and 69 behind, and far behind the front only those lines
    // changed since the last cell of the previous step (the quarters within one quarter each).
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE("v = " + std::to_string(v));
        Pictures p(200, 200);
        const bool rows = v == 1 || v == 3;
        const int direction = v <= 1 ? 1 : -1;  // the front's movement
        const int firstFront = v <= 1 ? 0 : 220;
        auto isNew = [&](const QImage& f, int line, int pos) {
            return rows ? NewAt(f, pos, line) : NewAt(f, line, pos);
        };
        int paces = 0, steps = 0;
        QImage lastCell = p.dst.Image().copy();
        p.tb().onPace = [&](int32_t n) {
            EXPECT_EQ(n, 20);
            if (paces % 28 == 27) lastCell = p.dst.Image().copy();
            if (paces++ % 28 != 0) return;
            const QImage& f = p.dst.Image();
            const int front = firstFront + direction * steps++, previous = front - direction;
            ASSERT_TRUE(OnlyInPlace(f)) << "front " << front;
            for (int line = 0; line < 200; ++line) {
                const int behind = direction * (previous - line);  // lines behind the previous front
                const int ahead = direction * (line - front);
                int shown = 0;
                for (int pos = 0; pos < 200; ++pos) shown += isNew(f, line, pos);
                if (ahead > 0) {
                    ASSERT_EQ(shown, 0) << "line " << line << " ahead of front " << front;
                }
                if (behind >= 80) {
                    ASSERT_EQ(shown, 200) << "line " << line << " behind front " << front;
                }
                if (behind >= 60 && behind < 80) {
                    std::set<int> quarters;
                    for (int pos = 0; pos < 200; ++pos)
                        if (isNew(f, line, pos) && !isNew(lastCell, line, pos)) quarters.insert(pos / 50);
                    const bool quarterLine = behind == 63 || behind == 65 || behind == 67 || behind == 69;
                    EXPECT_LE(quarters.size(), quarterLine ? 1u : 0u) << "line " << line << " behind front " << front;
                }
                if (behind == 63 || behind == 65 || behind == 67 || behind == 69) {
                    bool quarter = false;
                    for (int z = 0; z < 4 && !quarter; ++z) {
                        quarter = true;
                        for (int pos = 50 * z; pos < 50 * z + 50; ++pos) quarter = quarter && isNew(f, line, pos);
                    }
                    EXPECT_TRUE(quarter) << "line " << line << " behind front " << front;
                }
            }
        };
        StyleScrollBlocks(p.tb(), p.dst, p.src, 200, v);
        p.tb().onPace = nullptr;
        EXPECT_EQ(paces, 301 * 28);
        EXPECT_EQ(steps, 301);
        EXPECT_EQ(CountFrom(p.dst, kNew), 200 * 200);
    }
}

// ---- StyleSlidingStrips ----

TEST(SlidingStrips, JitteredStripsFollowTheSweepLine)
{
    // 40 x 30, s = 5: strips 5 x 6 (v = 0, 2) or 8 x 5 (v = 1, 3), each within s of its place by
    // jitter (sh - s = 1, sw - s = 3), so a middle part of every strip is certain and nothing lies
    // further ahead than the jitter allows.
    struct Case {
        int v;
        std::vector<int> sweep;                           // g of every step
        int certainLow, certainHigh;                      // offsets from g that every strip covers
        std::function<bool(int along, int g)> untouched;  // positions not reached yet at step g
    };
    const Case cases[] = {
        {0, {-6, -1, 4, 9, 14, 19, 24, 29}, 1, 5, [](int y, int g) { return y >= g + 7; }},
        {2, {30, 25, 20, 15, 10, 5, 0, -5}, 1, 5, [](int y, int g) { return y < g - 1; }},
        {1, {40, 35, 30, 25, 20, 15, 10, 5, 0, -5}, 3, 5, [](int x, int g) { return x < g - 3; }},
        {3, {-8, -3, 2, 7, 12, 17, 22, 27, 32, 37}, 3, 5, [](int x, int g) { return x >= g + 11; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("v = " + std::to_string(c.v));
        Pictures p;
        std::vector<int> paces;
        const auto frames = p.Frames([&] { StyleSlidingStrips(p.tb(), p.dst, p.src, 5, c.v); }, &paces);
        ASSERT_EQ(frames.size(), c.sweep.size());
        const bool downOrUp = c.v == 0 || c.v == 2;
        for (size_t k = 0; k < frames.size(); ++k) {
            const int g = c.sweep[k];
            EXPECT_EQ(paces[k], g < 0 ? 600 : 500);
            EXPECT_TRUE(OnlyInPlace(frames[k]));
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const int along = downOrUp ? y : x;
                    if (along >= g + c.certainLow && along < g + c.certainHigh) {
                        EXPECT_TRUE(NewAt(frames[k], x, y)) << x << "," << y << " at g = " << g;
                    }
                    if (c.untouched(along, g)) {
                        EXPECT_TRUE(OldAt(frames[k], x, y)) << x << "," << y << " at g = " << g;
                    }
                }
        }
    }
}

// Copying only the rows a strip adds shows, step by step, what copying every strip whole shows:
// the same draws of the jitter, from the same clock, against a plain copy of each strip.
TEST(SlidingStrips, StripsCopyingOnlyTheRowsTheyAddShowTheWholeStrips)
{
    for (auto [w, h] : {std::pair{40, 30}, {43, 31}})
        for (int v : {0, 2}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " v = " + std::to_string(v));
            Pictures p(w, h), plain(w, h);
            const auto frames = p.Frames([&] { StyleSlidingStrips(p.tb(), p.dst, p.src, 5, v); });
            TimeBase& tb = plain.tb();
            tb.Reseed();
            const int sh = int(std::lround(h / 5.0));
            std::vector<QImage> expected;
            auto step = [&](int g) {
                for (int x = 0; x <= w; x += 5) {
                    const int j = int(std::nearbyint(tb.Uniform() * (sh - 5)));
                    const int y = int(tb.Uniform() * 2) == 1 ? g + j : g - j;
                    plain.dst.Copy(x, y, 5, sh, plain.src, x, y);
                }
                expected.push_back(plain.dst.Image().copy());
                tb.PaceTicks(g < 0 ? 600 : 500);
            };
            if (v == 0)
                for (int g = -sh; g <= h; g += 5) step(g);
            else
                for (int g = h; g >= -sh; g -= 5) step(g);
            ASSERT_EQ(frames.size(), expected.size());
            for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k], expected[k]) << "step " << k;
        }
}

// ---- StyleGridZoom ----

// Each step's squares hold those of the step before, for odd pitches too (their half-pixel centres
// round to even), so steps left out are covered by the next one drawn.
TEST(GridZoom, GrowingStepsLeftOutAreCoveredByTheNextStepDrawn)
{
    for (int g : {8, 7, 9}) {
        Pictures p(70, 50);
        int held = 0;
        EXPECT_TRUE(test::ShownScreensAreThoseOfEveryStep(
            p.tb(), p.dst, [&] { FillCoordinates(p.dst, 0); }, [&] { StyleGridZoom(p.tb(), p.dst, p.src, g, 1); }, 3,
            &held))
            << "pitch " << g;
        EXPECT_GT(held, 1) << "pitch " << g;
    }
}

TEST(GridZoom, SquaresGrowFromTheCellCentresIn22StepsOfPitch40)
{
    Pictures p(80, 80);
    std::vector<int> paces;
    const auto frames = p.Frames([&] { StyleGridZoom(p.tb(), p.dst, p.src, 40, 1); }, &paces);
    ASSERT_EQ(frames.size(), 22u);
    for (int k = 0; k < 22; ++k) {
        EXPECT_EQ(paces[size_t(k)], 4000 - 160 * k);
        // Squares of side 2k around (20, 20), (60, 20), (20, 60), (60, 60); the last ones, 42 wide,
        // overlap their neighbours and cover everything.
        EXPECT_TRUE(ShowsNewWhere(frames[size_t(k)],
                                  [&](int x, int y) {
                                      auto near = [&](int q) {
                                          return (q >= 20 - k && q < 20 + k) || (q >= 60 - k && q < 60 + k);
                                      };
                                      return near(x) && near(y);
                                  }))
            << "step " << k;
    }
}

TEST(GridZoom, LinesFromTheCellEdgesServeAsColumnsAndRows)
{
    Pictures p(80, 80);
    std::vector<int> paces;
    const auto frames = p.Frames([&] { StyleGridZoom(p.tb(), p.dst, p.src, 40, 0); }, &paces);
    // First pass: lines 0, 40, 80 (outside), then 39 and 79, each with its own pace, then Pace(100).
    const std::vector<std::set<int>> lines = {{0}, {0, 40}, {0, 40}, {0, 40, 39}, {0, 40, 39, 79}, {0, 40, 39, 79}};
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(paces[k], k < 5 ? 50 : 100);
        EXPECT_TRUE(ShowsNewWhere(frames[k], [&](int x, int y) { return lines[k].count(x) || lines[k].count(y); }))
            << "pace " << k;
    }
    EXPECT_TRUE(ShowsNewWhere(frames.back(), [](int, int) { return true; }));
}

// ---- failures ----

TEST(Blocks, ZeroCountsAreRunErrorsAndNothingHangs)
{
    struct Case {
        const char* name;
        std::function<void(Pictures&)> run;
        int error;  // 0: returns normally without drawing
    };
    const Case cases[] = {
        {"random blocks b = 0", [](Pictures& p) { StyleRandomBlocks(p.tb(), p.dst, p.src, 2, 0, 4); },
         err::DivisionByZero},
        {"random blocks c = 0", [](Pictures& p) { StyleRandomBlocks(p.tb(), p.dst, p.src, 2, 4, 0); },
         err::DivisionByZero},
        {"diagonal scroll n = 0", [](Pictures& p) { StyleDiagonalScroll(p.tb(), p.dst, p.src, 0, 0); },
         err::DivisionByZero},
        {"strip curtain a = 0", [](Pictures& p) { StyleStripCurtain(p.tb(), p.dst, p.src, p.tmp, 0, 5, 0); },
         err::DivisionByZero},
        {"strip curtain b = 0", [](Pictures& p) { StyleStripCurtain(p.tb(), p.dst, p.src, p.tmp, 5, 0, 1); },
         err::DivisionByZero},
        {"diamond n = 0", [](Pictures& p) { StyleDiamond(p.tb(), p.dst, p.src, 0, 1); }, err::DivisionByZero},
        {"scroll blocks n = 0", [](Pictures& p) { StyleScrollBlocks(p.tb(), p.dst, p.src, 0, 1); },
         err::DivisionByZero},
        {"sliding strips s = 0", [](Pictures& p) { StyleSlidingStrips(p.tb(), p.dst, p.src, 0, 0); },
         err::DivisionByZero},
        // A negative step runs its loops zero times, as a counted loop would.
        {"sliding strips s = -5", [](Pictures& p) { StyleSlidingStrips(p.tb(), p.dst, p.src, -5, 0); }, 0},
        // A pitch of 0 has no cells; a counted loop with step 0 would never end.
        {"grid zoom g = 0", [](Pictures& p) { StyleGridZoom(p.tb(), p.dst, p.src, 0, 1); }, 0},
        {"grid zoom g = 0, lines", [](Pictures& p) { StyleGridZoom(p.tb(), p.dst, p.src, 0, 0); }, 0},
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
