// The kinds of picture the player shows, known by a three-letter tag: the tag of an embedded entry
// or the last three characters of a linked picture's path, in any case.
#pragma once
#include <string_view>

namespace starsail {

enum class PictureKind { Other, Jpeg, Bmp, Gif };

PictureKind PictureKindOfTag(std::string_view tag);  // Other when the tag names no picture kind
// Entries of these kinds are read straight from the saver file; every other entry that is opened
// by name (BMP pictures, music) is extracted to disk first.
bool ReadInPlace(PictureKind kind);

}  // namespace starsail
