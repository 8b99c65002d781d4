// Another program's X11 window, named by its id (what "/p ID" passes): its client size, whether it
// still exists, and embedding one of our windows into it.
#pragma once
#include <cstdint>
#include <memory>

#include <QWindow>

class QWidget;

namespace starsail {

// False when there is no X11 display or no such window.
bool ForeignWindowSize(uint64_t id, int& width, int& height);
bool ForeignWindowExists(uint64_t id);
// The root window of the default screen, 0 without an X11 display.
uint64_t RootWindowId();
// Rate-limited check that a host window still exists: at most one round trip every half second
// of nowTicks (10 µs ticks).
class HostWatch {
public:
    explicit HostWatch(uint64_t id) : id_(id) {}
    bool Gone(int64_t nowTicks);

private:
    uint64_t id_;
    int64_t lastCheck_ = 0;
};
// Makes widget a child of the foreign window at (0, 0) with the given size. The result stands for
// the foreign window (nullptr when there is none): keep it until the widget has gone.
std::unique_ptr<QWindow> EmbedInto(QWidget& widget, uint64_t id, int width, int height);

}  // namespace starsail
