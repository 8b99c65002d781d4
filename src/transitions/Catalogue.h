// The one table of the transition styles: code, the text of its StyleList row, how its variant is
// chosen, its routine(s), and the arguments the player and the preview pass (built from W, H and
// r2, r3, r4). The arguments are computed once per call; the call and its description both use them.
// The settings dialog's list and the dispatch both read this table.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/ShowCounts.h"
#include "platform/TimeBase.h"
#include "surfaces/Surface.h"

namespace starsail {

struct StyleSurfaces {
    Surface& dst;  // PicDst
    Surface& src;  // PicSource
    Surface& tmp;  // PicTmp
    Surface& p4;   // P4
};

struct StyleCall {
    int W, H;
    Variants r;
    bool preview;
};

// What a row passes to its routine: which of its routines, and the whole-number arguments in order.
struct StyleArgs {
    int routine = 0;
    std::array<int, 3> values{};
    int count = 0;
};

// A routine of a family file, bound so that it takes its surfaces from StyleSurfaces and its numbers
// from StyleArgs. `surfaces` is 2 (PicDst, PicSource), 3 (and PicTmp) or 4 (and P4).
struct StyleRoutine {
    const char* name = nullptr;
    void (*call)(TimeBase&, StyleSurfaces&, const StyleArgs&) = nullptr;
    int surfaces = 0;
    int counts = 0;  // how many numbers it takes
};

struct StyleRow {
    int code;
    const char* text;  // the StyleList row
    VariantRule variant;
    std::array<StyleRoutine, 2> routines;  // the second only where the variant picks another routine
    StyleArgs (*args)(const StyleCall&);
    bool previewClearsTmp = false;  // the preview erases PicTmp after it

    // The arguments it passes, as text (bench, tests): e.g. "(2, 100, 100)" or "(PicTmp, 4)".
    std::string describe(const StyleCall& call) const;
};

const std::array<StyleRow, kStyleCount>& StyleCatalogue();

// The call as the routines see it: on a player canvas other than 800 x 600 and 1024 x 768 the
// arguments are those of the 1024 x 768 grid, which RunStyle then scales to the canvas.
StyleCall GridCall(const StyleCall& call);

// Calls the routine of code with the arguments of the catalogue; a code outside the table calls nothing.
void RunStyle(TimeBase& tb, int code, StyleSurfaces& s, const StyleCall& call);
// The common last step of every transition.
void FinishTransition(TimeBase& tb, Surface& dst, Surface& src, Surface& tmp);

namespace bind {
template <typename... N>
concept Counts = (std::is_same_v<N, int> && ...);

template <typename... N>
requires Counts<N...>
constexpr StyleRoutine Shape(void (*)(TimeBase&, Surface&, Surface&, N...))
{
    return {nullptr, nullptr, 2, sizeof...(N)};
}
template <typename... N>
requires Counts<N...>
constexpr StyleRoutine Shape(void (*)(TimeBase&, Surface&, Surface&, Surface&, N...))
{
    return {nullptr, nullptr, 3, sizeof...(N)};
}
template <typename... N>
requires Counts<N...>
constexpr StyleRoutine Shape(void (*)(TimeBase&, Surface&, Surface&, Surface&, Surface&, N...))
{
    return {nullptr, nullptr, 4, sizeof...(N)};
}

template <auto F, size_t... K>
void Call(TimeBase& tb, StyleSurfaces& s, const StyleArgs& a, std::index_sequence<K...>)
{
    constexpr int surfaces = Shape(F).surfaces;
    if constexpr (surfaces == 2) F(tb, s.dst, s.src, a.values[K]...);
    else if constexpr (surfaces == 3) F(tb, s.dst, s.src, s.tmp, a.values[K]...);
    else F(tb, s.dst, s.src, s.tmp, s.p4, a.values[K]...);
}

template <auto F>
void Invoke(TimeBase& tb, StyleSurfaces& s, const StyleArgs& a)
{
    Call<F>(tb, s, a, std::make_index_sequence<size_t(Shape(F).counts)>{});
}
}  // namespace bind

// The binding of one routine: StyleRoutine{"Name", call, surfaces, counts}.
template <auto F>
constexpr StyleRoutine BindStyle(const char* name)
{
    StyleRoutine r = bind::Shape(F);
    r.name = name;
    r.call = &bind::Invoke<F>;
    return r;
}

}  // namespace starsail
