// Shared fixture of the caption tests: the three player surfaces on a small screen, the manual
// clock, a real CJK caption font, and a reference drawing of layered text made with plain
// Surface::DrawText calls.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "captions/Captions.h"
#include "platform/Convert.h"
#include "show/SaverContext.h"
#include "support/Synthetic.h"

namespace starsail::test {

inline const QString kCaption = QString::fromUtf8("星帆图片");

struct CaptionFixture {
    explicit CaptionFixture(int width = 160, int height = 60, int layers = 4, int fontSize = 12, bool bold = false)
        : V("PicDst", width, height),
          C("PicSource", width, height),
          S("PicTmp", width, height),
          L(layers),
          cx{ctx.time, colours, CaptionFont{fontSize, bold}}
    {
        BuildCaptionColours(colours, int32_t(Rgb(0, 0, 0)), int32_t(Rgb(255, 255, 255)), layers);
        for (Surface* s : {&V, &C, &S}) {
            s->SetFontName("黑体");
            s->SetFontSize(fontSize);
            if (bold) s->SetFontBold(true);
        }
        FillCoordinates(V, 0);
    }

    void Run(int code, const QString& text, int variant)
    {
        Variants r;
        r.r2 = int16_t(variant);
        r.r3 = int16_t(variant);
        r.r4 = int16_t(variant);
        DrawCaption(cx, surfaces, code, text, r, L);
    }

