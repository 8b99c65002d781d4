#include "transitions/Grid.h"

namespace starsail {

namespace {
// The open scope's grid; 0 x 0 while none is open. Transitions run on the user-interface thread.
thread_local int tGridW = 0, tGridH = 0;
}  // namespace

Grid GridOf(const Surface& dst)
{
    Grid g;
    g.pixelW = dst.Width();
    g.pixelH = dst.Height();
    g.scaled = tGridW > 0 && tGridH > 0 && (tGridW != g.pixelW || tGridH != g.pixelH);
    g.W = g.scaled ? tGridW : g.pixelW;
    g.H = g.scaled ? tGridH : g.pixelH;
    return g;
}

GridScope::GridScope(int gridW, int gridH) : savedW_(tGridW), savedH_(tGridH)
{
    tGridW = gridW;
    tGridH = gridH;
}

GridScope::~GridScope()
{
    tGridW = savedW_;
    tGridH = savedH_;
}

}  // namespace starsail
