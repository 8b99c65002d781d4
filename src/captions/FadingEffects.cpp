// The caption effects that change how the text is drawn in place: the stretch of the character
// spacing, the shrinking drop of each character and the fade-in one character after another.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include <QRegion>

#include "captions/Captions.h"
#include "captions/FrameTechnique.h"
#include "platform/Convert.h"

namespace starsail {

using captionfx::Character;
using captionfx::Frames;
using captionfx::LayerColour;

namespace {

// The large renderings of the drop's characters, made in dropping order on a thread of their own a
// few characters ahead, so that a character's first frame seldom waits for its rendering.
class Renderings {
public:
    Renderings(const QString& family, std::vector<QChar> characters, int cell)
        : family_(family), characters_(std::move(characters)), cell_(cell), made_(characters_.size())
    {
        try {
            worker_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {  // no thread: each is made when it is needed
        }
    }
    ~Renderings()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
    }
    Renderings(const Renderings&) = delete;
    Renderings& operator=(const Renderings&) = delete;

    // The rendering of the k-th character to drop; one the thread could not make is made here,
    // where an error passes on.
    std::unique_ptr<captionfx::ScaledGlyph> Take(int k)
    {
        std::unique_ptr<captionfx::ScaledGlyph> g;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            taken_ = k + 1;
            changed_.notify_all();
            if (worker_.joinable()) changed_.wait(lock, [&] { return made_[size_t(k)].done; });
            g = std::move(made_[size_t(k)].glyph);
        }
        if (!g) g = std::make_unique<captionfx::ScaledGlyph>(family_, characters_[size_t(k)], cell_);
        return g;
    }

private:
    static constexpr int kAhead = 4;
    struct Made {
        bool done = false;
        std::unique_ptr<captionfx::ScaledGlyph> glyph;
    };
    void Work()
    {
        for (int k = 0; k < int(characters_.size()); ++k) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || k < taken_ + kAhead; });
                if (stop_) return;
            }
            std::unique_ptr<captionfx::ScaledGlyph> g;
            try {
                g = std::make_unique<captionfx::ScaledGlyph>(family_, characters_[size_t(k)], cell_);
            } catch (...) {  // Take makes it again
            }
            std::lock_guard<std::mutex> lock(mutex_);
            made_[size_t(k)] = {true, std::move(g)};
            changed_.notify_all();
        }
    }

    const QString family_;
    const std::vector<QChar> characters_;
    const int cell_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Made> made_;
    int taken_ = 0;
    bool stop_ = false;
    std::thread worker_;  // last: it starts once everything it uses is in place
};

}  // namespace

void EffectStretch(const CaptionContext& cx, Surface& V, Surface& C, int layers, const QString& text, int variant)
{
    if (variant < 0 || variant > 2) return;
    const int W = V.Width(), H = V.Height();
    // The spacings are grid lengths across; the layers rise and the erase box's margins follow the text.
    const captionfx::Grid g(cx.canvas, W, H);
    C.Copy(0, 0, W, H, V, 0, 0);
    const int half = Nearest(V.TextWidth(text) / 2);
    const int t2 = Nearest(V.TextHeight(text) / 2);
    const int t0 = Nearest(H / 2.0 - t2);

    const int startEdge = variant == 2 ? W : 0;
    std::vector<TextRect> rects(size_t(std::max(layers, 0)));
    for (int i = 0; i < int(rects.size()); ++i) {
        const int top = t0 - captionfx::Rise(i, g.ts);
        rects[i] = {startEdge, top, startEdge, top};
    }
    const int marginLeft = g.X(layers + 2), marginAcross = g.X(2 * layers), marginDown = captionfx::Rise(layers, g.ts);
    const int farLeft = Nearest(-W * 0.1);
    const TextAlign early = variant == 0 ? TextAlign::Right : variant == 1 ? TextAlign::Centre : TextAlign::Left;
    const TextAlign late = variant == 0 ? TextAlign::Left : variant == 1 ? TextAlign::Centre : TextAlign::Right;

    // 127 down to -4, then an overshoot that springs back: -3, -2, -2, -1, -1.
    std::vector<int> spacings;
    for (int sp = 127; sp >= -4; --sp) spacings.push_back(sp);
    for (int sp : {-3, -2, -2, -1, -1}) spacings.push_back(sp);

    captionfx::TextCache cache;
    for (int spacing : spacings) {
        if (!rects.empty()) {
            const TextRect& r0 = rects[0];
            V.Copy(r0.left - marginLeft, r0.top - marginDown, (r0.right - r0.left) + marginAcross,
                   (r0.bottom - r0.top) + 2 * marginDown, C, r0.left - marginLeft, r0.top - marginDown);
        }
        V.SetCharacterExtra(g.X(spacing));
        for (int i = 0; i < int(rects.size()); ++i) {
            V.SetForeColor(LayerColour(cx.colours, i, V.ForeColor()));
            V.DrawText(text, rects[i], early, true, true);
        }
        for (TextRect& r : rects) {
            if (variant == 0 || variant == 1) r.right = W;
            if (variant == 1) r.left = 0;
            if (variant == 2) r.left = farLeft;
        }
        for (int i = 0; i < int(rects.size()); ++i) {
            V.SetForeColor(LayerColour(cx.colours, i, V.ForeColor()));
            if (spacing < 8) {
                if (variant == 0) rects[i].left = Nearest(W / 2.0 - half);
                if (variant == 2) rects[i].right = Nearest(W / 2.0 + half);
            }
            captionfx::DrawLine(V, cache, text, rects[i], spacing < 8 ? late : early, V.ForeColor());
        }
        cx.tb.PaceTicks(1000);
    }
}

