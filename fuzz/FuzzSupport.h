// What every harness shares: a Qt application on the offscreen platform (the picture loader's
// plugins need one) and a private file the input is written to for the readers that take a path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace starsail::fuzz {

void StartQt();
// A file of this process's own in the temporary directory, holding prefix + data.
const std::string& InputFile(std::string_view prefix, const uint8_t* data, size_t size);

}  // namespace starsail::fuzz
