// The screen window on a real X server, read back from the server: what it shows equals what the
// stage composes, through our presenter where the server can take it and through Qt's backing
// store where it cannot. The program starts an Xvfb of its own:
//   test_display_x11 [--screen WxHxDEPTH] [--no-shm] [gtest options]
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QScreen>
#include <QWindow>

#include "display/ScreenWindow.h"
#include "display/X11Presenter.h"
#include "platform/ForeignWindow.h"
#include "platform/SanitizerDefaults.h"

namespace starsail {
namespace {

void Pattern(Surface& s, int seed)
{
    for (int y = 0; y < s.Height(); ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < s.Width(); ++x) row[x] = ToPixel(Rgb(x * 7 + seed, y * 5 + seed, (x ^ y) + seed));
    }
    s.Touch();
}

// The window's pixels as the server holds them, in the stage's format (a 16-bit screen's 5-6-5
// bits widened again).
QImage ServerPixels(ScreenWindow& w)
{
    xcb_connection_t* c = X11Presenter::QtConnection();
    QImage out(w.width(), w.height(), QImage::Format_RGB32);
    out.fill(Qt::magenta);
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(w.winId()), 0, 0, w.width(), w.height(), ~0u),
        nullptr);
    if (!r) return out;
    const uint8_t* data = xcb_get_image_data(r);
    const bool wide = r->depth > 16;
    const size_t stride = wide ? size_t(w.width()) * 4 : (size_t(w.width()) * 2 + 3) / 4 * 4;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (wide) {
                row[x] = 0xFF000000u | (reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFFu);
            } else {
                const uint32_t p = reinterpret_cast<const uint16_t*>(data + y * stride)[x];
                row[x] = 0xFF000000u | ((p >> 11) << 19) | (((p >> 5) & 63) << 10) | ((p & 31) << 3);
            }
        }
    }
    std::free(r);
    return out;
}

// What a screen of this depth keeps of an image.
QImage Kept(QImage image, int depth)
{
    if (depth != 16) return image;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] &= 0xFFF8FCF8u;
    }
    return image;
}

void WaitExposed(QWidget& w)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until && !(w.windowHandle() && w.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void ShowAndWait(ScreenWindow& w, int width, int height)
{
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setGeometry(0, 0, width, height);
    w.show();
    WaitExposed(w);
}

bool QtBackingStoreMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("memfd:xorg") != std::string::npos) return true;
    return false;
}

constexpr int W = 1280, H = 1024;  // a screen-sized surface is well above the staging segment

