#include "transitions/Catalogue.h"

#include "platform/Convert.h"
#include "transitions/Blends.h"
#include "transitions/Blocks.h"
#include "transitions/Curves.h"
#include "transitions/Moving.h"
#include "transitions/Reveals.h"

namespace starsail {

namespace {
int N(double x) { return Nearest(x); }
std::string Args(std::initializer_list<int> values, const char* lead = nullptr)
{
    std::string s = "(";
    bool first = true;
    if (lead) {
        s += lead;
        first = false;
    }
    for (int v : values) {
        if (!first) s += ", ";
        s += std::to_string(v);
        first = false;
    }
    return s + ")";
}

// Each row: the routine call for the player and the preview, and the same arguments as text.
#define ROW(code, text, rule, routine, body, desc)                                                     \
    StyleRow{code, text, rule, routine,                                                                \
             [](TimeBase& tb, StyleSurfaces& s, const StyleCall& c) {                                  \
                 const int W = c.W, H = c.H, r2 = c.r.r2, r3 = c.r.r3, r4 = c.r.r4;                    \
                 const bool pv = c.preview;                                                            \
                 (void)W; (void)H; (void)r2; (void)r3; (void)r4; (void)pv; (void)tb; (void)s;          \
                 body;                                                                                 \
             },                                                                                        \
             [](const StyleCall& c) -> std::string {                                                   \
                 const int W = c.W, H = c.H, r2 = c.r.r2, r3 = c.r.r3, r4 = c.r.r4;                    \
                 const bool pv = c.preview;                                                            \
                 (void)W; (void)H; (void)r2; (void)r3; (void)r4; (void)pv;                             \
                 return desc;                                                                          \
             }}

const std::array<StyleRow, kStyleCount> kRows = {{
    ROW(0, "随机方块切换(2)", "r2", "StyleRandomBlocks",
        { if (r2 == 0) StyleRandomBlocks(tb, s.dst, s.src, 2, pv ? N(W / 4.0) : N(W / 8.0), pv ? N(W / 4.0) : N(W / 8.0));
          else StyleRandomBlocks(tb, s.dst, s.src, 1, pv ? W : N(W / 2.0), pv ? W : N(W / 2.0)); },
        r2 == 0 ? Args({2, pv ? N(W / 4.0) : N(W / 8.0), pv ? N(W / 4.0) : N(W / 8.0)})
                : Args({1, pv ? W : N(W / 2.0), pv ? W : N(W / 2.0)})),
    ROW(1, "随机长方条切换(3)", "r3", "StyleRandomStrips",
        StyleRandomStrips(tb, s.dst, s.src, pv ? W : N(W / 2.0), r3), Args({pv ? W : N(W / 2.0), r3})),
    ROW(2, "交错切换(4)", "r4", "StyleInterlace", StyleInterlace(tb, s.dst, s.src, s.tmp, r4), Args({r4}, "PicTmp")),
    ROW(3, "卷轴切换一(4)", "r4", "StyleScrollStrips",
        StyleScrollStrips(tb, s.dst, s.src, pv ? W : N(W / 4.0), r4), Args({pv ? W : N(W / 4.0), r4})),
    ROW(4, "卷轴切换二(2)", "r2", "StyleScrollFromCentre",
        { if (r2 == 0) StyleScrollFromCentre(tb, s.dst, s.src, pv ? W : N(W / 2.0), 0);
          else StyleScrollFromCentre(tb, s.dst, s.src, pv ? H : N(H / 2.0), 1); },
        r2 == 0 ? Args({pv ? W : N(W / 2.0), 0}) : Args({pv ? H : N(H / 2.0), 1})),
    ROW(5, "卷轴切换三(2)", "r2", "StyleRectRings", StyleRectRings(tb, s.dst, s.src, r2), Args({r2})),
    ROW(6, "斜向卷轴切换(2)", "r4", "StyleDiagonalScroll",
        StyleDiagonalScroll(tb, s.dst, s.src, N(W / 2.0), r4), Args({N(W / 2.0), r4})),
    ROW(7, "百叶窗切换(2)", "r3", "StyleBlinds", StyleBlinds(tb, s.dst, s.src, pv ? 8 : 15, r3), Args({pv ? 8 : 15, r3})),
    ROW(8, "交错百叶窗切换(2)", "r2", "StyleInterlacedBlinds",
        StyleInterlacedBlinds(tb, s.dst, s.src, pv ? W : N(W / 2.0), pv ? W : N(W / 4.0), r2),
        Args({pv ? W : N(W / 2.0), pv ? W : N(W / 4.0), r2})),
    ROW(9, "长方条拉幕切换(4)", "r4", "StyleStripCurtain",
        { if (!pv) StyleStripCurtain(tb, s.dst, s.src, s.tmp, N(W / 4.0), N(W / 8.0), r4);
          else StyleStripCurtain(tb, s.dst, s.src, s.tmp, W, (r4 == 1 || r4 == 3) ? H : W, r4); },
        !pv ? Args({N(W / 4.0), N(W / 8.0), r4}, "PicTmp") : Args({W, (r4 == 1 || r4 == 3) ? H : W, r4}, "PicTmp")),
    ROW(10, "圆切换(2)", "r2", "StyleCircle", StyleCircle(tb, s.dst, s.src, r2), Args({r2})),
    ROW(11, "弧形切换一(2)", "r2", "StyleArcRing", StyleArcRing(tb, s.dst, s.src, r2), Args({r2})),
    ROW(12, "弧形切换二(2)", "r2", "StyleWaveArcs", StyleWaveArcs(tb, s.dst, s.src, r2), Args({r2})),
    ROW(13, "时钟切换", "none", "StyleClock", StyleClock(tb, s.dst, s.src), Args({})),
    ROW(14, "扫描切换(2)", "r2", "StyleScan", StyleScan(tb, s.dst, s.src, r2), Args({r2})),
    ROW(15, "激光照射切换", "none", "StyleLaser", StyleLaser(tb, s.dst, s.src), Args({})),
    ROW(16, "滚动切换(4)", "r4", "StyleRoll",
        StyleRoll(tb, s.dst, s.src, pv ? ((r4 == 0 || r4 == 2) ? W : H) : N(W / 2.0), r4),
        Args({pv ? ((r4 == 0 || r4 == 2) ? W : H) : N(W / 2.0), r4})),
    ROW(17, "菱形切换(2)", "r2", "StyleDiamond", StyleDiamond(tb, s.dst, s.src, pv ? W : N(W / 2.0), r2),
        Args({pv ? W : N(W / 2.0), r2})),
    ROW(18, "卷帘切换一(4)", "r4", "StyleRollerBlind", StyleRollerBlind(tb, s.dst, s.src, r4), Args({r4})),
    ROW(19, "卷帘切换二(2)", "r2", "StyleRollerFrame", StyleRollerFrame(tb, s.dst, s.src, r2), Args({r2})),
    ROW(20, "卷轴方块切换(4)", "r4", "StyleScrollBlocks", StyleScrollBlocks(tb, s.dst, s.src, 200, r4), Args({200, r4})),
    ROW(21, "滑动长方条切换(4)", "r4", "StyleSlidingStrips", StyleSlidingStrips(tb, s.dst, s.src, pv ? 2 : 5, r4),
        Args({pv ? 2 : 5, r4})),
    ROW(22, "花式方格缩放切换(2)", "r2", "StyleGridZoom", StyleGridZoom(tb, s.dst, s.src, N(W / 20.0), r2),
        Args({N(W / 20.0), r2})),
    ROW(23, "滑入切换(4)", "r4", "StyleSlideIn", StyleSlideIn(tb, s.dst, s.src, s.tmp, r4), Args({r4}, "PicTmp")),
    ROW(24, "斜向滑入切换(4)", "r4", "StyleDiagonalSlideIn", StyleDiagonalSlideIn(tb, s.dst, s.src, s.tmp, r4),
        Args({r4}, "PicTmp")),
    ROW(25, "交替切换(4)", "r4", "StyleAlternate", StyleAlternate(tb, s.dst, s.src, s.tmp, r4), Args({r4}, "PicTmp")),
    ROW(26, "推拉切换(4)", "r4", "StylePushPull", StylePushPull(tb, s.dst, s.src, s.tmp, r4), Args({r4}, "PicTmp")),
    ROW(27, "淡入淡出", "none", "StyleFade", StyleFade(tb, s.dst, s.src), Args({})),
    ROW(28, "柔和卷轴切换(4)", "r4", "StyleSoftScroll",
        StyleSoftScroll(tb, s.dst, s.src, pv ? N(H / 2.0) : N(W / 4.0), r4), Args({pv ? N(H / 2.0) : N(W / 4.0), r4})),
    ROW(29, "缩放切换(2)", "r2", "StyleScale", StyleScale(tb, s.dst, s.src, s.tmp, r2), Args({r2}, "PicTmp")),
    ROW(30, "变焦切换(2)", "r2", "StyleZoomThroughBlack / StyleZoomInOut",
        { if (r2 == 0) StyleZoomThroughBlack(tb, s.dst, s.src, s.tmp);
          else StyleZoomInOut(tb, s.dst, s.src, s.tmp, pv ? W : N(W / 4.0)); },
        r2 == 0 ? Args({}, "PicTmp") : Args({pv ? W : N(W / 4.0)}, "PicTmp")),
    ROW(31, "揭页切换(2)", "r2", "StylePagePeel", StylePagePeel(tb, s.dst, s.src, s.tmp, s.p4, r2),
        Args({r2}, "PicTmp, P4")),
}};
#undef ROW
}  // namespace

const std::array<StyleRow, kStyleCount>& StyleCatalogue() { return kRows; }

void RunStyle(TimeBase& tb, int code, StyleSurfaces& s, const StyleCall& call)
{
    if (code < 0 || code >= kStyleCount) return;
    kRows[size_t(code)].run(tb, s, call);
}

void FinishTransition(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp)
{
    tb.LetEventsRun();
    dst.Copy(0, 0, dst.Width(), dst.Height(), src, 0, 0);
    tb.LetEventsRun();
    tb.PaceTicks(100);
    dst.Raise();
    tb.PaceTicks(100);
    tmp.Cls();
    tb.PresentNow();
}

}  // namespace starsail
