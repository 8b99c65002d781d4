// Frame masks: the two strips of seven corner tiles (PMask 700 x 75, PMask256 896 x 96) drawn at
// start-up from the frame table, and ApplyFrame, which fades the outer parts of the composed
// canvas into the background through the tile of one frame style, mirrored into all four corners.
#pragma once
#include <cstdint>

#include "player/PlayerSurfaces.h"
#include "show/SaverContext.h"

namespace starsail {

// What the composition works at: chosen from the screen width (at most 800 pixels: the small set).
struct ReferenceSet {
    bool large = false;      // PMask256 and 1024 x 768
    int tileW = 100, tileH = 75;
    int A = 55, B = 45;      // bounds of the part of a tile that the frame reads
    int refW = 800, refH = 600;
};

ReferenceSet SmallReferenceSet();
ReferenceSet LargeReferenceSet();

// The opacity (0..255) that the picture keeps at pixel (x, y) of the tile of style 1..7, for a tile
// of tileW x tileH (100 x 75 or 128 x 96, the larger one the same drawing scaled by 1.28).
int FrameMaskValue(int style, int x, int y, int tileW, int tileH);

// Draws both strips onto PMask and PMask256 (sized 700 x 75 and 896 x 96), grey pixels.
void DrawFrameMasks(PlayerSurfaces& surfaces);

// Blends 4 x 4 blocks of P4 onto PicTmp with constant alpha 255 - v for every tile cell whose mask
// value v is below 255, at the four mirrored places. Events run after each column of cells read and
// after each row of cells blended. Draws the strips first if they are not there yet. A style outside
// 1..7 reads outside the strip: error 5.
void ApplyFrame(SaverContext& ctx, PlayerSurfaces& surfaces, int32_t f, const ReferenceSet& ref);

}  // namespace starsail
