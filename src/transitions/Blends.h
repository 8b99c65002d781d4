// Blends, stretches and zooms: transitions that transform pixels instead of only copying them.
#pragma once
#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {
void StyleRoll(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleFade(TimeBase& tb, Surface& dst, Surface& src);
void StyleSoftScroll(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleScale(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int v);
void StyleZoomThroughBlack(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp);
void StyleZoomInOut(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int n);
void StylePagePeel(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, Surface& p4, int v);
}  // namespace starsail
