// Another program's X11 window, named by its id (what "/p ID" passes): its client size, whether it
// still exists, and embedding one of our windows into it.
#pragma once
#include <cstdint>
#include <memory>

class QWidget;
class QWindow;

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
// Stands for a foreign window in Qt. Keep it until the embedded widget has gone; deleted first, it
// lets go of the widget's window rather than taking it along.
struct ForeignHostDelete {
    void operator()(QWindow* host) const;
};
using ForeignHost = std::unique_ptr<QWindow, ForeignHostDelete>;
// Makes widget a child of the foreign window at (0, 0) with the given size; nullptr when there is
// no such window.
[[nodiscard]] ForeignHost EmbedInto(QWidget& widget, uint64_t id, int width, int height);

}  // namespace starsail
