// The caption effects in which the line, or each of its characters, travels to its final place:
// slide-in, fly-in, gather and spiral. One frame per pixel (or per angle step) of travel; each frame
// draws on S, copies a band around the text to V and cleans the band on S again.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "captions/Captions.h"
#include "captions/FrameTechnique.h"
#include "platform/Convert.h"

#include <QRect>

namespace starsail {

using captionfx::Character;
using captionfx::Frames;
using captionfx::Grid;
using captionfx::Travel;

// On a scaled canvas the loops below run over the 1024 x 768 grid, with the text measured as that
// screen measures it, and each grid step moves the canvas text along its own travel (Travel): the
// same frames and paces as there, the canvas's own start and end.
void EffectSlideIn(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant)
{
    Frames f(cx, s, layers);
    f.SetUp();
    const Grid& g = f.g;
    const int tw = f.Width(f.S, text);
    const int th = f.BandHeight(f.RawHeight(f.S, text));
    const double d = f.H / 2.0 - th / 2.0, e = f.W / 2.0 - tw / 2.0;
    const int gtw = Nearest(f.GridWidth(text));
    const int gth = Nearest(f.GridHeight(text) + 2.0 * layers);
    const double gd = g.H / 2.0 - gth / 2.0, ge = g.W / 2.0 - gtw / 2.0;
    QRect before;  // where the frame before left the text
    auto frame = [&](double x, double y, const QRect& band, bool last) {
        f.Move(x, y, text, f.Cover(band, before), 300, last);
        before = f.Ink(x, y, text);
    };
    switch (variant) {
    case 0: {  // from the left, starting half outside
        const int g0 = Nearest(-gtw / 2.0), g1 = Nearest(ge);
        const Travel tx(g, g0, g1, Nearest(-tw / 2.0), Nearest(e));
        for (int x = g0; x <= g1; ++x) {
            const int left = Nearest(tx(x - 2)), right = Nearest(tx(x)) + tw;
            frame(tx(x), d, QRect(left, Nearest(d), right - left, th), x == g1);
        }
        break;
    }
    case 1: {  // from the top, starting half outside
        const int g0 = Nearest(-gth / 2.0), g1 = Nearest(gd);
        const Travel ty(g, g0, g1, Nearest(-th / 2.0), Nearest(d));
        for (int y = g0; y <= g1; ++y) frame(e, ty(y), QRect(Nearest(e), Nearest(ty(y)), tw, th), y == g1);
        break;
    }
    case 2: {  // from the right; the band starts a column right of the text
        const int g1 = Nearest(ge);
        const Travel tx(g, g.W, g1, f.W, Nearest(e));
        for (int x = g.W; x >= g1; --x) frame(tx(x - 1), d, QRect(Nearest(tx(x)), Nearest(d), tw, th), x == g1);
        break;
    }
    case 3: {  // from the bottom
        const int g1 = Nearest(gd);
        const Travel ty(g, g.H, g1, f.H, Nearest(d));
        for (int y = g.H; y >= g1; --y) frame(e, ty(y), QRect(Nearest(e), Nearest(ty(y)), tw, th), y == g1);
        break;
    }
    default: break;
    }
    f.Settle();
}

void EffectFlyIn(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant)
{
    Frames f(cx, s, layers);
    f.SetUp();
    const Grid& g = f.g;
    const int n = int(text.size());
    const int tw = f.Width(f.S, text);
    const std::vector<int> cw = f.CharacterWidths(f.S, text);
    const int th = f.BandHeight(f.RawHeight(f.S, text.left(1)));
    const double c = f.H / 2.0 - th / 2.0, d = f.W / 2.0, e = tw / 2.0;
    // The same on the grid, where the frames are counted.
    const int gtw = Nearest(f.GridWidth(text));
    const std::vector<int> gcw = f.GridCharacterWidths(text);
    const int gth = Nearest(f.GridHeight(text.left(1)) + 2.0 * layers);
    const double gc = g.H / 2.0 - gth / 2.0, gd = g.W / 2.0, ge = gtw / 2.0;
    double sum = 0, gsum = 0;
    QRect before;  // where the frame before left the character on its way
    auto frame = [&](double x, double y, const QString& ch, const QRect& band, int32_t pace, bool last) {
        f.Move(x, y, ch, f.Cover(band, before), pace, last);
        before = last ? QRect() : f.Ink(x, y, ch);
    };
    switch (variant) {
    case 0:  // from the left edge, last character first
        for (int k = n - 1; k >= 0; --k) {
            sum += cw[k];
            gsum += gcw[k];
            const QString ch = Character(text, k);
            const int g1 = Nearest(gd + ge - gsum);
            const Travel tx(g, 0, g1, 0, Nearest(d + e - sum));
            for (int x = 0; x <= g1; ++x) {
                const int left = Nearest(tx(x - 2)), right = Nearest(tx(x)) + cw[k];
                frame(tx(x), c, ch, QRect(left, Nearest(c), right - left, th), 30, x == g1);
            }
        }
        break;
    case 1:  // dropping from the top, first character first; later ones fall faster
        for (int i = 0; i < n; ++i) {
            const QString ch = Character(text, i);
            const double x = d - e + sum;
            const int g1 = Nearest(gc);
            const Travel ty(g, 0, g1, 0, Nearest(c));
            for (int y = 0; y <= g1; ++y)
                frame(x, ty(y), ch, QRect(Nearest(x), Nearest(ty(y)), cw[i], th), (n - 1 - i) * 2, y == g1);
            sum += cw[i];
        }
        break;
    case 2:  // from the right edge, first character first
        for (int i = 0; i < n; ++i) {
            const QString ch = Character(text, i);
            const int g1 = Nearest(gd - ge + gsum);
            const Travel tx(g, g.W, g1, f.W, Nearest(d - e + sum));
            for (int x = g.W; x >= g1; --x) {
                const int left = Nearest(tx(x)), right = Nearest(tx(x + 2)) + cw[i];
                frame(tx(x), c, ch, QRect(left, Nearest(c), right - left, th), 30, x == g1);
            }
            sum += cw[i];
            gsum += gcw[i];
        }
        break;
    case 3:  // rising from the bottom, last character first
        for (int k = n - 1; k >= 0; --k) {
            sum += cw[k];
            const QString ch = Character(text, k);
            const double x = d + e - sum;
            const int g1 = Nearest(gc);
            const Travel ty(g, g.H, g1, f.H, Nearest(c));
            for (int y = g.H; y >= g1; --y)
                frame(x, ty(y), ch, QRect(Nearest(x), Nearest(ty(y)), cw[k], th), (k + 1) * 2, y == g1);
        }
        break;
    default: break;
    }
    f.Settle();
}

void EffectGather(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text)
{
    Frames f(cx, s, layers);
    f.SetUp();
    cx.tb.Reseed();
    const int n = int(text.size());
    const int tw = f.Width(f.S, text);
    const std::vector<int> cw = f.CharacterWidths(f.S, text);
    const int th = f.BandHeight(f.RawHeight(f.S, text));

    struct Point {
        int x, y;
    };
    const size_t count = static_cast<size_t>(n);
    std::vector<Point> start(count), finish(count), at(count);
    for (int i = 0; i < n; ++i) {
        const int edge = int(std::floor(cx.tb.Uniform() * 4));
        const double u = cx.tb.Uniform();
        switch (edge) {
        case 0: start[i] = {0, Nearest(f.H * u)}; break;
        case 1: start[i] = {Nearest(f.W * u), 0}; break;
        case 2: start[i] = {f.W, Nearest(f.H * u)}; break;
        default: start[i] = {Nearest(f.W * u), f.H}; break;
        }
    }
    const double b = f.W / 2.0 - tw / 2.0, c = f.H / 2.0 - th / 2.0;
    double before = 0;
    for (int i = 0; i < n; ++i) {
        finish[i] = {Nearest(b + before), Nearest(c)};
        before += cw[i];
    }

    for (int k = 1; k <= 100; ++k) {
        for (int i = 0; i < n; ++i) {
            at[i] = {Nearest(k * double(finish[i].x - start[i].x) / 100 + start[i].x),
                     Nearest(k * double(finish[i].y - start[i].y) / 100 + start[i].y)};
            f.Draw(f.S, at[i].x, at[i].y, Character(text, i));
            f.ShowBand(at[i].x, at[i].y, cw[i], th);
        }
        // The characters slow down as they close in: 305 ticks for the first step, 800 for the last.
        f.Pace(Nearest(k / 100.0 * 500 + 300));
        for (int i = 0; i < n; ++i) f.Restore(f.V, at[i].x, at[i].y, cw[i], th);
    }
    f.Draw(f.S, b, c, text);
    f.V.Copy(Nearest(b), Nearest(c), tw, th, f.S, Nearest(b), Nearest(c));
}

namespace {

// The spiral's path point (the centre of the top edge of the text box) at angle step a.
void SpiralPoint(int variant, int a, int W, int H, int& X, int& Y)
{
    const double u = a / 100.0;
    const double cu = std::cos(u), su = std::sin(u);
    const bool firstArc = variant == 0 ? a < 157 : a > 157;
    const bool secondArc = variant == 0 ? a <= 314 : a >= 0;
    if (firstArc) {  // radius H/2 around the centre
        X = Nearest(W / 2.0 + (H / 2.0) * cu);
        Y = Nearest(H / 2.0 + (H / 2.0) * su);
    } else if (secondArc) {  // radius 3H/8 around (W/2, 5H/8)
        X = Nearest(W / 2.0 + (3.0 * H / 8) * cu);
        Y = Nearest(H / 2.0 + (3.0 * H / 8) * su + H / 8.0);
    } else if (variant == 0) {  // radius 3H/16, centre rising from 5H/8 to H/2
        X = Nearest(W / 2.0 + (3.0 * H / 16) * cu - 3.0 * H / 16);
        Y = Nearest(H / 2.0 + (3.0 * H / 16) * su + (H / 8.0) * (628 - a) / 314);
    } else {
        X = Nearest(W / 2.0 + (3.0 * H / 16) * cu + 3.0 * H / 16);
        Y = Nearest(H / 2.0 + (3.0 * H / 16) * su + (H / 8.0) * (a + 314) / 314);
    }
}

}  // namespace

void EffectSpiral(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant)
{
    Frames f(cx, s, layers);
    // S's picture is removed rather than erased; on these surfaces both leave the background.
    f.SetUp();
    if (variant != 0 && variant != 1) return;
    const Grid& g = f.g;
    // Sizes are chosen in points of the grid's screen: the caption's own there.
    const int f0 = Nearest(f.S.FontSize() / g.ts);
    const int th = Nearest(2 * f.S.FontSize());

    // Top run: the line in a tiny font along the top edge to the middle, a grid pixel a frame.
    int tw = f.Width(f.S, text);
    auto topFrame = [&](double x, int size) {
        captionfx::SetEffectFontSize(f.S, size, g);
        tw = f.Width(f.S, text);
        f.DrawSized(f.S, x - tw / 2.0, 0, text, tw, th);
        const int left = Nearest(x - tw / 2.0);
        f.V.Copy(left, 0, tw, th, f.S, left, 0);
        f.Pace(50);
        f.Restore(f.S, left, 0, tw, th);
        f.Restore(f.V, left, 0, tw, th);
    };
    const int middle = Nearest(g.W / 2.0);
    if (variant == 0) {
        const Travel tx(g, 0, middle, 0, Nearest(f.W / 2.0));
        for (int x = 0; x <= middle; ++x) topFrame(tx(x), x <= g.W / 4.0 ? 1 : 2);
    } else {
        const Travel tx(g, g.W, middle, f.W, Nearest(f.W / 2.0));
        for (int x = g.W; x >= middle; --x) topFrame(tx(x), x < 3.0 * g.W / 4 ? 2 : 1);
    }

    // Spiral down to the centre while the font grows to the caption size.
    const int first = variant == 0 ? -157 : 471, last = variant == 0 ? 628 : -314, dir = variant == 0 ? 1 : -1;
    int X = 0, Y = 0;
    int k = 0;
    for (int a = first;; a += dir) {
        SpiralPoint(variant, a, f.W, f.H, X, Y);
        if (a == last) break;
        ++k;
        const int drawnLeft = Nearest(X - tw / 2.0), drawnWidth = tw;
        f.DrawSized(f.S, X - tw / 2.0, Y, text, tw, th);
        f.V.Copy(drawnLeft, Y, tw, th, f.S, drawnLeft, Y);
        const int size = variant == 0 ? Nearest(f0 * double(a + 256) / 883) : Nearest(std::abs(a - 570) / 883.0 * f0);
        captionfx::SetEffectFontSize(f.S, size, g);
        tw = f.Width(f.S, text);
        f.Restore(f.S, Nearest(X - tw / 2.0), Y, tw, th);
        // The first spiral size can be smaller than the top run's: boxes of the new width would
        // leave the edges of the text just drawn, on S and on V.
        const bool shrunk = drawnWidth > tw;
        if (shrunk) f.Restore(f.S, drawnLeft, Y, drawnWidth, th);
        f.Pace(70);
        // Early frames move fast; a box twice the width makes sure the old image goes.
        if (k < 40) f.Restore(f.V, X - tw, Y, 2 * tw, th);
        else f.Restore(f.V, Nearest(X - tw / 2.0), Y, tw, th);
        if (shrunk) f.Restore(f.V, drawnLeft, Y, drawnWidth, th);
    }
    captionfx::SetEffectFontSize(f.S, f0, g);
    tw = f.Width(f.S, text);
    f.DrawSized(f.S, X - tw / 2.0, Y, text, tw, th);
    f.V.Copy(Nearest(X - tw / 2.0), Y, tw, th, f.S, Nearest(X - tw / 2.0), Y);
}

}  // namespace starsail
