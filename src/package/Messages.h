// The messages of the writer and the importer in the locale's language. Mark each text with
// QT_TRANSLATE_NOOP("package", …) where it is written, so that lupdate finds it.
#pragma once
#include <string>

#include <QtGlobal>

#include "platform/Translations.h"

namespace starsail {

template <typename... A>
std::string PackSay(const char* text, const A&... args)
{
    return TrFill("package", text, args...);
}

}  // namespace starsail
