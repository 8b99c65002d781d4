// Font faces of Windows on Linux. Saver files made on Windows name faces such as 宋体 or SimHei;
// each maps to an installed face of the same kind (Song/Ming, Hei, Kai, FangSong, rounded), chosen
// from a preference list among the families fontconfig reports, with any CJK face as the last resort.
#include <algorithm>
#include <map>
#include <vector>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include "surfaces/Surface.h"

namespace starsail {

namespace {

enum class FaceKind { Song, Hei, YaHei, Kai, FangSong, Li, Round };

// Installed candidates per kind, best first. Later entries are of a nearby kind.
const std::vector<QString>& Preferences(FaceKind kind)
{
    static const std::vector<QString> song = {
        "Noto Serif CJK SC", "Source Han Serif SC", "Source Han Serif CN", "AR PL UMing CN",   "AR PL SungtiL GB",
        "AR PL New Sung",    "Fandol Song",         "AR PL UMing TW",      "Noto Sans CJK SC", "WenQuanYi Zen Hei"};
    static const std::vector<QString> hei = {"Noto Sans CJK SC",    "Source Han Sans SC",  "Source Han Sans CN",
                                             "WenQuanYi Zen Hei",   "WenQuanYi Micro Hei", "Fandol Hei",
                                             "Droid Sans Fallback", "AR PL UMing CN"};
    static const std::vector<QString> yahei = {"Noto Sans CJK SC",  "Source Han Sans SC",  "WenQuanYi Micro Hei",
                                               "WenQuanYi Zen Hei", "Droid Sans Fallback", "AR PL UMing CN"};
    static const std::vector<QString> kai = {"AR PL UKai CN",    "AR PL KaitiM GB",   "Fandol Kai",
                                             "AR PL UKai TW",    "Noto Serif CJK SC", "AR PL UMing CN",
                                             "WenQuanYi Zen Hei"};
    static const std::vector<QString> fangsong = {"Fandol Fang",         "AR PL UMing CN", "Noto Serif CJK SC",
                                                  "Source Han Serif SC", "AR PL UKai CN",  "WenQuanYi Zen Hei"};
    // 隶书 has no free counterpart; the brush-like Kai faces are the closest.
    static const std::vector<QString> li = {"AR PL UKai CN", "AR PL KaitiM GB", "Fandol Kai", "AR PL UMing CN",
                                            "WenQuanYi Zen Hei"};
    static const std::vector<QString> round = {"WenQuanYi Micro Hei", "Noto Sans CJK SC",    "Source Han Sans SC",
                                               "WenQuanYi Zen Hei",   "Droid Sans Fallback", "AR PL UMing CN"};
    switch (kind) {
    case FaceKind::Song: return song;
    case FaceKind::Hei: return hei;
    case FaceKind::YaHei: return yahei;
    case FaceKind::Kai: return kai;
    case FaceKind::FangSong: return fangsong;
    case FaceKind::Li: return li;
    case FaceKind::Round: return round;
    }
    return song;
}

// Windows faces by their Chinese and English names (lower case).
const std::map<QString, FaceKind>& KnownFaces()
{
    static const std::map<QString, FaceKind> known = {
        {"宋体", FaceKind::Song},
        {"新宋体", FaceKind::Song},
        {"simsun", FaceKind::Song},
        {"nsimsun", FaceKind::Song},
        {"宋体-方正超大字符集", FaceKind::Song},
        {"simsun-extb", FaceKind::Song},
        {"黑体", FaceKind::Hei},
        {"simhei", FaceKind::Hei},
        {"微软雅黑", FaceKind::YaHei},
        {"microsoft yahei", FaceKind::YaHei},
        {"楷体_gb2312", FaceKind::Kai},
        {"楷体", FaceKind::Kai},
        {"kaiti_gb2312", FaceKind::Kai},
        {"kaiti", FaceKind::Kai},
        {"仿宋_gb2312", FaceKind::FangSong},
        {"仿宋", FaceKind::FangSong},
        {"fangsong_gb2312", FaceKind::FangSong},
        {"fangsong", FaceKind::FangSong},
        {"隶书", FaceKind::Li},
        {"lisu", FaceKind::Li},
        {"幼圆", FaceKind::Round},
        {"youyuan", FaceKind::Round},
    };
    return known;
}

struct InstalledFaces {
    std::map<QString, QString> byLowerName;  // lower-case family -> family as installed
    QString anyCjk;                          // first family that writes Simplified Chinese
};

// The font list does not change while the program runs; it is read once a GUI application exists.
const InstalledFaces* Installed()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    static const InstalledFaces faces = [] {
        InstalledFaces f;
        const QStringList families = QFontDatabase::families();
        for (const QString& family : families) f.byLowerName.emplace(family.toLower(), family);
        for (const QString& family : families) {
            const auto systems = QFontDatabase::writingSystems(family);
            if (std::find(systems.begin(), systems.end(), QFontDatabase::SimplifiedChinese) != systems.end()) {
                f.anyCjk = family;
                break;
            }
        }
        return f;
    }();
    return &faces;
}

bool HasNonAscii(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0x7F; });
}

}  // namespace

QString MapFontFace(const std::string& face)
{
    QString name = QString::fromStdString(face).trimmed();
    // "@宋体" is the vertical-writing form of a face on Windows; the face itself is meant.
    if (name.startsWith('@')) name = name.mid(1).trimmed();
    const QString key = name.toLower();
    const InstalledFaces* installed = Installed();

    auto known = KnownFaces().find(key);
    if (known != KnownFaces().end()) {
        const auto& prefs = Preferences(known->second);
        if (!installed) return prefs.front();
        for (const QString& candidate : prefs) {
            auto it = installed->byLowerName.find(candidate.toLower());
            if (it != installed->byLowerName.end()) return it->second;
        }
        return installed->anyCjk.isEmpty() ? prefs.front() : installed->anyCjk;
    }
    if (!installed) return name;
    auto it = installed->byLowerName.find(key);
    if (it != installed->byLowerName.end()) return it->second;
    // An unknown Chinese face name (华文行楷, 方正舒体, …) would otherwise fall to a Latin default.
    if (HasNonAscii(name) && !installed->anyCjk.isEmpty()) {
        for (const QString& candidate : Preferences(FaceKind::Song)) {
            auto found = installed->byLowerName.find(candidate.toLower());
            if (found != installed->byLowerName.end()) return found->second;
        }
        return installed->anyCjk;
    }
    // Latin faces (Arial, Times New Roman) are left to fontconfig's own substitution.
    return name;
}

}  // namespace starsail
