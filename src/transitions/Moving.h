// Moving surfaces: whole surfaces slide, swap and push, moved in twips in the stacking order.
#pragma once
#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {
void StyleSlideIn(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v);
void StyleDiagonalSlideIn(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v);
void StyleAlternate(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v);
void StylePushPull(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v);
}  // namespace starsail
