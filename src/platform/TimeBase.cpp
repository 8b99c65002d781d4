#include "platform/TimeBase.h"

#include <algorithm>
#include <cmath>

#include "platform/RunError.h"

namespace starsail {

TimeBase::TimeBase(Clock& c) : clock(c), CountsPerTick(int32_t(c.Frequency() / 100000)) { rng_.seed(1); }

void TimeBase::LetEventsRun()
{
    if (letEventsRun) letEventsRun();
}

bool TimeBase::StepSeen(int32_t n, bool last)
{
    // A step whose pace could end late sees the next presentation: a tick and a display frame's
    // margin (the pump's own frame rule decides the rest). On a timeline the pace ends when the
    // step is due, at once for a step that comes late.
    double ticks = std::ceil(double(*timeFactor) * std::max(n, 0));
    if (OnTimeline()) ticks = std::max(0.0, std::ceil(timelineDue_ + TimelineStep(n) - TicksSinceTimelineStart()));
    const bool seen = last || StopRequested || !presentDueWithin || presentDueWithin(int64_t(ticks) + 2);
    presentHeld = !seen;
    return seen;
}

void TimeBase::PresentNow()
{
    if (presentNow) presentNow();
}

int64_t TimeBase::NowTicks() { return CountsPerTick > 0 ? clock.Counts() / CountsPerTick : 0; }

// Returns once the elapsed ticks (rounded) exceed limit. A long wait blocks in the event loop
// until input, a stop signal or its deadline, so a held picture keeps no core busy; only the last
// 2 ms are spun.
void TimeBase::Wait(double limit)
{
    const int64_t start = clock.Counts();
    const double cpt = CountsPerTick;
    for (;;) {
        LetEventsRun();
        if (StopRequested) return;
        if (CountsPerTick <= 0) {
            LetEventsRun();
            return;
        }
        const int64_t now = clock.Counts();
        const double elapsed = std::nearbyint(double(now - start) / cpt);
        if (elapsed > limit) return;
        // The smallest whole tick count that ends the wait.
        const double target = std::floor(limit) + 1.0;
        const int64_t remaining = int64_t((target - elapsed) * cpt);
        if (clock.IsManual()) {
            clock.Pass(int64_t(target * cpt) - (now - start));
        } else if (remaining > 200 * cpt) {
            const int64_t sleep = remaining - int64_t(100 * cpt);
            if (idle) idle(sleep);
            else clock.Pass(std::min<int64_t>(sleep, int64_t(500 * cpt)));
        }
    }
}

void TimeBase::WaitTicks(int32_t n) { Wait(double(n)); }

double PaceFactor(float timeFactor)
{
    if (std::isnan(timeFactor)) return 1.0;
    return std::min(double(timeFactor), kMaxPaceFactor);
}

void TimeBase::PaceTicks(int32_t n)
{
    if (onPace) onPace(n);
    paceTicksTotal += n;
    ++paceCount;
    if (OnTimeline()) {
        timelineDue_ += TimelineStep(n);
        Wait(timelineDue_ - TicksSinceTimelineStart());
        return;
    }
    Wait(PaceFactor(*timeFactor) * double(n));
}

PaceTimeline::PaceTimeline(TimeBase& tb) : tb_(tb), outer_(tb.timelineOpen_)
{
    if (outer_) return;
    tb_.timelineOpen_ = true;
    tb_.timelineStart_ = tb_.clock.Counts();
    tb_.timelineDue_ = 0;
}

PaceTimeline::~PaceTimeline()
{
    if (!outer_) tb_.timelineOpen_ = false;
}

void TimeBase::Reseed()
{
    // Two re-seeds at the same clock reading still give different sequences.
    ++reseeds_;
    rng_.seed(uint64_t(clock.Counts()) ^ (reseeds_ * 0x9E3779B97F4A7C15ull));
}

double TimeBase::Uniform() { return double(rng_() >> 11) * (1.0 / 9007199254740992.0); }

int VariantCount(VariantRule rule)
{
    switch (rule) {
    case VariantRule::R2: return 2;
    case VariantRule::R3: return 3;
    case VariantRule::R4: return 4;
    case VariantRule::None: break;
    }
    return 1;
}

int VariantOf(VariantRule rule, const Variants& r)
{
    switch (rule) {
    case VariantRule::R2: return r.r2;
    case VariantRule::R3: return r.r3;
    case VariantRule::R4: return r.r4;
    case VariantRule::None: break;
    }
    return 0;
}

Variants VariantsFor(VariantRule rule, int variant)
{
    Variants r;
    switch (rule) {
    case VariantRule::R2: r.r2 = int16_t(variant); break;
    case VariantRule::R3: r.r3 = int16_t(variant); break;
    case VariantRule::R4: r.r4 = int16_t(variant); break;
    case VariantRule::None: break;
    }
    return r;
}

const char* VariantName(VariantRule rule)
{
    switch (rule) {
    case VariantRule::R2: return "r2";
    case VariantRule::R3: return "r3";
    case VariantRule::R4: return "r4";
    case VariantRule::None: break;
    }
    return "none";
}

Variants TimeBase::DrawVariants()
{
    Reseed();
    Variants v;
    v.r2 = int16_t(std::floor(Uniform() * 2));
    v.r3 = int16_t(std::floor(Uniform() * 3));
    v.r4 = int16_t(std::floor(Uniform() * 4));
    return v;
}

std::vector<int32_t> TimeBase::RandomOrder(int32_t a, int32_t b)
{
    if (b < a) RaiseError(err::SubscriptOutOfRange);
    if (int64_t(b) - a > 50'000'000) RaiseError(err::OutOfMemory);
    std::vector<int32_t> r(size_t(int64_t(b) - a + 1));
    for (size_t i = 0; i < r.size(); ++i) r[i] = int32_t(a + int64_t(i));
    Reseed();
    for (int64_t i = int64_t(r.size()) - 1; i >= 0; --i) {
        int64_t c = int64_t(std::floor(Uniform() * double(i + 1)));
        std::swap(r[size_t(c)], r[size_t(i)]);
    }
    return r;
}

}  // namespace starsail
