/*
 * Shows the stage's picture and hands input to optional callbacks. Present composes a new frame
 * and paints it; other paint events redraw the stored frame_, composing one only if none exists
 * yet.
 */
#include "platform/ScreenWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace starsail {

ScreenWindow::ScreenWindow(Stage& stage, QWidget* parent) : QWidget(parent), stage_(stage)
{
    // With these two attributes Qt doesn't clear the background before paintEvent, which could
    // flicker between frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ScreenWindow::Present()
{
    stage_.ComposeInto(frame_);
    // Paints before returning, where update() would only queue the paint.
    repaint();
}

void ScreenWindow::paintEvent(QPaintEvent*)
{
    if (frame_.isNull()) stage_.ComposeInto(frame_);
    QPainter p(this);
    p.drawImage(0, 0, frame_);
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
        // The window stays open; the handler decides what a close request leads to.
        e->ignore();
        onCloseRequest();
    } else {
        e->accept();
    }
}

}  // namespace starsail
