// PLACEHOLDER: the bodies come with this family.
#include "transitions/Blocks.h"

namespace starsail {
void StyleRandomBlocks(TimeBase&, Surface&, Surface&, int, int, int) {}
void StyleInterlace(TimeBase&, Surface&, Surface&, Surface&, int) {}
void StyleDiagonalScroll(TimeBase&, Surface&, Surface&, int, int) {}
void StyleStripCurtain(TimeBase&, Surface&, Surface&, Surface&, int, int, int) {}
void StyleDiamond(TimeBase&, Surface&, Surface&, int, int) {}
void StyleScrollBlocks(TimeBase&, Surface&, Surface&, int, int) {}
void StyleSlidingStrips(TimeBase&, Surface&, Surface&, int, int) {}
void StyleGridZoom(TimeBase&, Surface&, Surface&, int, int) {}
}  // namespace starsail