    SaverContext ctx{true};
    Surface V, C, S;
    int L;
    CaptionColours colours;
    CaptionContext cx;
    CaptionSurfaces surfaces{V, C, S};
};

// Layered text as the drawing rules state it, one Surface::DrawText per layer.
inline void ReferenceLayers(Surface& s, const CaptionColours& colours, double x, double y, int layers,
                            const QString& text, int w, int h)
{
    const int left = Nearest(float(x));
    const int top0 = Nearest(double(float(y) + float(layers)));
    for (int i = 0; i < layers; ++i) {
        s.SetForeColor(Rgb(int(colours.red[i]), int(colours.green[i]), int(colours.blue[i])));
        TextRect r{left, top0 - i, left + w, top0 - i + h};
        s.DrawText(text, r, TextAlign::Centre, true);
    }
}

inline void ReferenceLayers(Surface& s, const CaptionColours& colours, double x, double y, int layers,
                            const QString& text)
{
    ReferenceLayers(s, colours, x, y, layers, text, Nearest(s.TextWidth(text)), Nearest(s.TextHeight(text)));
}

// Layered text placed on the bare picture: drawn at (x, y) (its own extent when w is 0), and kept
// only inside the box `keep` when that is given, as a band copy would keep it.
struct Placed {
    QString text;
    double x, y;
    int w = 0, h = 0;
    QRect keep = {};
    int size = 0;  // font size in points; 0: the caption's
};

// What V should show: the bare coordinate picture with the texts in the caption font.
inline QImage Expected(const CaptionFixture& f, const std::vector<Placed>& texts)
{
    Surface result("expected", f.V.Width(), f.V.Height()), scratch("scratch", f.V.Width(), f.V.Height());
    FillCoordinates(result, 0);
    scratch.SetFontName("黑体");
    scratch.SetFontSize(f.cx.font.size);
    if (f.cx.font.bold) scratch.SetFontBold(true);
    for (const Placed& p : texts) {
        scratch.SetFontSize(p.size > 0 ? p.size : f.cx.font.size);
        scratch.Copy(0, 0, result.Width(), result.Height(), result, 0, 0);
        if (p.w > 0) ReferenceLayers(scratch, f.colours, p.x, p.y, f.L, p.text, p.w, p.h);
        else ReferenceLayers(scratch, f.colours, p.x, p.y, f.L, p.text);
        const QRect k = p.keep.isNull() ? QRect(0, 0, result.Width(), result.Height()) : p.keep;
        result.Copy(k.x(), k.y(), k.width(), k.height(), scratch, k.x(), k.y());
    }
    return result.Image().copy();
}

// The bare coordinate picture.
inline QImage Bare(int width, int height)
{
    Surface s("bare", width, height);
    FillCoordinates(s, 0);
    return s.Image().copy();
}

// Captures V at the chosen paces (zero-based) only, with the pace arguments of all of them.
struct PaceProbe {
    PaceProbe(TimeBase& tb, const Surface& watched, std::vector<int> wanted) : tb_(tb)
    {
        tb.onPace = [this, &watched, wanted](int32_t n) {
            const int index = int(paces.size());
            paces.push_back(n);
            for (int w : wanted)
                if (w == index) frames[index] = watched.Image().copy();
        };
    }
    ~PaceProbe() { tb_.onPace = nullptr; }
    std::vector<int> paces;
    std::map<int, QImage> frames;

private:
    TimeBase& tb_;
};

// A faint frame of the shrinking drop for the first character (V still bare) as a font built for
// the frame draws it: the box of the step, the layered character at its top in a font of cell
// height nearest(0.8 h) and average width nearest(0.6 w), blended onto the bare picture at alpha
// step. The effect itself draws these forms from one large rendering of the character.
inline QImage BuiltFontDropFrame(CaptionFixture& f, const QString& text, int step, bool growing,
                                 QRect* boxOut = nullptr)
{
    const int W = f.V.Width(), H = f.V.Height();
    Surface bare("bare", W, H), s("scratch", W, H);
    bare.Copy(0, 0, W, H, f.V, 0, 0);
    s.Copy(0, 0, W, H, f.V, 0, 0);
    s.SetFontName(f.S.FontName());
    s.SetFontSize(f.cx.font.size);
    if (f.cx.font.bold) s.SetFontBold(true);
    const int tw = Nearest(s.TextWidth(text));
    const int cw = Nearest(s.TextWidth(text.left(1)));
    const int ch = Nearest(s.TextHeight(text.left(1)) + 2.0 * f.L);
    const double gx = W / 2.0 - tw / 2.0;
    const double fall = double(H) * (250 - step) / 250;
    const int h = std::max(Nearest(fall), ch);
    const int w = growing ? Nearest(step * double(cw) / 250) : std::max(Nearest(fall), cw);
    s.SelectFont(Surface::FontFromCell(s.CurrentFont().family(), Nearest(0.8 * h), Nearest(0.6 * w), false));
    const double x = gx - w / 2.0, y = H / 2.0 - h / 2.0;
    DrawLayeredTextSized(f.cx, s, float(x), float(y), f.L, text.left(1), w, h);
    bare.Blend(Nearest(x), Nearest(y), w, h, s, Nearest(x), Nearest(y), step);
    if (boxOut) *boxOut = QRect(Nearest(x), Nearest(y), w, h);
    return bare.Image().copy();
}

// BuiltFontDropFrame for each step, with its box and the index of the step's pace.
struct DropFrames {
    std::vector<QImage> frames;
    std::vector<QRect> boxes;
    std::vector<int> paces;
};
inline DropFrames BuiltFontDropFrames(CaptionFixture& f, const QString& text, const std::vector<int>& steps,
                                      bool growing)
{
    DropFrames d;
    for (int step : steps) {
        QRect box;
        d.frames.push_back(BuiltFontDropFrame(f, text, step, growing, &box));
        d.boxes.push_back(box);
        d.paces.push_back(step / 5);
    }
    return d;
}

// The largest and the mean difference of the colour channels of two images of one size, inside
// `within`; `inked` counts only the pixels where either differs from `bare`.
struct ChannelDifference {
    int largest = 0;
    double mean = 0, meanInked = 0;
};
inline ChannelDifference CompareChannels(const QImage& a, const QImage& b, const QImage& bare, const QRect& within)
{
    ChannelDifference d;
    int64_t sum = 0, sumInked = 0, n = 0, nInked = 0;
    const QRect r = within & a.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y), o = bare.pixel(x, y);
            const int diff[3] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))};
            const bool inked = (p & 0xFFFFFF) != (o & 0xFFFFFF) || (q & 0xFFFFFF) != (o & 0xFFFFFF);
            for (int c : diff) {
                d.largest = std::max(d.largest, c);
                sum += c;
                ++n;
                if (inked) {
                    sumInked += c;
                    ++nInked;
                }
            }
        }
    d.mean = n ? double(sum) / double(n) : 0;
    d.meanInked = nInked ? double(sumInked) / double(nInked) : 0;
    return d;
}

// Pixels where two images differ.
inline int CountDifferent(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// The bounding box of the pixels that differ from the bare coordinate picture (marker 0).
inline QRect ChangedBox(const QImage& img)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (FromPixel(img.pixel(x, y)) != Rgb(x & 255, y & 255, 0)) box = box.united(QRect(x, y, 1, 1));
    return box;
}

}  // namespace starsail::test
