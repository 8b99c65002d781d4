/*
 * One table answers both questions: a tag finds its kind, a kind its way of reading.
 */
#include "package/PictureKind.h"

#include <array>

namespace starsail {

namespace {
struct KindRow {
    PictureKind kind;
    const char* tag;
    bool readInPlace;
};
constexpr std::array<KindRow, 3> kKinds = {{
    {PictureKind::Jpeg, "JPG", true},
    {PictureKind::Bmp, "BMP", false},
    {PictureKind::Gif, "GIF", true},
}};

// Changes ASCII letters only, whatever the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
}  // namespace

PictureKind PictureKindOfTag(std::string_view tag)
{
    // The loop reads tag[0] to tag[2], so "JPEG" or an empty tag must leave here.
    if (tag.size() != 3) return PictureKind::Other;
    for (const KindRow& row : kKinds)
        if (Upper(tag[0]) == row.tag[0] && Upper(tag[1]) == row.tag[1] && Upper(tag[2]) == row.tag[2]) return row.kind;
    return PictureKind::Other;
}

bool ReadInPlace(PictureKind kind)
{
    for (const KindRow& row : kKinds)
        if (row.kind == kind) return row.readInPlace;
    // Reached by Other, which has no row.
    return false;
}

}  // namespace starsail
