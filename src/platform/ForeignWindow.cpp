/*
 * Asks the X server about windows by id and places a Qt widget inside one. Size, existence and the
 * host watch all come down to the same geometry request, and a failed reply reads as no window.
 * Without Qt's xcb platform there is no connection, so queries answer as if nothing were there.
 */
#include "platform/ForeignWindow.h"

#include <cstdlib>

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace starsail {

namespace {
xcb_connection_t* Connection()
{
    if (QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
}  // namespace

bool ForeignWindowSize(uint64_t id, int& width, int& height)
{
    width = height = 0;
    xcb_connection_t* c = Connection();
    // X ids have 32 bits: unchecked, the cast would cut 0x100000001 down to 1 and ask about
    // another window.
    if (!c || id == 0 || id > 0xFFFFFFFFull) return false;
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(id)), &error);
    std::free(error);
    if (!g) return false;
    width = g->width;
    height = g->height;
    std::free(g);
    return true;
}

bool ForeignWindowExists(uint64_t id)
{
    int w, h;
    return ForeignWindowSize(id, w, h);
}

uint64_t RootWindowId()
{
    xcb_connection_t* c = Connection();
    if (!c) return 0;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return s ? s->root : 0;
}

bool HostWatch::Gone(int64_t nowTicks)
{
    // False can also mean not asked: lastCheck_ starts at 0, so ticks below 50000 skip the server.
    if (nowTicks - lastCheck_ < 50000) return false;
    lastCheck_ = nowTicks;
    return !ForeignWindowExists(id_);
}

void ForeignHostDelete::operator()(QWindow* host) const
{
    // Deleting a QWindow deletes its children, so they are detached first.
    for (QWindow* child : host->findChildren<QWindow*>(Qt::FindDirectChildrenOnly)) child->setParent(nullptr);
    delete host;
}

ForeignHost EmbedInto(QWidget& widget, uint64_t id, int width, int height)
{
    if (!Connection() || id == 0 || id > 0xFFFFFFFFull) return nullptr;
    ForeignHost parent(QWindow::fromWinId(WId(id)));
    if (!parent) return nullptr;
    widget.setAttribute(Qt::WA_NativeWindow);
    widget.setWindowFlags(widget.windowFlags() | Qt::FramelessWindowHint);
    // Creates the native window, without which windowHandle() could be null below.
    widget.winId();
    widget.windowHandle()->setParent(parent.get());
    widget.setGeometry(0, 0, width, height);
    return parent;
}

}  // namespace starsail
