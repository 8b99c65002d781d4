// The surfaces of the player window, in the stacking order of its stage. Each has more than one
// role, under other names where it is used:
// - PicDst: what is on screen; the transitions' dst, the captions' V.
// - PicSource: the next picture, composed at screen size; the transitions' src, the captions' C
//   (the clean copy that a caption is drawn over again).
// - PicTmp: the composition's canvas while a picture is composed; afterwards the transitions' tmp
//   and the captions' S scratch.
// - P4: the composition's background at canvas size, handed on to the transitions as p4.
#pragma once
#include "surfaces/Stage.h"
#include "surfaces/Surface.h"

namespace starsail {

struct PlayerSurfaces {
    PlayerSurfaces();
    Stage stage;                     // the form's client area: what the screen shows
    Surface PicDst{"PicDst"};        // the visible picture, whole screen
    Surface PicSource{"PicSource"};  // the incoming picture, screen size
    Surface PicTmp{"PicTmp"};        // canvas of the composition, then scratch; hidden
    Surface P4{"P4", 800, 600};      // background of the composition; hidden
    Surface PMask{"PMask"};          // 700 x 75 strip of frame mask tiles, hidden
    Surface PMask256{"PMask256"};    // 896 x 96 strip, hidden
    // The strip for a canvas of any other size, each tile drawn when first used.
    Surface PMaskCanvas{"PMaskCanvas"};
    int maskCanvasW = 0, maskCanvasH = 0;
    unsigned maskTilesDrawn = 0;  // bit k - 1: tile k
};

// Screen-sized pixel memory goes back to the system as soon as it is freed: the allocator would
// otherwise keep up to two 4K screens of freed memory for reuse, on top of what the show holds.
void ReturnFreedPixelsAtOnce();

}  // namespace starsail