// One window through a table of changes; after each present the server shows the stage exactly,
// and the presenter used the path the case is about.
TEST(Presenter, WhatTheWindowShowsEqualsTheStage)
{
    Stage stage(W, H);
    stage.SetBackColor(Rgb(10, 20, 30));
    Surface big("big", W, H), copy("copy", W - 100, H - 100), small("small", 64, 48), blank("blank", 200, 100);
    for (Surface* s : {&big, &copy, &small, &blank}) stage.Add(*s);
    Pattern(big, 0);
    Pattern(small, 90);
    copy.SetVisible(false);
    blank.SetBackColor(Rgb(200, 100, 50));
    small.Move(100 * kTwipsPerPixel, 50 * kTwipsPerPixel);
    blank.Move(600 * kTwipsPerPixel, 500 * kTwipsPerPixel);

    ScreenWindow window(stage);
    ASSERT_TRUE(window.UsesPresenter());
    ShowAndWait(window, W, H);
    ASSERT_TRUE(window.UsesPresenter());
    ASSERT_NE(window.Presenter(), nullptr);
    const X11Presenter& p = *window.Presenter();

    struct Case {
        const char* name;
        std::function<void()> change;
        int64_t X11Presenter::Counts::*path;  // what must have been used
    };
    const std::vector<Case> cases = {
        {"the whole stage: big straight from its memory", [] {}, &X11Presenter::Counts::direct},
        {"a small surface drawn on goes through staging", [&] { small.Blacken(3, 4, 20, 10); },
         &X11Presenter::Counts::staged},
        {"a small surface moved", [&] { small.Move(900 * kTwipsPerPixel, 700 * kTwipsPerPixel); },
         &X11Presenter::Counts::staged},
        {"a blank surface recoloured", [&] { blank.SetBackColor(Rgb(1, 200, 3)); }, &X11Presenter::Counts::filled},
        {"the background shows where big moved away", [&] { big.Move(-300 * kTwipsPerPixel, 200 * kTwipsPerPixel); },
         &X11Presenter::Counts::filled},
        {"part of big drawn on, presented straight", [&] { big.Blend(400, 100, 300, 200, small, 0, 0, 128); },
         &X11Presenter::Counts::direct},
        // Drawn on, a copy leaves the shared memory: more than the staging segment in chunks.
        {"a large copy outside shared memory",
         [&] {
             copy.ShareCopy(big);
             copy.SetPixel(5, 5, Rgb(255, 255, 255));
             copy.SetVisible(true);
             copy.Move(50 * kTwipsPerPixel, 60 * kTwipsPerPixel);
         },
         &X11Presenter::Counts::chunks},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const X11Presenter::Counts before = p.Done();
        k.change();
        window.Present(stage.TakeDirty());
        EXPECT_GT(p.Done().*(k.path), before.*(k.path));
        EXPECT_EQ(ServerPixels(window), stage.Compose());
    }
    EXPECT_GT(p.Done().chunks, int64_t(2 * (W - 100) * (H - 100) * 4 / X11Presenter::kStagingBytes));

    // Drawing on a surface right after its present: the server has read it already, so the window
    // still shows what was presented, and the next present shows the drawing.
    copy.SetVisible(false);
    Pattern(big, 40);
    // Another client keeps the server busy, so that the puts would still wait when the drawing starts.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(other);
    const xcb_gcontext_t gc = xcb_generate_id(other);
    xcb_create_pixmap(other, screen->root_depth, pixmap, screen->root, W, H);
    xcb_create_gc(other, gc, pixmap, 0, nullptr);
    const xcb_rectangle_t all{0, 0, W, H};
    for (int k = 0; k < 300; ++k) xcb_poly_fill_rectangle(other, pixmap, gc, 1, &all);
    xcb_flush(other);
    window.Present(stage.TakeDirty());
    const QImage presented = stage.Compose();
    big.Blacken(0, 0, W, H);
    EXPECT_EQ(ServerPixels(window), presented);
    window.Present(stage.TakeDirty());
    EXPECT_EQ(ServerPixels(window), stage.Compose());
    xcb_disconnect(other);

    // An expose repaints from the stage too, and a grab still paints through a painter.
    window.repaint();
    EXPECT_EQ(ServerPixels(window), stage.Compose());
    EXPECT_EQ(window.grab().toImage().convertToFormat(QImage::Format_RGB32), stage.Compose());
    // Qt never made its screen-sized backing store.
    EXPECT_FALSE(QtBackingStoreMapped());
}

// Embedded in another program's window (a preview, a hack's window), it is presented the same way.
TEST(Presenter, InsideAForeignWindow)
{
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t host = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, host, screen->root, 40, 30, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(other, host);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    Stage stage(300, 200);
    stage.SetBackColor(Rgb(0, 128, 0));
    Surface pic("pic", 120, 90);
    stage.Add(pic);
    Pattern(pic, 33);
    pic.Move(20 * kTwipsPerPixel, 10 * kTwipsPerPixel);
    ForeignHost hostWindow;  // outlives the window embedded in it
    ScreenWindow window(stage);
    hostWindow = EmbedInto(window, host, 300, 200);
    ASSERT_TRUE(hostWindow);
    window.show();
    WaitExposed(window);
    window.Present(stage.TakeDirty());
    ASSERT_NE(window.Presenter(), nullptr);
    EXPECT_EQ(ServerPixels(window), stage.Compose());
    pic.Move(150 * kTwipsPerPixel, 100 * kTwipsPerPixel);
    window.Present(stage.TakeDirty());
    EXPECT_EQ(ServerPixels(window), stage.Compose());
    EXPECT_FALSE(QtBackingStoreMapped());
    window.hide();
    xcb_disconnect(other);
}

