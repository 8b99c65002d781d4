// PLACEHOLDER: the bodies come with this family.
#include "transitions/Blends.h"

namespace starsail {
void StyleRoll(TimeBase&, Surface&, Surface&, int, int) {}
void StyleFade(TimeBase&, Surface&, Surface&) {}
void StyleSoftScroll(TimeBase&, Surface&, Surface&, int, int) {}
void StyleScale(TimeBase&, Surface&, Surface&, Surface&, int) {}
void StyleZoomThroughBlack(TimeBase&, Surface&, Surface&, Surface&) {}
void StyleZoomInOut(TimeBase&, Surface&, Surface&, Surface&, int) {}
void StylePagePeel(TimeBase&, Surface&, Surface&, Surface&, Surface&, int) {}
}  // namespace starsail