void EffectShrinkDrop(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant)
{
    Frames f(cx, s, layers);
    f.SetUp();
    const int n = int(text.size());
    // Nothing to drop; RandomOrder would have no index to give.
    if (n == 0 || variant < 0 || variant > 3) return;
    const double landing = CaptionPoints(cx.font.size, cx.canvas);  // the caption's size on the canvas
    const int tw = f.Width(f.S, text);
    const std::vector<int> cw = f.CharacterWidths(f.S, text);
    const int ch = f.BandHeight(f.RawHeight(f.S, text.left(1)));
    const bool readingOrder = variant == 0 || variant == 2;
    const bool growing = variant == 0 || variant == 1;
    // The faint forms use the face of S's font, never bold. Those in cells of up to
    // kLargestBuiltCell pixels, the late and nearly opaque ones, are drawn in a font built for them,
    // exactly as the system draws them; larger ones are scaled from one rendering of the character
    // whose size is that of the largest form that shows (alpha 5), up to a limit.
    const QString family = f.S.CurrentFont().family();
    constexpr int kLargestBuiltCell = 320, kLargestReference = 768;
    const int referenceCell =
        std::clamp(Nearest(0.8 * std::max(Nearest(double(f.H) * 245 / 250), ch)), 1, kLargestReference);

    // Where S and V may differ from C. Everywhere else a restore from C or a blend of S onto V leaves
    // the pixels as they are, so only these parts are copied and blended.
    const QRect screen(0, 0, f.W, f.H);
    QRegion staleS, staleV;
    auto clean = [&](Surface& target, QRegion& stale, const QRect& box) {
        for (const QRect& r : stale.intersected(box)) f.Restore(target, r.x(), r.y(), r.width(), r.height());
        stale -= box;
    };

    std::vector<int32_t> order = cx.tb.RandomOrder(0, n - 1);
    std::vector<QChar> sequence;  // the characters in the order they drop
    for (int count = 0; count < n; ++count) sequence.push_back(text.at(readingOrder ? count : order[size_t(count)]));
    Renderings renderings(family, sequence, referenceCell);
    for (int count = 0; count < n; ++count) {
        if (readingOrder) std::iota(order.begin(), order.end(), 0);
        const int j = order[size_t(count)];
        const QString character = Character(text, j);
        const int sum = std::accumulate(cw.begin(), cw.begin() + j, 0);
        const double gx = f.W / 2.0 - tw / 2.0 + sum;
        cx.tb.LetEventsRun();
        const std::unique_ptr<captionfx::ScaledGlyph> glyph = renderings.Take(count);
        for (int step = 0; step <= 250; step += 5) {
            const double fall = double(f.H) * (250 - step) / 250;
            const int h = std::max(Nearest(fall), ch);
            const int w = growing ? Nearest(step * double(cw[j]) / 250) : std::max(Nearest(fall), cw[j]);
            if (step == 250) {
                // The landing: the character becomes part of C, so later erasures keep it.
                f.S.SetFontBold(false);  // S held the faint forms' fonts, which are never bold
                for (Surface* surface : {&f.S, &f.V, &f.C}) {
                    surface->SetFontSize(landing);
                    if (cx.font.bold) surface->SetFontBold(true);
                }
                const double top = f.H / 2.0 - ch / 2.0;
                f.Draw(f.C, gx, top, character);
                const QRect landed = captionfx::LayersBox(gx, top, layers, f.Width(f.C, character),
                                                          Nearest(f.RawHeight(f.C, character)), f.g.ts);
                staleS += landed & screen;
                staleV += landed & screen;
                const QRect band(Nearest(gx), Nearest(top), cw[j] + f.g.X(2), ch);
                f.V.Copy(band.x(), band.y(), band.width(), band.height(), f.C, band.x(), band.y());
                staleV -= band;
                continue;
            }
            // A faint form for the box of h x w, centred on the character's final left edge and on
            // the middle of the screen, the glyph at its top.
            const double x = gx - w / 2.0, y = f.H / 2.0 - h / 2.0;
            const QRect box(Nearest(x), Nearest(y), std::max(w, 0), std::max(h, 0));
            const int cell = Nearest(0.8 * h), average = Nearest(0.6 * w);
            const bool built = cell <= kLargestBuiltCell;
            // Where the layers may put ink (never outside their clip rectangles): within a pixel or
            // two of the scaled glyph, give or take a pixel of the rendering.
            const auto estimate = glyph->Place(cell, average, x, y, layers, w, h, screen, false, f.g.ts);
            const int margin = 3 + int(std::ceil(std::max(estimate.sx, estimate.sy)));
            const QRect reach = estimate.extent.isEmpty()
                                    ? QRect()
                                    : estimate.extent.adjusted(-margin, -margin, margin, margin) &
                                          captionfx::LayersBox(x, y, layers, w, h, f.g.ts) & screen;
            // A step no presentation can see leaves S and V as it found them inside the box; only
            // ink that the layers put below the box would outlast it on S. The first step blends
            // with alpha 0 and shows nothing either.
            const bool seen = cx.tb.StepSeen(70) && step > 0;
            if (seen || (!reach.isEmpty() && !box.contains(reach))) {
                if (built) {
                    f.S.SelectFont(Surface::FontFromCell(family, cell, average, false));
                    f.DrawSized(f.S, x, y, character, w, h);
                    staleS += captionfx::LayersBox(x, y, layers, w, h, f.g.ts) & screen;
                } else {
                    const auto place = glyph->Place(cell, average, x, y, layers, w, h, screen, true, f.g.ts);
                    glyph->Draw(cx, f.S, place, layers);
                    staleS += place.extent;
                    if (seen) cx.tb.LetEventsRun();
                }
            } else if (layers > 0 && w > 0 && h > 0) {
                f.S.SetForeColor(LayerColour(cx.colours, layers - 1, f.S.ForeColor()));
            }
            if (seen) {
                const QRegion blended = (staleS + staleV).intersected(box);
                for (const QRect& r : blended) f.V.Blend(r.x(), r.y(), r.width(), r.height(), f.S, r.x(), r.y(), step);
                staleV += blended;
            }
            clean(f.S, staleS, box);
            f.Pace(70);
            clean(f.V, staleV, box);
            cx.tb.presentHeld = false;  // V is again what drawing every step leaves
        }
    }
}

