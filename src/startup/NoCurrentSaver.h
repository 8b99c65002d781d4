// The menu entry "星帆图片屏幕保护" opens the settings of the current saver; before any install
// there is none, and the user is told what to do instead of seeing nothing.
#pragma once
#include <optional>
#include <string>

namespace starsail {

// The maker of this build: starsail-maker beside program, else the one on PATH.
std::optional<std::string> FindMaker(const std::string& program = "/proc/self/exe");
// The box that says how a saver becomes current and offers to open the maker; Yes starts it.
// Returns the exit status: 0 when the maker was started, else 2. Not interactive (no screen for
// boxes): no box, status 2.
int OfferMakerForNoCurrentSaver(bool interactive);

}  // namespace starsail
