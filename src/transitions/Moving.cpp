// PLACEHOLDER: the bodies come with this family.
#include "transitions/Moving.h"

namespace starsail {
void StyleSlideIn(TimeBase&, Surface&, Surface&, Surface&, int) {}
void StyleDiagonalSlideIn(TimeBase&, Surface&, Surface&, Surface&, int) {}
void StyleAlternate(TimeBase&, Surface&, Surface&, Surface&, int) {}
void StylePushPull(TimeBase&, Surface&, Surface&, Surface&, int) {}
}  // namespace starsail