// A cover is black, filled by the server, also where the window is exposed again.
TEST(Presenter, ACoverIsBlackWithoutABackingStore)
{
    CoverWindow cover;
    cover.setWindowFlags(Qt::FramelessWindowHint);
    cover.setGeometry(0, 0, 320, 200);
    cover.show();
    WaitExposed(cover);
    xcb_connection_t* c = X11Presenter::QtConnection();
    // Something else drew there; an expose brings the black back.
    const uint32_t white = 0xFFFFFF;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, xcb_drawable_t(cover.winId()), XCB_GC_FOREGROUND, &white);
    const xcb_rectangle_t r{10, 10, 100, 50};
    xcb_poly_fill_rectangle(c, xcb_drawable_t(cover.winId()), gc, 1, &r);
    xcb_free_gc(c, gc);
    cover.repaint();
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(cover.winId()), 0, 0, 320, 200, ~0u), nullptr);
    ASSERT_NE(img, nullptr);
    const auto* px = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
    int notBlack = 0;
    for (int k = 0; k < 320 * 200; ++k) notBlack += (px[k] & 0xFFFFFFu) != 0;
    std::free(img);
    EXPECT_EQ(notBlack, 0);
    EXPECT_FALSE(QtBackingStoreMapped());
}

// Where the presenter cannot work (no MIT-SHM, a 16-bit screen) the window falls back to Qt's
// backing store and shows the same.
TEST(PresenterUnavailable, TheBackingStoreShowsTheStage)
{
    Stage stage(320, 200);
    stage.SetBackColor(Rgb(10, 20, 30));
    Surface pic("pic", 200, 150), blank("blank", 50, 50);
    stage.Add(pic);
    stage.Add(blank);
    Pattern(pic, 7);
    blank.SetBackColor(Rgb(0, 0, 255));
    pic.Move(30 * kTwipsPerPixel, 20 * kTwipsPerPixel);

    ScreenWindow window(stage);
    ShowAndWait(window, 320, 200);
    window.Present(stage.TakeDirty());
    EXPECT_FALSE(window.UsesPresenter());
    EXPECT_EQ(window.Presenter(), nullptr);
    const int depth = QGuiApplication::primaryScreen()->depth();
    EXPECT_EQ(ServerPixels(window), Kept(stage.Compose(), depth));
    pic.Move(100 * kTwipsPerPixel, 40 * kTwipsPerPixel);
    window.Present(stage.TakeDirty());
    EXPECT_EQ(ServerPixels(window), Kept(stage.Compose(), depth));
    EXPECT_EQ(Kept(window.grab().toImage().convertToFormat(QImage::Format_RGB32), depth), Kept(stage.Compose(), depth));
}

// The presenter refuses a server without MIT-SHM and a window that is not 32-bit TrueColor.
TEST(PresenterUnavailable, CreateSaysWhy)
{
    xcb_connection_t* c = X11Presenter::QtConnection();
    ASSERT_NE(c, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    std::string why;
    EXPECT_EQ(X11Presenter::Create(c, w, &why), nullptr);
    if (!X11Presenter::ShmPresent(c)) EXPECT_EQ(why, "no MIT-SHM");
    else EXPECT_EQ(why, "the window's depth is 16");
    EXPECT_EQ(X11Presenter::Create(c, 0x7FFFFFF0u, &why), nullptr);
    xcb_destroy_window(c, w);
    xcb_flush(c);
}

}  // namespace
}  // namespace starsail

// An Xvfb of our own on a free display, ended when the tests are done.
int main(int argc, char** argv)
{
    std::string screen = "1280x1024x24";
    bool noShm = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--screen" && i + 1 < argc) screen = argv[++i];
        else if (a == "--no-shm") noShm = true;
        else rest.push_back(argv[i]);
    }
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> args{"Xvfb", "-displayfd",   fd.c_str(),  "-screen",
                                      "0",    screen.c_str(), "-nolisten", "tcp"};
        if (noShm) {
            args.push_back("-extension");
            args.push_back("MIT-SHM");
        }
        args.push_back(nullptr);
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind by a test that crashed
        // Nor one that holds the test's output open.
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp("Xvfb", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') display += ch;
    close(fds[0]);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc;
    {
        int n = int(rest.size());
        rest.push_back(nullptr);
        QApplication app(n, rest.data());
        ::testing::InitGoogleTest(&n, rest.data());
        rc = RUN_ALL_TESTS();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return rc;
}
