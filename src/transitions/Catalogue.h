// The one table of the 32 transition styles: code, the text of its StyleList row, how its variant
// is chosen, its routine, and how the player and the preview call it (arguments built from W, H and
// r2, r3, r4). The settings dialog's list and the dispatch both read this table.
#pragma once
#include <array>
#include <string>

#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {

struct StyleSurfaces {
    Surface& dst;   // PicDst
    Surface& src;   // PicSource
    Surface& tmp;   // PicTmp
    Surface& p4;    // P4
};

struct StyleCall {
    int W, H;
    Variants r;
    bool preview;
};

using StyleRoutine = void (*)(TimeBase&, StyleSurfaces&, const StyleCall&);

struct StyleRow {
    int code;
    const char* text;         // the StyleList row
    const char* variantRule;  // "r2", "r3", "r4" or "none"
    const char* routine;      // routine name(s)
    StyleRoutine run;         // builds the player's or the preview's arguments and calls the routine
    // The arguments it passes, for inspection (bench, tests): e.g. "(2, 100, 100)".
    std::string (*describe)(const StyleCall&);
};

constexpr int kStyleCount = 32;
const std::array<StyleRow, kStyleCount>& StyleCatalogue();

// Calls the routine of code with the arguments of the catalogue; a code outside 0..31 calls nothing.
void RunStyle(TimeBase& tb, int code, StyleSurfaces& s, const StyleCall& call);
// The common last step of every transition.
void FinishTransition(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp);

}  // namespace starsail
