#include "player/PlayerSurfaces.h"

#include <malloc.h>

namespace starsail {

PlayerSurfaces::PlayerSurfaces()
{
    // Bottom to top as the form lays them out; PicDst covers the window from (0, 0).
    for (Surface* s : {&P4, &PMask, &PMask256, &PicTmp, &PicSource, &PicDst}) stage.Add(*s);
    P4.SetVisible(false);
    PMask.SetVisible(false);
    PMask256.SetVisible(false);
    PicDst.SetForeColor(0xFFFFFF);
}

void ReturnFreedPixelsAtOnce()
{
    // A fixed threshold also stops the allocator from raising it after each freed screen.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace starsail
