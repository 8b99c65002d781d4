#include "platform/Clock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace starsail {

int64_t RealClock::Counts()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RealClock::Pass(int64_t counts)
{
    if (counts > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(counts));
}

void ManualClock::Pass(int64_t counts)
{
    if (counts <= 0) return;
    const bool cut = counts >= limit_ - now_;
    if (cut) counts = limit_ - now_;
    if (counts > 0) {
        if (onAdvance) onAdvance(now_, now_ + counts);
        now_ += counts;
    }
    if (cut && onLimit_) onLimit_();
}

void ManualClock::SetLimit(int64_t limit, std::function<void()> onLimit)
{
    limit_ = limit;
    onLimit_ = std::move(onLimit);
}

}  // namespace starsail
