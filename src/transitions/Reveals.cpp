// PLACEHOLDER: the bodies come with this family.
#include "transitions/Reveals.h"

namespace starsail {
void StyleRandomStrips(TimeBase&, Surface&, Surface&, int, int) {}
void StyleScrollStrips(TimeBase&, Surface&, Surface&, int, int) {}
void StyleScrollFromCentre(TimeBase&, Surface&, Surface&, int, int) {}
void StyleRectRings(TimeBase&, Surface&, Surface&, int) {}
void StyleBlinds(TimeBase&, Surface&, Surface&, int, int) {}
void StyleInterlacedBlinds(TimeBase&, Surface&, Surface&, int, int, int) {}
void StyleScan(TimeBase&, Surface&, Surface&, int) {}
void StyleRollerBlind(TimeBase&, Surface&, Surface&, int) {}
void StyleRollerFrame(TimeBase&, Surface&, Surface&, int) {}
}  // namespace starsail
