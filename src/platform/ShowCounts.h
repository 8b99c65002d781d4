// How many transition styles and caption effects there are: the catalogue and the effect table hold
// one row for each, the flag records of the package and the settings file one character for each.
#pragma once
#include <array>

namespace starsail {

inline constexpr int kStyleCount = 32;
inline constexpr int kEffectCount = 7;

using StyleSet = std::array<bool, kStyleCount>;    // which styles are enabled, by code
using EffectSet = std::array<bool, kEffectCount>;  // which caption effects are enabled, by code

}  // namespace starsail
