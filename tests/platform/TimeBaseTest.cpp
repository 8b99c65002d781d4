// The time base on the manual clock (and a running one for the timeline): exact tick counts, the stop
// flag, the pace factor and shuffles.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/RunError.h"
#include "platform/ShuffledCycle.h"
#include "platform/TimeBase.h"

namespace starsail {
namespace {

struct Fixture {
    ManualClock clock;
    TimeBase tb{clock};
    int64_t Elapsed(const std::function<void()>& f)
    {
        int64_t t0 = tb.NowTicks();
        f();
        return tb.NowTicks() - t0;
    }
};

TEST(TimeBase, WaitsReturnOnceMoreThanTheirTicksHavePassed)
{
    struct Case {
        float factor;
        int32_t n;
        bool pace;
        int64_t ticks;
    };
    const Case cases[] = {
        {1.0f, 100, false, 101},
        {1.0f, 0, false, 1},
        {1.0f, -5, false, 0},
        {2.0f, 100, true, 201},
        {1.0f, 0, true, 1},
        {1.0f, -1, true, 0},
        {0.5f, 3, true, 2},
        {1.0f, 490000, false, 490001},
        {2.0f, 100, false, 101},  // WaitTicks ignores the factor
        // Factors no dialog gives, from saver and settings files: paced as at 300 %, or as at 100 %
        // for one that is not a number; a negative one returns at the first measurement.
        {1e36f, 100, true, 301},
        {INFINITY, 100, true, 301},
        {NAN, 100, true, 101},
        {-1e36f, 100, true, 0},
        {3.0f, 100, true, 301},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.tb.ownTimeFactor = c.factor;
        int64_t e = f.Elapsed([&] { c.pace ? f.tb.PaceTicks(c.n) : f.tb.WaitTicks(c.n); });
        EXPECT_EQ(e, c.ticks) << "factor " << c.factor << " n " << c.n << " pace " << c.pace;
    }
}

TEST(TimeBase, StopRequestedEndsWaitsAtOnceAndEventsRunEveryPass)
{
    Fixture f;
    int passes = 0;
    f.tb.letEventsRun = [&] {
        if (++passes == 1) f.tb.StopRequested = true;
    };
    EXPECT_EQ(f.Elapsed([&] { f.tb.WaitTicks(100000); }), 0);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(f.Elapsed([&] { f.tb.PaceTicks(100000); }), 0);
}

TEST(TimeBase, PaceProbeAndSumsSeeEveryPace)
{
    Fixture f;
    std::vector<int32_t> seen;
    f.tb.onPace = [&](int32_t n) { seen.push_back(n); };
    f.tb.PaceTicks(300);
    f.tb.PaceTicks(20);
    EXPECT_EQ(seen, (std::vector<int32_t>{300, 20}));
    EXPECT_EQ(f.tb.paceTicksTotal, 320);
    EXPECT_EQ(f.tb.paceCount, 2);
}

// A clock that runs on its own, a tenth of a tick per reading, and on which drawing takes the time
// a test gives it.
class RunningClock final : public Clock {
public:
    int64_t Counts() override { return now_ += 1000; }
    int64_t Frequency() const override { return 1000000000; }
    bool IsManual() const override { return false; }
    void Pass(int64_t counts) override { now_ += counts; }
    void Draw(int64_t ticks) { now_ += ticks * 10000; }

private:
    int64_t now_ = 0;
};

// Within a timeline each step starts when its paces say, whatever its drawing costs: a step that
// comes late shortens the paces after it until the steps are on time again. Without one, the drawing
// adds to every pace.
TEST(PaceTimeline, StepsStartWhenTheirPacesSayWhateverTheDrawingCosts)
{
    struct Case {
        const char* what;
        std::vector<int64_t> drawing;  // ticks per step, 100-tick paces
    };
    const Case cases[] = {
        {"drawing within every pace", {30, 30, 30, 30, 30, 30}},
        {"one slow step, then cheap ones", {450, 10, 10, 10, 10, 10, 10, 10}},
        {"every step slower than its pace", {150, 150, 150, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningClock clock;
        TimeBase tb(clock);
        std::vector<double> starts;  // of each step, ticks from the start
        const int64_t origin = clock.Counts();
        {
            PaceTimeline timeline(tb);
            for (int64_t d : c.drawing) {
                starts.push_back(double(clock.Counts() - origin) / 10000.0);
                clock.Draw(d);
                tb.PaceTicks(100);
            }
        }
        double due = 0, drawnBy = 0;
        for (size_t k = 0; k < c.drawing.size(); ++k) {
            // Due once the paces before it have passed (100.5 ticks each), or at once when the
            // drawing before it took longer.
            const double expected = std::max(due, drawnBy);
            EXPECT_GE(starts[k], expected - 1.0) << "step " << k;
            EXPECT_LE(starts[k], expected + 1.0) << "step " << k;
            drawnBy = starts[k] + double(c.drawing[k]);
            due += 100.5;
        }
        EXPECT_EQ(tb.paceTicksTotal, 100 * int64_t(c.drawing.size()));
        // Closed, a pace again lasts its ticks after the drawing.
        const double before = double(clock.Counts());
        tb.PaceTicks(100);
        EXPECT_GE((double(clock.Counts()) - before) / 10000.0, 100.5);
    }
}

// On a timeline a step's pace ends when the step is due, so the question whether a presentation
// falls due before then looks that far ahead: at once for a late step.
TEST(PaceTimeline, AStepIsSeenByThePresentationsBeforeItIsDue)
{
    RunningClock clock;
    TimeBase tb(clock);
    std::vector<int64_t> asked;
    tb.presentDueWithin = [&](int64_t ticks) {
        asked.push_back(ticks);
        return false;
    };
    PaceTimeline timeline(tb);
    EXPECT_FALSE(tb.StepSeen(100));  // on time: its pace ends about 100.5 ticks from now
    tb.PaceTicks(100);
    clock.Draw(450);  // this step comes 450 ticks late
    EXPECT_FALSE(tb.StepSeen(100));
    tb.PaceTicks(100);
    EXPECT_TRUE(tb.presentHeld);
    EXPECT_TRUE(tb.StepSeen(100, true));
    EXPECT_FALSE(tb.presentHeld);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_GE(asked[0], 100 + 2);
    EXPECT_LE(asked[0], 102 + 2);
    EXPECT_EQ(asked[1], 0 + 2);
}

TEST(PaceTimeline, LeavesThePacesOfTheManualClockAsTheyAre)
{
    Fixture f;
    PaceTimeline timeline(f.tb);
    {
        PaceTimeline nested(f.tb);  // an inner one changes nothing
        EXPECT_EQ(f.Elapsed([&] { f.tb.PaceTicks(100); }), 101);
    }
    EXPECT_EQ(f.Elapsed([&] { f.tb.PaceTicks(0); }), 1);
    EXPECT_EQ(f.Elapsed([&] { f.tb.PaceTicks(-4); }), 0);
}

TEST(TimeBase, RandomOrderHoldsEachNumberOnce)
{
    Fixture f;
    EXPECT_EQ(f.tb.RandomOrder(0, 0), (std::vector<int32_t>{0}));
    auto order = f.tb.RandomOrder(5, 36);
    ASSERT_EQ(order.size(), 32u);
    std::set<int32_t> values(order.begin(), order.end());
    EXPECT_EQ(values.size(), 32u);
    EXPECT_EQ(*values.begin(), 5);
    EXPECT_EQ(*values.rbegin(), 36);
    // Two shuffles at the same clock reading still differ (re-seeded with a counter).
    auto a = f.tb.RandomOrder(0, 31), b = f.tb.RandomOrder(0, 31);
    EXPECT_NE(a, b);
    try {
        f.tb.RandomOrder(0, -1);
        FAIL() << "an empty order must fail";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), err::SubscriptOutOfRange);
    }
}

// Each pass walks every value once; running out draws a new order (the passes differ).
TEST(ShuffledCycle, EveryPassHoldsEachValueOnceAndRunningOutDrawsAgain)
{
    Fixture f;
    ShuffledCycle cycle;
    EXPECT_THROW(cycle.Current(), std::out_of_range);
    cycle.Shuffle(f.tb, 3, 10);
    std::vector<std::vector<int32_t>> passes(4);
    for (auto& pass : passes) {
        for (int k = 0; k < 8; ++k) {
            pass.push_back(cycle.Current());
            cycle.Advance(f.tb);
        }
        std::vector<int32_t> sorted = pass;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10}));
    }
    EXPECT_TRUE(passes[0] != passes[1] || passes[1] != passes[2] || passes[2] != passes[3]);
    try {
        cycle.Shuffle(f.tb, 0, -1);
        FAIL() << "an empty order must fail";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), err::SubscriptOutOfRange);
    }
}

