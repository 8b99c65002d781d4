/*
 * Sizes and reads lists by their own first index, raising a numbered error for a bad range or
 * index.
 */
#include "show/SaverSettings.h"

#include "platform/RunError.h"

namespace starsail {

void TextList::Size(int64_t firstIndex, int64_t lastIndex)
{
    if (lastIndex < firstIndex) RaiseError(err::SubscriptOutOfRange);
    if (lastIndex - firstIndex >= 100'000'000) RaiseError(err::OutOfMemory);
    first = int(firstIndex);
    // Bounds 0 and 3 give 4 empty items; earlier contents are dropped, even for the same range.
    items.assign(size_t(lastIndex - firstIndex + 1), std::string());
}

const std::string& TextList::At(int64_t i) const
{
    if (i < first || i > Last()) RaiseError(err::SubscriptOutOfRange);
    return items[size_t(i - first)];
}

std::string& TextList::At(int64_t i)
{
    if (i < first || i > Last()) RaiseError(err::SubscriptOutOfRange);
    return items[size_t(i - first)];
}

}  // namespace starsail
