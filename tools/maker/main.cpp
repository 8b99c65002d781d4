// starsail-maker: the window that makes a saver from photos and music, and opens one to edit.
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "MakerCommandLine.h"
#include "MakerWindow.h"
#include "platform/SanitizerDefaults.h"
#include "platform/StopSignal.h"
#include "platform/Translations.h"

namespace {
bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    using starsail::maker::MakerCommand;
    const MakerCommand cmd = starsail::maker::ParseMakerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (cmd.action) {
    case MakerCommand::Help: std::fputs(starsail::maker::MakerUsage().c_str(), stdout); return 0;
    case MakerCommand::Version: std::puts("starsail-maker " STARSAIL_VERSION); return 0;
    case MakerCommand::Usage:
        std::fprintf(stderr, "starsail-maker: %s\n%s", cmd.error.c_str(), starsail::maker::MakerUsage().c_str());
        return 2;
    case MakerCommand::Open: break;
    }
    // Without a display Qt would abort; say what is missing instead.
    if (!HasDisplay()) {
        std::fprintf(
            stderr, "starsail-maker: %s\n",
            starsail::TrStd("starsail-maker", "no display: the window needs X11 or Wayland (DISPLAY is not set)")
                .c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("starsail-maker");
    QApplication::setApplicationDisplayName("星帆图片屏幕保护制作");
    QApplication::setApplicationVersion(STARSAIL_VERSION);
    // The standard dialogs (files, colours, fonts) speak Chinese too.
    QTranslator qtBase;
    if (qtBase.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtBase);

    // TERM and INT end the maker as they end the player: open boxes close, the preview stops.
    starsail::WatchStopSignals();
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (const int n = starsail::StopSignalNumber()) QApplication::exit(starsail::SignalExitStatus(n));
    });
    stopWatch.start(100);

    starsail::maker::MakerWindow window;
    window.show();
    if (!cmd.path.empty()) {
        const QString path = QString::fromLocal8Bit(cmd.path.c_str());
        if (path.endsWith(".json")) window.OpenProject(path);
        else if (QFileInfo(path).isDir()) window.AddPictureFolder(path);
        else window.OpenSaver(path);
    }
    return app.exec();
}
