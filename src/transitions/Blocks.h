// Block and pattern reveals: the new picture is uncovered in place in patterns of cells.
#pragma once
#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {
void StyleRandomBlocks(TimeBase& tb, Surface& dst, Surface& src, int m, int b, int c);
void StyleInterlace(TimeBase& tb, Surface& dst, Surface& src, Surface& ignored, int v);
void StyleDiagonalScroll(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleStripCurtain(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int a, int b, int v);
void StyleDiamond(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleScrollBlocks(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleSlidingStrips(TimeBase& tb, Surface& dst, Surface& src, int s, int v);
void StyleGridZoom(TimeBase& tb, Surface& dst, Surface& src, int g, int v);
}  // namespace starsail
