// Text in saver and settings files is in code page 936 (GBK); inside the program text is UTF-8.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace starsail {

// Bytes that are not valid GBK become U+FFFD; the conversion never fails.
std::string Cp936ToUtf8(std::string_view bytes);
// Nothing when the text has a character that code page 936 cannot hold.
std::optional<std::string> Utf8ToCp936(std::string_view text);

}  // namespace starsail
