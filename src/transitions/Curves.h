// Curve sweeps: small squares placed along circles, arcs, waves, a clock hand and laser rays.
#pragma once
#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {
void StyleCircle(TimeBase& tb, Surface& dst, Surface& src, int v);
void StyleArcRing(TimeBase& tb, Surface& dst, Surface& src, int v);
void StyleWaveArcs(TimeBase& tb, Surface& dst, Surface& src, int v);
void StyleClock(TimeBase& tb, Surface& dst, Surface& src);
void StyleLaser(TimeBase& tb, Surface& dst, Surface& src);
}  // namespace starsail
