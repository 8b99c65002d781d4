// Line, strip and blind reveals: the new picture is uncovered in place, in lines, strips or slats.
#pragma once
#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {
void StyleRandomStrips(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleScrollStrips(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleScrollFromCentre(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleRectRings(TimeBase& tb, Surface& dst, Surface& src, int v);
void StyleBlinds(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleInterlacedBlinds(TimeBase& tb, Surface& dst, Surface& src, int a, int b, int v);
void StyleScan(TimeBase& tb, Surface& dst, Surface& src, int v);
void StyleRollerBlind(TimeBase& tb, Surface& dst, Surface& src, int v);
void StyleRollerFrame(TimeBase& tb, Surface& dst, Surface& src, int v);
}  // namespace starsail
