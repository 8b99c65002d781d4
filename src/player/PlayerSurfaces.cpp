#include "player/PlayerSurfaces.h"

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

}  // namespace starsail
