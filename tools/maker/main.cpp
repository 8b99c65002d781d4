// starsail-maker: the window that makes a saver from photos and music, and opens one to edit.
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <QTimer>

#include "MakerWindow.h"
#include "platform/SanitizerDefaults.h"
#include "platform/StopSignal.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("starsail-maker");
    QApplication::setApplicationDisplayName("星帆图片屏幕保护制作");
    // The standard dialogs (files, colours, fonts) speak Chinese too.
    QTranslator qtBase;
    if (qtBase.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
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
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) {
        const QString path = args[1];
        if (path.endsWith(".json")) window.OpenProject(path);
        else if (QFileInfo(path).isDir()) window.AddPictureFolder(path);
        else window.OpenSaver(path);
    }
    return app.exec();
}
