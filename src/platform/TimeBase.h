// The time base: ticks of 10 microseconds, WaitTicks and PaceTicks, the stop and moving flags, the
// random generator re-seeded from the clock, and RandomOrder.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "platform/Clock.h"

namespace starsail {

struct Variants {
    int16_t r2 = 0, r3 = 0, r4 = 0;
};

// Which of the drawn variants chooses the variant of a style or an effect.
enum class VariantRule { None, R2, R3, R4 };
int VariantCount(VariantRule rule);                   // 1, 2, 3 or 4
int VariantOf(VariantRule rule, const Variants& r);   // 0 for None
Variants VariantsFor(VariantRule rule, int variant);  // the draw that chooses variant
const char* VariantName(VariantRule rule);            // "r2", "r3", "r4" or "none"

// The pace factor a frame is paced with. Saver and settings files may hold any number (1e38, a
// value that is not one); beyond the settings dialog's 300 % a frame is paced as at 300 %, and a
// factor that is not a number counts as the default 1. Negative factors are left alone: such a
// pace returns at its first measurement.
constexpr double kMaxPaceFactor = 3.0;
double PaceFactor(float timeFactor);

class TimeBase {
public:
    explicit TimeBase(Clock& clock);

    Clock& clock;
    int32_t CountsPerTick;
    bool StopRequested = false;
    bool SurfaceMoving = false;
    // Transition and caption pace factor (percent / 100). Points at the settings' value when bound.
    const float* timeFactor = &ownTimeFactor;
    float ownTimeFactor = 1.0f;

    // One pass of the event loop plus the throttled presentation of the screen.
    std::function<void()> letEventsRun;
    // Sleeps up to the given counts or until an event arrives (input wakes it at once). Without it
    // a real-clock wait sleeps in slices of at most 5 ms.
    std::function<void(int64_t counts)> idle;
    // Shows the screen now, whatever the throttle says (end of a transition).
    std::function<void()> presentNow;
    // Whether the screen may be shown within the given ticks from now. Where a step's drawing is
    // wholly overwritten by the next step's, a step that no one can see need not be drawn: the
    // screen at every presentation stays what step-by-step drawing shows. Unset: every step is seen.
    std::function<bool(int64_t ticks)> presentDueWithin;
    // Set while a skipped step leaves the screen behind its steps; no presentation happens then.
    bool presentHeld = false;
    // For a step of such a transition that paces n ticks next: true when it must be drawn (it may
    // be seen, or last says it is the last step), false when its drawing can be left out.
    bool StepSeen(int32_t n, bool last = false);
    // Probe called at the start of every pace with its argument: tests capture the screen here.
    std::function<void(int32_t)> onPace;
    // Sum of the pace arguments (at factor 1) and number of paces since the last reset.
    int64_t paceTicksTotal = 0;
    int64_t paceCount = 0;

    void LetEventsRun();
    void PresentNow();
    // Returns once more than n ticks have passed, or at once when StopRequested is set.
    void WaitTicks(int32_t n);
    // As WaitTicks with TimeFactor x n ticks: the pace of one frame of a transition or effect.
    // Within a timeline a pace instead ends when its step is due: see PaceTimeline.
    void PaceTicks(int32_t n);

    int64_t NowTicks();       // ticks since an arbitrary origin
    void Reseed();            // from the clock
    double Uniform();         // u in [0, 1)
    Variants DrawVariants();  // re-seed, then r2, r3, r4 in that order
    // Each of a..b once in random order (index 0..b-a); re-seeds first. Error 9 when b < a.
    std::vector<int32_t> RandomOrder(int32_t a, int32_t b);

private:
    friend class PaceTimeline;
    void Wait(double limitTicks);
    bool OnTimeline() const { return timelineOpen_ && !clock.IsManual() && CountsPerTick > 0; }
    // Ticks after the current step's due time at which the step after a pace of n is due.
    double TimelineStep(int32_t n) const
    {
        return std::max(0.0, std::floor(PaceFactor(*timeFactor) * double(n))) + 0.5;
    }
    double TicksSinceTimelineStart() const { return double(clock.Counts() - timelineStart_) / double(CountsPerTick); }
    int64_t timelineStart_ = 0;  // counts
    double timelineDue_ = 0;     // ticks from the start at which the current step is due
    bool timelineOpen_ = false;
    std::mt19937_64 rng_;
    uint64_t reseeds_ = 0;
};

// The paces of one transition on one timeline. Each step is due when the paces before it have
// passed from the start, each as the least a wait of its own would take (its ticks, whole, and the
// half tick of the wait's rounding); a pace ends when its step is due rather than its ticks after
// the step's drawing. The drawing and the presentation of a frame then take place within its pace,
// and a step that comes late (a slow presentation) shortens the paces after it until the steps are
// on time again, so every frame shows the step due at its time. Time stands still on the manual
// clock while drawing, so there every pace is what it is without a timeline.
class PaceTimeline {
public:
    explicit PaceTimeline(TimeBase& tb);
    ~PaceTimeline();
    PaceTimeline(const PaceTimeline&) = delete;
    PaceTimeline& operator=(const PaceTimeline&) = delete;

private:
    TimeBase& tb_;
    bool outer_;  // the timeline was already open: a nested one leaves it as it is
};

}  // namespace starsail
