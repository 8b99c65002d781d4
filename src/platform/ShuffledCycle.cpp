/*
 * Walks a drawn order by index and redraws from the remembered range when it runs out.
 */
#include "platform/ShuffledCycle.h"

namespace starsail {

void ShuffledCycle::Shuffle(TimeBase& tb, int32_t first, int32_t last)
{
    // Drawn first, so an error raised here leaves the old order, place and range intact.
    order_ = tb.RandomOrder(first, last);
    position_ = 0;
    first_ = first;
    last_ = last;
}

void ShuffledCycle::Advance(TimeBase& tb)
{
    if (++position_ >= order_.size()) Shuffle(tb, first_, last_);
}

}  // namespace starsail
