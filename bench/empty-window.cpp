// The floor of any Qt player on this screen: a full-screen window that draws one caption line in
// the player's face and nothing else, for a few seconds. Run under /usr/bin/time -v by
// bench/show-memory.sh, beside the player and feh.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "surfaces/Surface.h"

namespace {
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
        p.drawText(100, 100, QString::fromUtf8("二十四百万像素"));
    }
};
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w;
    w.setAttribute(Qt::WA_OpaquePaintEvent);
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setGeometry(QGuiApplication::primaryScreen()->geometry());
    w.show();
    QTimer::singleShot(3000, &app, &QApplication::quit);
    return app.exec();
}
