// `starsail --info`: what play mode would read, as one JSON object.
#pragma once
#include <string>

#include "show/SaverContext.h"

namespace starsail {

// Reads the show package and the settings file beside it as play mode does and returns the JSON text.
std::string InspectSaver(SaverContext& ctx);
std::string JsonString(const std::string& text);

}  // namespace starsail
