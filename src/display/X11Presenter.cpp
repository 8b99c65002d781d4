/*
 * Puts a stage's pixels into an X11 window over Qt's own xcb connection. Create runs Init, which
 * checks server, socket and window before setting up the staging memory and the graphics context;
 * a failure at any step gives null. Present then splits each rectangle into visible pieces and
 * sends each by Fill, PutDirect or PutStaged. Direct pieces oblige it to end with Sync, while
 * staged ones are copies and need waiting for only when StagingSpace wants their half again. The
 * segment table is shared with SharedBlockReleased, hence the lock.
 */
#include "display/X11Presenter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <QGuiApplication>

namespace starsail {

namespace {
// Half of 2 MiB is 1048576 bytes, the most one staged chunk may take unless a single row is
// longer.
constexpr size_t kHalf = X11Presenter::kStagingBytes / 2;

// The position in the list carries the stacking: a later piece lies over an earlier one.
struct Piece {
    const Surface* surface;  // null: the form's background
    QRect rect;
};

// Whether the server takes 32-bit pixels of this depth exactly as QImage::Format_RGB32 holds them.
bool PixelsAsOurs(const xcb_setup_t* setup, uint32_t visual, uint8_t depth, std::string& why)
{
    // The pixels are sent as they lie in memory, so the server's byte order has to match this
    // machine's.
    const bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (setup->image_byte_order != (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST)) {
        why = "the server's pixel byte order differs from ours";
        return false;
    }
    if (depth != 24 && depth != 32) {
        why = "the window's depth is " + std::to_string(depth);
        return false;
    }
    // The depth alone does not settle the size in memory: a server may pack depth 24 into 3 bytes.
    // With 32 bits per pixel and a 32-bit pad, rows have no gaps, so widths can be given as bytes
    // / 4.
    bool format = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) format = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!format) {
        why = "the window's pixels are not 32 bits";
        return false;
    }
    // A visual is listed under its screen and depth, so all screens are searched; the first match
    // on the id decides. The masks are those of 0xRRGGBB.
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != depth) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != visual) continue;
                if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000u &&
                    v.data->green_mask == 0xFF00u && v.data->blue_mask == 0xFFu)
                    return true;
                why = "the window's visual is not 8-bit RGB TrueColor";
                return false;
            }
        }
    }
    why = "the window's visual is unknown";
    return false;
}

// Attaches fd (given away) read-only; 0 when the server refuses it.
uint32_t AttachFd(xcb_connection_t* c, int fd)
{
    const uint32_t seg = xcb_generate_id(c);
    // The checked request waits for the server's verdict. xcb closes fd once it has sent it, so
    // the caller must not use or close it afterwards.
    xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_fd_checked(c, seg, fd, 1));
    if (!e) return seg;
    std::free(e);
    return 0;
}
}  // namespace

xcb_connection_t* X11Presenter::QtConnection()
{
    // Null stands for "no X11 here"; ShmPresent, IsXWayland and GrabKeyboard accept it.
    if (!qGuiApp || QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool X11Presenter::IsXWayland(xcb_connection_t* c)
{
    // Goes by the XWAYLAND extension alone, so false means only that the server does not announce
    // it, or could not be asked.
    if (!c || xcb_connection_has_error(c)) return false;
    static const char name[] = "XWAYLAND";
    xcb_query_extension_reply_t* r =
        xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(sizeof name - 1), name), nullptr);
    const bool present = r && r->present;
    std::free(r);
    return present;
}

bool X11Presenter::GrabKeyboard(xcb_connection_t* c, uint32_t window)
{
    // True also comes back without a usable connection, so true does not prove that the keyboard
    // is held.
    if (!c || xcb_connection_has_error(c)) return true;
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool grabbed = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    return grabbed;
}

bool X11Presenter::ShmPresent(xcb_connection_t* c)
{
    if (!c || xcb_connection_has_error(c)) return false;
    // This reply is cached and owned by xcb and must not be freed, unlike the replies fetched
    // elsewhere here.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    return shm && shm->present;
}

std::unique_ptr<X11Presenter> X11Presenter::Create(xcb_connection_t* c, uint32_t window, std::string* why)
{
    std::string reason;
    // Owned from the start, so that a failed Init is undone by the destructor, which releases just
    // what was set up.
    std::unique_ptr<X11Presenter> p(new X11Presenter(c, window));
    if (!p->Init(reason)) {
        if (why) *why = reason;
        return nullptr;
    }
    return p;
}

