#include "display/ScreenWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace starsail {

ScreenWindow::ScreenWindow(Stage& stage, QWidget* parent) : QWidget(parent), stage_(stage)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ScreenWindow::Present(const QRegion& region)
{
    if (frame_.width() != stage_.Width() || frame_.height() != stage_.Height()) {
        stage_.ComposeInto(frame_);
        repaint();
        return;
    }
    if (region.isEmpty()) return;
    for (const QRect& r : region) stage_.ComposeRect(frame_, r);
    repaint(region);
}

void ScreenWindow::paintEvent(QPaintEvent* e)
{
    if (frame_.isNull()) stage_.ComposeInto(frame_);
    QPainter p(this);
    for (const QRect& r : e->region()) p.drawImage(r, frame_, r);
}

void ScreenWindow::mousePressEvent(QMouseEvent* e)
{
    if (onClick) onClick(int(e->position().x()), int(e->position().y()));
}

void ScreenWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (onMouseMove) onMouseMove(int(e->position().x()), int(e->position().y()));
}

void ScreenWindow::keyPressEvent(QKeyEvent* e)
{
    if (onKey) onKey(e->key());
}

void ScreenWindow::closeEvent(QCloseEvent* e)
{
    if (onCloseRequest) {
        e->ignore();
        onCloseRequest();
    } else {
        e->accept();
    }
}

}  // namespace starsail
