// Caption effects: the caption colours, layered text drawing and the table of the effects.
#pragma once
#include <array>
#include <string>
#include <vector>

#include <QString>

#include "platform/ShowCounts.h"
#include "platform/TimeBase.h"
#include "surfaces/CanvasScale.h"
#include "surfaces/Surface.h"

namespace starsail {

// Colour of each caption layer, lowest (closest to the shadow colour) first.
struct CaptionColours {
    std::vector<float> red, green, blue;
};

// The caption font as the show set it up (effects that change sizes restore these).
struct CaptionFont {
    int size = 9;       // FontSize as a whole number
    bool bold = false;  // FontBold is "1"
};

struct CaptionSurfaces {
    Surface& V;  // PicDst, the visible surface
    Surface& C;  // PicSource, the clean copy of the picture
    Surface& S;  // PicTmp, the scratch surface
};

struct CaptionContext {
    TimeBase& tb;
    const CaptionColours& colours;
    CaptionFont font;
    // The canvas the show draws on. Off 800 x 600 and 1024 x 768 the effects count their frames on
    // a 1024 x 768 grid and scale its lengths onto the canvas; the default leaves every formula as
    // it stands, whatever the surfaces' size.
    CanvasScale canvas = {};
};

// A point size as a 1024 x 768 screen shows it, on the canvas: scaled with the canvas height. A size
// the surfaces take there (above 0, up to 2160) stays within what they take; any other stays as it
// is, so that it is refused as it would be there.
double CaptionPoints(double points, const CanvasScale& canvas);

// One caption effect: code, the text of its FontList row, how its variant is chosen, and its routine.
struct EffectRow {
    int code;
    const char* text;
    VariantRule variant;
    void (*draw)(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant);
};
const std::array<EffectRow, kEffectCount>& EffectTable();

// The ramp from the shadow colour to the text colour, one colour per layer. Error 11 for no layer,
// error 9 for a negative count, error 6 for more than kMaxCaptionLayers (a settings file can hold
// any number; thousands of layers would stall every frame).
constexpr int32_t kMaxCaptionLayers = 256;
void BuildCaptionColours(CaptionColours& out, int32_t shadowColour, int32_t textColour, int32_t layers);
void DrawLayeredText(const CaptionContext& cx, Surface& surface, float x, float y, int layers, const QString& text);
void DrawLayeredTextSized(const CaptionContext& cx, Surface& surface, float x, float y, int layers, const QString& text,
                          int32_t w, int32_t h);
// Draws the caption with the effect of code and the variant its row names; a code outside the
// table draws nothing.
void DrawCaption(const CaptionContext& cx, CaptionSurfaces& s, int code, const QString& text, Variants r, int layers);

// The effects. Each returns when the caption stands in its final place on V; C and S may then
// hold anything. A variant outside the effect's range draws no frames.
void EffectSlideIn(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant);
void EffectFlyIn(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant);
void EffectGather(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text);
void EffectSpiral(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant);
// Draws straight onto V; C keeps the bare picture. Leaves V's extra character spacing at -1.
void EffectStretch(const CaptionContext& cx, Surface& V, Surface& C, int layers, const QString& text, int variant);
void EffectShrinkDrop(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant);
void EffectOneByOne(const CaptionContext& cx, CaptionSurfaces& s, int layers, const QString& text, int variant);

}  // namespace starsail
