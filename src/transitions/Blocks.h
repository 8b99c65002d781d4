// Block and pattern reveals: the new picture is uncovered in place in patterns of cells. v is the
// variant (0..3) throughout, n a count of steps or cells.
#pragma once
#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {
// paceMode 1 paces one tick per block, any other 20; columns x rows blocks.
void StyleRandomBlocks(TimeBase& tb, Surface& dst, Surface& src, int paceMode, int columns, int rows);
void StyleInterlace(TimeBase& tb, Surface& dst, Surface& src, Surface& ignored, int v);
void StyleDiagonalScroll(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
// strips across the picture, each moved in cells steps.
void StyleStripCurtain(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp, int strips, int cells, int v);
void StyleDiamond(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleScrollBlocks(TimeBase& tb, Surface& dst, Surface& src, int n, int v);
void StyleSlidingStrips(TimeBase& tb, Surface& dst, Surface& src, int s, int v);
void StyleGridZoom(TimeBase& tb, Surface& dst, Surface& src, int g, int v);
}  // namespace starsail
