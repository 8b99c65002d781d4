/*
 * Shows a stage in a Qt widget by one of two routes, and blackens other monitors. Present, called
 * from outside, and paintEvent, called by Qt for exposes and repaints, both go through
 * EnsurePresenter while wantPresenter_ holds. Once that fails, wantPresenter_ drops to false for
 * good and Qt's backing store takes over. Grabs into a pixmap go through paintEvent's own
 * composing on either route. Input goes out through optional callbacks.
 */
#include "display/ScreenWindow.h"

#include <cstdlib>

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include "display/X11Presenter.h"

namespace starsail {

ScreenWindow::ScreenWindow(Stage& stage, QWidget* parent) : QWidget(parent), stage_(stage)
{
    // paintEvent covers its whole region, with black outside the stage, so Qt need not clear
    // first; any pixel left out there would keep stale content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt reports moves only while a button is held down.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Painting on screen with no paint engine: Qt makes no backing store for the window.
    wantPresenter_ = X11Presenter::ShmPresent(X11Presenter::QtConnection());
    if (wantPresenter_) setAttribute(Qt::WA_PaintOnScreen);
}

// Defined here because the header only forward-declares X11Presenter, and the unique_ptr needs the
// complete type to delete it.
ScreenWindow::~ScreenWindow() = default;

// Qt expects a null engine from a widget that paints on screen by itself; the answer changes
// together with wantPresenter_.
QPaintEngine* ScreenWindow::paintEngine() const { return wantPresenter_ ? nullptr : QWidget::paintEngine(); }

bool ScreenWindow::EnsurePresenter()
{
    if (!wantPresenter_) return false;
    const auto id = uint32_t(winId());  // a new native window (new flags, embedding) needs a new presenter
    if (presenter_ && presenter_->Window() == id) return true;
    presenter_.reset();
    // Stage pixels must be window pixels one to one, so any scaling rules the presenter out.
    if (windowHandle() && windowHandle()->devicePixelRatio() == 1.0)
        presenter_ = X11Presenter::Create(X11Presenter::QtConnection(), id);
    if (presenter_) return true;
    // Nothing sets this back to true. With on-screen painting off, the queued update paints the
    // whole window through Qt.
    wantPresenter_ = false;
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
    return false;
}

void ScreenWindow::Present(const QRegion& region)
{
    if (region.isEmpty()) return;
    if (wantPresenter_) {
        if (!isVisible()) return;  // its first expose shows it all
        if (EnsurePresenter()) {
            presenter_->Present(stage_, region);
            return;
        }
    }
    // Also reached when EnsurePresenter has just given up. Unlike update(), repaint() runs
    // paintEvent before it returns.
    repaint(region);
}

// Composes straight from the surfaces into the window's backing store (no frame in between): where
// it is a plain 32-bit image, by row copies; elsewhere through a painter, piece by piece.
void ScreenWindow::paintEvent(QPaintEvent* e)
{
    const QRect stageRect(0, 0, stage_.Width(), stage_.Height());
    // Where this paint goes: the backing store while the window repaints, a pixmap while it is grabbed.
    QPoint redirection;
    QPaintDevice* device = redirected(&redirection);
    // No redirection means Qt wants the real window painted. If the presenter fails here,
    // returning unpainted is fine: EnsurePresenter has queued an update.
    if (!device && wantPresenter_) {
        if (EnsurePresenter()) presenter_->Present(stage_, e->region());
        return;
    }
    if (device && device->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(device);
        const QImage::Format f = image->format();
        if ((f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied) &&
            image->devicePixelRatio() == 1.0) {
            auto* bits = reinterpret_cast<uint32_t*>(image->bits());
            // In pixels, not bytes: 7680 bytes per line give a stride of 1920.
            const qsizetype stride = image->bytesPerLine() / 4;
            stage_.ComposeRegion(bits, stride, image->width(), image->height(), e->region(), -redirection);
            // A window of 1024x768 with a stage of 800x600 leaves a strip on the right and one at
            // the bottom to blacken.
            const QRegion outside = e->region() - stageRect;
            if (!outside.isEmpty()) {
                QPainter p(this);
                for (const QRect& r : outside) p.fillRect(r, Qt::black);
            }
            return;
        }
    }
    QPainter p(this);
    const QColor back(RedOf(stage_.BackColor()), GreenOf(stage_.BackColor()), BlueOf(stage_.BackColor()));
    for (const QRect& r : e->region()) {
        // Pieces are drawn in the order they come, later ones over earlier ones. Blank surfaces
        // are filled with their one colour instead of reading an image. For a surface at (100,
        // 50), a piece at (120, 60) is read from (20, 10) of its image.
        stage_.ForEachPiece(r, [&](const Surface* s, const QRect& piece) {
            if (s && !s->Blank())
                p.drawImage(piece.topLeft(), s->Image(), piece.translated(-s->LeftPixels(), -s->TopPixels()));
            else p.fillRect(piece, s ? QColor::fromRgb(s->BlankPixel()) : back);
        });
    }
    for (const QRect& r : e->region() - stageRect) p.fillRect(r, Qt::black);
}

void ScreenWindow::mousePressEvent(QMouseEvent* e)
{
    // Positions are fractional in Qt 6; the cast cuts 12.7 to 12.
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
    // With a handler set, the window stays open and the handler decides what follows; without one
    // it closes as usual.
    if (onCloseRequest) {
        e->ignore();
        onCloseRequest();
    } else {
        e->accept();
    }
}

CoverWindow::CoverWindow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);
    // Any X11 connection will do, as filling needs no shared memory. The choice is made once and
    // has no fallback.
    serverFills_ = X11Presenter::QtConnection() != nullptr;
    if (serverFills_) setAttribute(Qt::WA_PaintOnScreen);
}

QPaintEngine* CoverWindow::paintEngine() const { return serverFills_ ? nullptr : QWidget::paintEngine(); }

void CoverWindow::paintEvent(QPaintEvent* e)
{
    QPoint offset;
    // A grab redirects to a pixmap, which the server's fill would not reach, so it takes the
    // painter below.
    if (serverFills_ && !redirected(&offset)) {
        xcb_connection_t* c = X11Presenter::QtConnection();
        const auto id = uint32_t(winId());
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        // The depth costs a round trip. Depth 24 gives pixel 0, depth 32 gives 0xFF000000; a
        // missing reply counts as 0.
        const uint32_t black = g && g->depth == 32 ? 0xFF000000u : 0;  // opaque where there is alpha
        std::free(g);
        // Must precede the clears, which paint with the background pixel.
        xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &black);
        for (const QRect& r : e->region())
            xcb_clear_area(c, 0, id, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()));
        // xcb buffers requests, so without a flush the fill could wait for later traffic.
        xcb_flush(c);
        return;
    }
    QPainter(this).fillRect(e->rect(), Qt::black);
}

void CoverWindow::mousePressEvent(QMouseEvent*)
{
    if (onClick) onClick();
}

void CoverWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (onMouseMove) onMouseMove(int(e->globalPosition().x()), int(e->globalPosition().y()));
}

void CoverWindow::keyPressEvent(QKeyEvent*)
{
    if (onKey) onKey();
}

}  // namespace starsail
