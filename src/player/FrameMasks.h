// Frame masks: the two strips of seven corner tiles (PMask 700 x 75, PMask256 896 x 96) drawn at
// start-up from the frame table, the tiles of a canvas of any other size drawn when first used,
// and ApplyFrame, which fades the outer parts of the composed canvas into the background through
// the tile of one frame style, mirrored into all four corners.
#pragma once
#include <cstdint>

#include "player/PlayerSurfaces.h"
#include "show/SaverContext.h"

namespace starsail {

// What the composition works at: the canvas and the strip of mask tiles drawn for it.
struct ReferenceSet {
    enum class Strip { Small, Large, Canvas };  // PMask, PMask256, PMaskCanvas
    Strip strip = Strip::Small;
    int tileW = 100, tileH = 75;
    int A = 55, B = 45;  // bounds of the part of a tile that the frame reads
    int refW = 800, refH = 600;
};

ReferenceSet SmallReferenceSet();  // 800 x 600
ReferenceSet LargeReferenceSet();  // 1024 x 768
// The set for a canvas of W x H: one of the two above for their sizes, else a tile of a quarter of
// the canvas at a quarter of its resolution (rounded up) and the bounds scaled with the canvas.
ReferenceSet CanvasSet(int W, int H);

// The opacity (0..255) that the picture keeps at pixel (x, y) of the tile of style 1..7 drawn for a
// canvas of canvasW x canvasH. The drawing is the 100 x 75 tile of the 800 x 600 canvas scaled with
// the canvas: the ovals and the diamond in each direction, so that they span the canvas; the soft
// edges of styles 1 to 3 by the smaller of the two factors, the same width on all four sides.
int FrameMaskValue(int style, int x, int y, int canvasW, int canvasH);

// Draws both strips onto PMask and PMask256 (sized 700 x 75 and 896 x 96), grey pixels.
void DrawFrameMasks(PlayerSurfaces& surfaces);

// Blends 4 x 4 blocks of P4 onto PicTmp with constant alpha 255 - v for every tile cell whose mask
// value v is below 255, at the four mirrored places. Events run after each column of cells read and
// after each row of cells blended. Draws the strip first if it is not there yet. On a canvas of odd
// half size the left and top quarters take the middle pixels. A style outside 1..7 reads outside
// the strip: error 5.
void ApplyFrame(SaverContext& ctx, PlayerSurfaces& surfaces, int32_t f, const ReferenceSet& ref);

}  // namespace starsail