bool X11Presenter::Init(std::string& why)
{
    if (!ShmPresent(c_)) {
        why = "no MIT-SHM";
        return false;
    }
    // Descriptors pass only over a local socket; over TCP the attempt would break the connection.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(xcb_get_file_descriptor(c_), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.ss_family != AF_UNIX) {
        why = "the display is not local";
        return false;
    }
    xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr);
    // Passing descriptors came with MIT-SHM 1.2: 1.1 is refused, 1.2 and 2.0 pass.
    const bool fds = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
    std::free(v);
    if (!fds) {
        why = "MIT-SHM without fd passing";
        return false;
    }
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
    // Either reply is null if the window is gone. The values are copied out before the replies are
    // freed.
    const bool known = a && g;
    const uint32_t visual = a ? a->visual : 0;
    depth_ = g ? g->depth : 0;
    std::free(a);
    std::free(g);
    if (!known) {
        why = "no such window";
        return false;
    }
    if (!PixelsAsOurs(xcb_get_setup(c_), visual, depth_, why)) return false;

    const int fd = memfd_create("starsail-staging", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(kStagingBytes)) != 0) {
        if (fd >= 0) close(fd);
        why = "no memory for staging";
        return false;
    }
    void* m = mmap(nullptr, kStagingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        // Until AttachFd takes the descriptor, each failing path has to close it here.
        close(fd);
        why = "no memory for staging";
        return false;
    }
    staging_ = static_cast<uchar*>(m);
    stagingSeg_ = AttachFd(c_, fd);  // a remote server cannot take the descriptor
    if (!stagingSeg_) {
        why = "the server cannot attach our shared memory";
        return false;
    }
    gc_ = xcb_generate_id(c_);
    const uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // Comes last, right after gc_ gets its id, so the destructor can take a nonzero gc_ as the
    // sign that the observer is registered.
    AddSharedBlockObserver(this);
    return true;
}

X11Presenter::~X11Presenter()
{
    // Done before segments_ is walked below, which happens without the lock.
    if (gc_) RemoveSharedBlockObserver(this);
    if (!xcb_connection_has_error(c_)) {
        // Replies nobody collects would stay queued in the connection, which outlives this
        // presenter.
        for (int h = 0; h < 2; ++h)
            if (pending_[h]) xcb_discard_reply(c_, pendingSeq_[h]);
        for (const auto& [id, seg] : segments_)
            if (seg) xcb_shm_detach(c_, seg);
        if (stagingSeg_) xcb_shm_detach(c_, stagingSeg_);
        if (gc_) xcb_free_gc(c_, gc_);
        xcb_flush(c_);
    }
    if (staging_) munmap(staging_, kStagingBytes);
}

void X11Presenter::SharedBlockReleased(uint64_t id)
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = segments_.find(id);
    // Blocks that were never shown through this presenter have no entry.
    if (it == segments_.end()) return;
    if (it->second) {
        // Every put from it was waited for: the server lets go of its pages now.
        xcb_shm_detach(c_, it->second);
        xcb_flush(c_);
    }
    segments_.erase(it);
}

uint32_t X11Presenter::SegmentFor(const uchar* bits, SharedBlock& b)
{
    // Pixels outside any shared block give 0, which sends the caller to staging; b is then not to
    // be used.
    if (!FindSharedBlock(bits, b)) return 0;
    std::lock_guard<std::mutex> g(lock_);
    auto it = segments_.find(b.id);
    // A stored 0 is returned too, so a block the server refused is not offered again with a round
    // trip for each piece.
    if (it != segments_.end()) return it->second;
    // AttachFd gives its descriptor away, and the block still needs its own, so a duplicate is
    // sent.
    const int fd = dup(b.fd);
    const uint32_t seg = fd >= 0 ? AttachFd(c_, fd) : 0;
    segments_[b.id] = seg;
    return seg;
}

void X11Presenter::Present(const Stage& stage, const QRegion& region)
{
    const QRect stageRect(0, 0, stage.Width(), stage.Height());
    const uint32_t background = ToPixel(stage.BackColor());
    bool direct = false;
    std::vector<Piece> pieces;
    for (const QRect& r : region) {
        // Opaque black for what lies beyond the stage; area below keeps only the part inside it.
        for (const QRect& out : QRegion(r) - stageRect) Fill(out, 0xFF000000u);
        const QRect area = r & stageRect;
        if (area.isEmpty()) continue;
        pieces.clear();
        stage.ForEachPiece(area, [&](const Surface* s, const QRect& piece) { pieces.push_back({s, piece}); });
        // Top down, each piece only where nothing above hides it: every pixel is handed over once.
        QRegion above;
        // Example: a piece covers rows 0 to 99 and a later one rows 50 to 99. The later is sent
        // first and added to above, then the earlier is cut to rows 0 to 49.
        for (size_t k = pieces.size(); k-- > 0;) {
            const Piece& p = pieces[k];
            const QRegion visible = QRegion(p.rect) - above;
            above |= p.rect;
            if (visible.isEmpty()) continue;
            const Surface* s = p.surface;
            if (!s || s->Blank()) {
                for (const QRect& v : visible) Fill(v, s ? s->BlankPixel() : background);
                continue;
            }
            const QImage& image = s->Image();
            SharedBlock block;
            // The protocol carries image sizes in 16 bits, so larger images go through staging,
            // which sends only the rectangle's own size.
            const uint32_t seg =
                image.width() <= 0xFFFF && image.height() <= 0xFFFF ? SegmentFor(image.constBits(), block) : 0;
            if (seg) {
                // Pixels need not begin at the start of their block, so the server is told the
                // distance. constBits is used because bits() could detach the image and copy it
                // out of the shared block.
                const size_t offset = size_t(image.constBits() - block.base);
                for (const QRect& v : visible)
                    PutDirect(image, seg, offset, v.x() - s->LeftPixels(), v.y() - s->TopPixels(), v);
                direct = true;
            } else {
                const qsizetype stride = image.bytesPerLine() / 4;
                // Source coordinates are relative to the surface: window x 130 on a surface whose
                // left is 100 reads column 30.
                for (const QRect& v : visible)
                    PutStaged(s->Row(v.y() - s->TopPixels()) + (v.x() - s->LeftPixels()), stride, v);
            }
        }
    }
    // The server must have read the surfaces before the show draws on them again; staging is
    // waited for only when its space comes round again.
    if (direct) Sync();
    else xcb_flush(c_);
}

