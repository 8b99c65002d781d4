// A random order of first..last, walked one at a time and drawn again each time it runs out: the
// order of the styles and of the caption effects.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/TimeBase.h"

namespace starsail {

class ShuffledCycle {
public:
    // A new order from its start (RandomOrder: re-seeds first; error 9 when last < first).
    void Shuffle(TimeBase& tb, int32_t first, int32_t last);
    // The value at the current place; std::out_of_range before the first order.
    int32_t Current() const { return order_.at(position_); }
    // Moves on; past the end a new order is drawn and walked from its start.
    void Advance(TimeBase& tb);

private:
    std::vector<int32_t> order_;
    size_t position_ = 0;
    int32_t first_ = 0, last_ = -1;
};

}  // namespace starsail
