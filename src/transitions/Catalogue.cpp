/*
 * Turns a style code and a call's settings into a routine with its integer arguments, runs it, and
 * closes the show with the finished picture. Each table row pairs its routines with a lambda that
 * works out the argument list from the canvas size, the variant settings and the preview flag. The
 * table is indexed by position, so a row must stand at the place its code names. The text form and
 * the run both pass the call through the same grid substitution and the same lambda, so the
 * arguments described are the ones used.
 */
#include "transitions/Catalogue.h"

#include <optional>

#include "platform/Convert.h"
#include "transitions/Blends.h"
#include "transitions/Blocks.h"
#include "transitions/Curves.h"
#include "transitions/Grid.h"
#include "transitions/Moving.h"
#include "transitions/Reveals.h"

namespace starsail {

namespace {
// Callers divide by a floating-point number so the fraction reaches the rounding: a W of 1024 over
// 20.0 is 51.2 and gives 51.
int N(double x) { return Nearest(x); }
// Packs the values in the order the routine takes them after its surfaces. It counts up from the
// count a fresh StyleArgs starts with, and the list must fit in values. routine is an index into
// the row's own routines, which matters only for a row that binds more than one, such as 30.
StyleArgs A(std::initializer_list<int> values, int routine = 0)
{
    StyleArgs a;
    a.routine = routine;
    for (int v : values) a.values[size_t(a.count++)] = v;
    return a;
}

// The name text is made from the same token as the function, so the two cannot drift apart.
#define ROUTINE(f) BindStyle<f>(#f)
// The arguments of a row from the call: W, H, r2, r3, r4 and pv (the preview) in scope.
#define ARGS(expr)                                                                          \
    [](const StyleCall& c) -> StyleArgs {                                                   \
        [[maybe_unused]] const int W = c.W, H = c.H, r2 = c.r.r2, r3 = c.r.r3, r4 = c.r.r4; \
        [[maybe_unused]] const bool pv = c.preview;                                         \
        return expr;                                                                        \
    }

using V = VariantRule;
// clang-format off
const std::array<StyleRow, kStyleCount> kRows = {{
    {0, "随机方块切换(2)", V::R2, {ROUTINE(StyleRandomBlocks)},
     ARGS(r2 == 0 ? A({2, pv ? N(W / 4.0) : N(W / 8.0), pv ? N(W / 4.0) : N(W / 8.0)})
                  : A({1, pv ? W : N(W / 2.0), pv ? W : N(W / 2.0)}))},
    {1, "随机长方条切换(3)", V::R3, {ROUTINE(StyleRandomStrips)}, ARGS(A({pv ? W : N(W / 2.0), r3}))},
    {2, "交错切换(4)", V::R4, {ROUTINE(StyleInterlace)}, ARGS(A({r4}))},
    {3, "卷轴切换一(4)", V::R4, {ROUTINE(StyleScrollStrips)}, ARGS(A({pv ? W : N(W / 4.0), r4}))},
    {4, "卷轴切换二(2)", V::R2, {ROUTINE(StyleScrollFromCentre)},
     ARGS(r2 == 0 ? A({pv ? W : N(W / 2.0), 0}) : A({pv ? H : N(H / 2.0), 1}))},
    {5, "卷轴切换三(2)", V::R2, {ROUTINE(StyleRectRings)}, ARGS(A({r2}))},
    {6, "斜向卷轴切换(2)", V::R4, {ROUTINE(StyleDiagonalScroll)}, ARGS(A({N(W / 2.0), r4}))},
    {7, "百叶窗切换(2)", V::R3, {ROUTINE(StyleBlinds)}, ARGS(A({pv ? 8 : 15, r3}))},
    {8, "交错百叶窗切换(2)", V::R2, {ROUTINE(StyleInterlacedBlinds)},
     ARGS(A({pv ? W : N(W / 2.0), pv ? W : N(W / 4.0), r2}))},
    {9, "长方条拉幕切换(4)", V::R4, {ROUTINE(StyleStripCurtain)},
     ARGS(!pv ? A({N(W / 4.0), N(W / 8.0), r4}) : A({W, (r4 == 1 || r4 == 3) ? H : W, r4}))},
    {10, "圆切换(2)", V::R2, {ROUTINE(StyleCircle)}, ARGS(A({r2}))},
    {11, "弧形切换一(2)", V::R2, {ROUTINE(StyleArcRing)}, ARGS(A({r2}))},
    {12, "弧形切换二(2)", V::R2, {ROUTINE(StyleWaveArcs)}, ARGS(A({r2}))},
    {13, "时钟切换", V::None, {ROUTINE(StyleClock)}, ARGS(A({}))},
    {14, "扫描切换(2)", V::R2, {ROUTINE(StyleScan)}, ARGS(A({r2}))},
    {15, "激光照射切换", V::None, {ROUTINE(StyleLaser)}, ARGS(A({}))},
    {16, "滚动切换(4)", V::R4, {ROUTINE(StyleRoll)}, ARGS(A({pv ? ((r4 == 0 || r4 == 2) ? W : H) : N(W / 2.0), r4}))},
    {17, "菱形切换(2)", V::R2, {ROUTINE(StyleDiamond)}, ARGS(A({pv ? W : N(W / 2.0), r2}))},
    {18, "卷帘切换一(4)", V::R4, {ROUTINE(StyleRollerBlind)}, ARGS(A({r4}))},
    {19, "卷帘切换二(2)", V::R2, {ROUTINE(StyleRollerFrame)}, ARGS(A({r2}))},
    {20, "卷轴方块切换(4)", V::R4, {ROUTINE(StyleScrollBlocks)}, ARGS(A({200, r4}))},
    {21, "滑动长方条切换(4)", V::R4, {ROUTINE(StyleSlidingStrips)}, ARGS(A({pv ? 2 : 5, r4}))},
    {22, "花式方格缩放切换(2)", V::R2, {ROUTINE(StyleGridZoom)}, ARGS(A({N(W / 20.0), r2}))},
    {23, "滑入切换(4)", V::R4, {ROUTINE(StyleSlideIn)}, ARGS(A({r4})), true},
    {24, "斜向滑入切换(4)", V::R4, {ROUTINE(StyleDiagonalSlideIn)}, ARGS(A({r4})), true},
    {25, "交替切换(4)", V::R4, {ROUTINE(StyleAlternate)}, ARGS(A({r4})), true},
    {26, "推拉切换(4)", V::R4, {ROUTINE(StylePushPull)}, ARGS(A({r4}))},
    {27, "淡入淡出", V::None, {ROUTINE(StyleFade)}, ARGS(A({}))},
    {28, "柔和卷轴切换(4)", V::R4, {ROUTINE(StyleSoftScroll)}, ARGS(A({pv ? N(H / 2.0) : N(W / 4.0), r4}))},
    {29, "缩放切换(2)", V::R2, {ROUTINE(StyleScale)}, ARGS(A({r2}))},
    {30, "变焦切换(2)", V::R2, {ROUTINE(StyleZoomThroughBlack), ROUTINE(StyleZoomInOut)},
     ARGS(r2 == 0 ? A({}, 0) : A({pv ? W : N(W / 4.0)}, 1))},
    {31, "揭页切换(2)", V::R2, {ROUTINE(StylePagePeel)}, ARGS(A({r2}))},
}};
// clang-format on
#undef ARGS
#undef ROUTINE
}  // namespace

// Swaps only the size; the variant settings stay as they were. On a swapped canvas row 17
// therefore gets 1024 / 2 = 512 cells, whatever the real width. A preview keeps its own size, as
// its argument formulas expect.
StyleCall GridCall(const StyleCall& call)
{
    if (call.preview || CanvasScale{call.W, call.H}.Reference()) return call;
    StyleCall grid = call;
    grid.W = kGridWidth;
    grid.H = kGridHeight;
    return grid;
}

// Values 256, 128, 0 with a routine of three surfaces read "(PicTmp, 256, 128, 0)"; no values and
// fewer than three surfaces read "()".
std::string StyleRow::describe(const StyleCall& call) const
{
    const StyleArgs a = args(GridCall(call));
    const int surfaces = routines[size_t(a.routine)].surfaces;
    std::string s = "(";
    if (surfaces >= 3) s += "PicTmp";
    if (surfaces >= 4) s += ", P4";
    for (int i = 0; i < a.count; ++i) {
        // The string already holds the opening bracket, so a longer one means something precedes
        // this value.
        if (s.size() > 1) s += ", ";
        s += std::to_string(a.values[size_t(i)]);
    }
    return s + ")";
}

const std::array<StyleRow, kStyleCount>& StyleCatalogue() { return kRows; }

void RunStyle(TimeBase& tb, int code, StyleSurfaces& s, const StyleCall& call)
{
    // An unknown code draws nothing and waits for nothing.
    if (code < 0 || code >= kStyleCount) return;
    const StyleRow& row = kRows[size_t(code)];
    const StyleCall grid = GridCall(call);
    const StyleArgs a = row.args(grid);
    // Another canvas plays the show of the 1024 x 768 grid at its own scale.
    std::optional<GridScope> scope;
    // Filled only when the size was swapped, but declared outside the condition so that it lasts
    // until the routine has returned.
    if (grid.W != call.W || grid.H != call.H) scope.emplace(grid.W, grid.H);
    // The steps keep to the times their paces give them, however long their drawing takes.
    PaceTimeline timeline(tb);
    row.routines[size_t(a.routine)].call(tb, s, a);
}

// Meant to follow the routine, since it overwrites dst as a whole. The hold is lifted before the
// copy, so the finished picture is not withheld. tmp is cleared only after both waits, and the
// closing present comes last.
void FinishTransition(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp)
{
    tb.presentHeld = false;  // whatever a transition left out, the full copy below is shown
    tb.LetEventsRun();
    // dst shares src's pixels (its own are let go here): the show holds one screen through the hold.
    // Most transitions have already drawn most of the new picture: only what differs is shown anew.
    dst.CopyAllMarkingChanges(src);
    tb.LetEventsRun();
    tb.PaceTicks(100);
    dst.Raise();
    tb.PaceTicks(100);
    tmp.Cls();
    tb.PresentNow();
}

}  // namespace starsail
