/*
 * Serves two kinds of lookup: Tr asks this program's translator directly, while LoadTranslations
 * hands it and Qt's own to the application object. The locale decides once, at the translator's
 * first use, whether it is filled, so later changes to the environment don't alter its texts.
 */
#include "platform/Translations.h"

#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace starsail {

namespace {
// Ours: built from translations/starsail_zh_CN.ts into the programs' resources.
QTranslator& OwnTranslator()
{
    static QTranslator* translator = [] {
        auto* t = new QTranslator;
        if (ChineseLocale()) (void)t->load(QStringLiteral(":/i18n/starsail_zh_CN.qm"));
        return t;
    }();
    return *translator;
}
}  // namespace

bool ChineseLocale()
{
    // An empty variable counts as unset and the first non-empty one decides alone: LANGUAGE=en
    // with LANG=zh_CN gives false.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return std::strncmp(v, "zh", 2) == 0;
    }
    return false;
}

bool LoadTranslations()
{
    static QTranslator* qt = nullptr;
    if (!QCoreApplication::instance()) return false;
    // A failed load leaves qt null, so a later call tries again.
    if (!qt) {
        qt = new QTranslator;
        if (!qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete qt;
            qt = nullptr;
        }
    }
    if (qt) QCoreApplication::installTranslator(qt);
    if (!OwnTranslator().isEmpty()) QCoreApplication::installTranslator(&OwnTranslator());
    return qt != nullptr;
}

QString Tr(const char* context, const char* text)
{
    const QString t = OwnTranslator().translate(context, text);
    return t.isEmpty() ? QString::fromUtf8(text) : t;
}

std::string TrStd(const char* context, const char* text) { return Tr(context, text).toStdString(); }

}  // namespace starsail