// The rule names the one drawn number that picks the variant; the others are ignored.
TEST(VariantRule, PicksItsOwnNumber)
{
    const Variants r{1, 2, 3};
    const struct {
        VariantRule rule;
        int count, picked;
        const char* name;
    } cases[] = {{VariantRule::None, 1, 0, "none"},
                 {VariantRule::R2, 2, 1, "r2"},
                 {VariantRule::R3, 3, 2, "r3"},
                 {VariantRule::R4, 4, 3, "r4"}};
    for (const auto& c : cases) {
        EXPECT_EQ(VariantCount(c.rule), c.count) << c.name;
        EXPECT_EQ(VariantOf(c.rule, r), c.picked) << c.name;
        EXPECT_STREQ(VariantName(c.rule), c.name);
        for (int v = 0; v < c.count; ++v) EXPECT_EQ(VariantOf(c.rule, VariantsFor(c.rule, v)), v) << c.name;
    }
    const Variants only = VariantsFor(VariantRule::R3, 2);
    EXPECT_EQ(only.r2, 0);
    EXPECT_EQ(only.r4, 0);
}

TEST(TimeBase, VariantsStayInRangeAndCoverAllValues)
{
    Fixture f;
    std::set<int> r2, r3, r4;
    for (int i = 0; i < 400; ++i) {
        f.clock.Pass(12345);
        Variants v = f.tb.DrawVariants();
        r2.insert(v.r2);
        r3.insert(v.r3);
        r4.insert(v.r4);
    }
    EXPECT_EQ(r2, (std::set<int>{0, 1}));
    EXPECT_EQ(r3, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(r4, (std::set<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace starsail
