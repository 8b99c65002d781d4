// The floor of a player on this screen: a full-screen window that shows one caption line in the
// player's face and nothing else, for a few seconds. Run under /usr/bin/time -v by
// bench/show-memory.sh, beside the player and feh, in both ways a window can be shown:
//
//   empty-window            a plain Qt window, painted into Qt's backing store (a whole screen of
//                           pixels: 32 MB at 4K)
//   empty-window --stage    a ScreenWindow over a stage of the screen's size that holds only the
//                           caption's surface, shown as the player shows it (through our presenter
//                           on a local X11 display)
#include <cstring>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "display/ScreenWindow.h"
#include "surfaces/Surface.h"

namespace {
const char* const kCaption = "二十四百万像素";

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        QFont f(starsail::MapFontFace("宋体"));
        f.setPixelSize(48);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(100, 100, QString::fromUtf8(kCaption));
    }
};
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool stageWindow = argc > 1 && std::strcmp(argv[1], "--stage") == 0;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (stageWindow) {
        using namespace starsail;
        Stage stage(screen.width(), screen.height());
        Surface caption("caption", 600, 80);
        stage.Add(caption);
        caption.Move(100 * kTwipsPerPixel, 50 * kTwipsPerPixel);
        caption.SetForeColor(Rgb(255, 255, 255));
        caption.SetFontName("宋体");
        caption.SetFontSize(36);
        TextRect r{0, 0, 600, 80};
        caption.DrawText(QString::fromUtf8(kCaption), r, TextAlign::Left, true);
        ScreenWindow w(stage);
        w.setWindowFlags(Qt::FramelessWindowHint);
        w.setGeometry(screen);
        w.show();
        QTimer present;
        QObject::connect(&present, &QTimer::timeout, [&] { w.Present(stage.TakeDirty()); });
        present.start(100);
        QTimer::singleShot(3000, &app, &QApplication::quit);
        return app.exec();
    }
    Window w;
    w.setAttribute(Qt::WA_OpaquePaintEvent);
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setGeometry(screen);
    w.show();
    QTimer::singleShot(3000, &app, &QApplication::quit);
    return app.exec();
}
