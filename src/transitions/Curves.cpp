// PLACEHOLDER: the bodies come with this family.
#include "transitions/Curves.h"

namespace starsail {
void StyleCircle(TimeBase&, Surface&, Surface&, int) {}
void StyleArcRing(TimeBase&, Surface&, Surface&, int) {}
void StyleWaveArcs(TimeBase&, Surface&, Surface&, int) {}
void StyleClock(TimeBase&, Surface&, Surface&) {}
void StyleLaser(TimeBase&, Surface&, Surface&) {}
}  // namespace starsail
