// Languages. Our own command-line texts (help, usage errors, the messages of starsail-pack) are
// written in English and translated to Chinese under a zh* locale. Qt's own texts (standard
// buttons, the colour, font and folder dialogs) are always Chinese, the language of every window
// of the saver; the saver's own window texts are Chinese as they stand and never translated.
#pragma once
#include <string>

#include <QString>

namespace starsail {

// The first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set starts with "zh".
bool ChineseLocale();
// Installs Qt's Chinese translations and ours into the application object (call once it exists).
// False when Qt's translation file is missing.
bool LoadTranslations();
// A command-line text in the language of the locale; needs no application object.
QString Tr(const char* context, const char* text);
std::string TrStd(const char* context, const char* text);
// The same with %1, %2… filled in from args (strings); a text found only through a variable is
// marked with QT_TRANSLATE_NOOP(context, …) for lupdate.
template <typename... A>
std::string TrFill(const char* context, const char* text, const A&... args)
{
    const QString t = Tr(context, text);
    if constexpr (sizeof...(args) == 0) return t.toStdString();
    else return t.arg(QString::fromStdString(std::string(args))...).toStdString();
}

}  // namespace starsail