void EffectOneByOne(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant)
{
    Frames f(cx, s, layers);
    f.SetUp();
    if (variant < 0 || variant > 3) return;
    const int n = int(text.size());
    const int f0 = Nearest(f.S.FontSize() / f.g.ts);  // in points of the grid's screen
    const int tw = f.Width(f.S, text);
    const std::vector<int> cw = f.CharacterWidths(f.S, text);
    const int ch = f.BandHeight(f.RawHeight(f.S, text.left(1)));
    const double d = f.H / 2.0 - ch / 2.0;
    const bool growing = variant == 2 || variant == 3;

    // One frame: the band back to the bare picture, the character blended over it at alpha step.
    // A frame thus replaces the one before, and one that no presentation sees is left out, unless
    // its character reaches beyond the band (the ink would stay on S); the last frame of each
    // character stays on the screen and is always drawn.
    auto frame = [&](const QString& character, double x, int bandX, int bandW, int step) {
        if (growing) captionfx::SetEffectFontSize(f.S, step == 255 ? f0 : Nearest(step / 255.0 * f0), f.g);
        if (!cx.tb.StepSeen(400, step == 255) &&
            QRect(bandX, Nearest(d), bandW, ch)
                .contains(captionfx::LayersBox(x, d, layers, Nearest(f.S.TextWidth(character)),
                                               Nearest(f.S.TextHeight(character)), f.g.ts))) {
            f.Pace(400);
            return;
        }
        f.Restore(f.V, bandX, Nearest(d), bandW, ch);
        f.Draw(f.S, x, d, character);
        f.V.Blend(bandX, Nearest(d), bandW, ch, f.S, bandX, Nearest(d), step);
        f.Restore(f.S, bandX, Nearest(d), bandW, ch);
        f.Pace(400);
    };
    if (variant == 1 || variant == 3) {  // right to left
        int sum = 0;
        for (int k = n - 1; k >= 0; --k) {
            sum += cw[k];
            const int x = Nearest(f.W / 2.0 + tw / 2.0 - sum);
            for (int step = 25; step <= 255; step += 5)
                frame(Character(text, k), x, x - f.g.X(2), cw[k] + f.g.X(2), step);
        }
    } else {  // left to right
        int sum = 0;
        for (int i = 0; i < n; ++i) {
            const double x = f.W / 2.0 - tw / 2.0 + sum;
            for (int step = 25; step <= 255; step += 5) frame(Character(text, i), x, Nearest(x), cw[i], step);
            sum += cw[i];
        }
    }
}

}  // namespace starsail
