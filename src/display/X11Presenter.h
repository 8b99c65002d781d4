// Shows a stage in an X11 window with no screen-sized buffer on either side: pieces of surfaces whose
// pixels live in shared memory are put straight from there (MIT-SHM), one-colour pieces (blank
// surfaces, the form's background) are filled by the server, and the rest goes through a small
// staging segment in chunks. Present returns once the server has read every surface pixel it was
// given, so the show may draw on its surfaces again at once.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QRegion>

#include "surfaces/SharedPixels.h"
#include "surfaces/Stage.h"

struct xcb_connection_t;

namespace starsail {

class X11Presenter final : public SharedBlockObserver {
public:
    // The connection of Qt's xcb platform, or null on any other platform.
    static xcb_connection_t* QtConnection();
    // Whether the connection has MIT-SHM at all (cheap: no round trip after the first).
    static bool ShmPresent(xcb_connection_t* c);
    // Whether the X server is XWayland (a Wayland compositor's X11 side).
    static bool IsXWayland(xcb_connection_t* c);
    // Takes the keyboard for a window the window manager does not manage, so keys reach it without
    // the input focus (which XWayland's window manager keeps to itself); false while it cannot yet.
    static bool GrabKeyboard(xcb_connection_t* c, uint32_t window);
    // A presenter for the window, or null (why says what is missing) when the server cannot take
    // shared memory from us or the window's pixels are not 32-bit TrueColor in our byte order.
    static std::unique_ptr<X11Presenter> Create(xcb_connection_t* c, uint32_t window, std::string* why = nullptr);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    uint32_t Window() const { return window_; }
    // Shows region (window pixels, which are stage pixels) as the stage composes it; what lies
    // outside the stage turns black.
    void Present(const Stage& stage, const QRegion& region);

    static constexpr size_t kStagingBytes = size_t(2) << 20;  // two halves, one filled while the other is read
    // Rectangles put straight from surfaces, put through staging, filled by the server; and chunks
    // of staging handed over.
    struct Counts {
        int64_t direct = 0, staged = 0, filled = 0, chunks = 0;
    };
    const Counts& Done() const { return done_; }

    void SharedBlockReleased(uint64_t id) override;

private:
    X11Presenter(xcb_connection_t* c, uint32_t window) : c_(c), window_(window) {}
    bool Init(std::string& why);
    uint32_t SegmentFor(const uchar* bits, SharedBlock& block);  // 0: not attachable; block: the one holding bits
    void Fill(const QRect& r, uint32_t pixel);
    void PutStaged(const uint32_t* src, qsizetype stride, const QRect& r);
    void PutDirect(const QImage& image, uint32_t seg, size_t offset, int xs, int ys, const QRect& r);
    size_t StagingSpace(size_t bytes);  // offset in the staging segment of room for bytes
    void HandOverHalf();
    void WaitHalf(int half);
    void Sync();

    xcb_connection_t* c_;
    uint32_t window_;
    uint32_t gc_ = 0;
    uint8_t depth_ = 0;
    uint32_t gcPixel_ = 0;
    bool gcPixelSet_ = false;
    // Staging: a memfd attached once.
    uint32_t stagingSeg_ = 0;
    uchar* staging_ = nullptr;
    int half_ = 0;
    size_t used_ = 0;
    bool pending_[2] = {false, false};
    unsigned int pendingSeq_[2] = {0, 0};
    // Surface blocks attached so far (0: refused), by block id.
    std::mutex lock_;
    std::map<uint64_t, uint32_t> segments_;
    Counts done_;
};

}  // namespace starsail