void X11Presenter::Fill(const QRect& r, uint32_t pixel)
{
    // Depth 24 has no alpha, so 0xFF102030 becomes 0x102030; depth 32 keeps the alpha byte.
    if (depth_ == 24) pixel &= 0xFFFFFFu;
    // The colour is remembered to spare a request when fills repeat it. gcPixelSet_ makes the
    // first fill set it even if the pixel equals the initial 0.
    if (!gcPixelSet_ || pixel != gcPixel_) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &pixel);
        gcPixel_ = pixel;
        gcPixelSet_ = true;
    }
    const xcb_rectangle_t rect{int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())};
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &rect);
    ++done_.filled;
}

void X11Presenter::PutDirect(const QImage& image, uint32_t seg, size_t offset, int xs, int ys, const QRect& r)
{
    // The total width is the stride in pixels, padding included, so that the server steps rows as
    // the image does. It reads the surface itself, later than this call, hence the Sync at the end
    // of Present.
    xcb_shm_put_image(c_, window_, gc_, uint16_t(image.bytesPerLine() / 4), uint16_t(image.height()), uint16_t(xs),
                      uint16_t(ys), uint16_t(r.width()), uint16_t(r.height()), int16_t(r.x()), int16_t(r.y()), depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, uint32_t(offset));
    ++done_.direct;
}

void X11Presenter::PutStaged(const uint32_t* src, qsizetype stride, const QRect& r)
{
    const size_t rowBytes = size_t(r.width()) * 4;
    // A width of 1920 makes 7680 bytes a row and 136 rows a chunk, so 1080 rows go as seven chunks
    // of 136 and one of 128.
    const int chunkRows = int(std::max<size_t>(1, kHalf / rowBytes));
    for (int y = 0; y < r.height();) {
        const int rows = std::min(chunkRows, r.height() - y);
        const size_t at = StagingSpace(rowBytes * size_t(rows));
        uchar* d = staging_ + at;
        // Rows are packed without the source's stride, which is why the put below gives r.width()
        // as the total width.
        for (int j = 0; j < rows; ++j) std::memcpy(d + j * rowBytes, src + (y + j) * stride, rowBytes);
        xcb_shm_put_image(c_, window_, gc_, uint16_t(r.width()), uint16_t(rows), 0, 0, uint16_t(r.width()),
                          uint16_t(rows), int16_t(r.x()), int16_t(r.y() + y), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          stagingSeg_, uint32_t(at));
        y += rows;
    }
    ++done_.staged;
}

size_t X11Presenter::StagingSpace(size_t bytes)
{
    // A chunk never straddles the halves. Switching comes first, so the wait below concerns the
    // half about to be written; writing before the server has read it would change pixels still on
    // their way.
    if (used_ + bytes > kHalf) HandOverHalf();
    if (pending_[half_]) WaitHalf(half_);
    const size_t at = size_t(half_) * kHalf + used_;
    used_ += bytes;
    return at;
}

// What this half holds is on its way to the server; the other one is filled next, once the server
// has read it.
void X11Presenter::HandOverHalf()
{
    if (used_ == 0) return;
    // The focus query serves as a marker: its reply can come only after the puts before it are
    // done. Only the sequence number is kept, for WaitHalf to rebuild the cookie. No older marker
    // is overwritten, since StagingSpace clears pending_ for a half before filling it.
    pendingSeq_[half_] = xcb_get_input_focus(c_).sequence;
    pending_[half_] = true;
    xcb_flush(c_);
    half_ ^= 1;
    used_ = 0;
    ++done_.chunks;
}

void X11Presenter::WaitHalf(int half)
{
    // Blocks until the marker's reply arrives. Call it only while pending_ is set, as each reply
    // can be fetched once.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus_cookie_t{pendingSeq_[half]}, nullptr));
    pending_[half] = false;
}

// One round trip: the server answers only after it has carried out every request before it.
void X11Presenter::Sync()
{
    if (used_ > 0) ++done_.chunks;
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    // Older markers were answered before this reply, so these calls do not block; they collect the
    // replies and clear the flags.
    for (int h = 0; h < 2; ++h)
        if (pending_[h]) WaitHalf(h);
    // Everything staged has been read, so the current half is filled again from its start.
    used_ = 0;
}

}  // namespace starsail
