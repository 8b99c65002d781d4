#include "player/FrmPb.h"

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "captions/Captions.h"
#include "display/X11Presenter.h"
#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/StopSignal.h"
#include "player/FrameMasks.h"
#include "settings/SettingsFile.h"
#include "transitions/Catalogue.h"

namespace starsail {

namespace {
bool HasRealScreen()
{
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal" && QGuiApplication::primaryScreen() != nullptr;
}
}  // namespace

FrmPb::FrmPb(SaverContext& ctx) : ctx_(ctx), pump_(ctx.time, surfaces_.stage) { compose_.ahead = &ahead_; }

// The end in a fixed order, whatever the order of the members: the picture worker and the thread
// freeing the last replaced picture end first (they hold surfaces and shared pixel blocks that the
// presenter reads), then the music, then the windows with their presenter; the surfaces, which
// every one of them uses, go last with the members.
FrmPb::~FrmPb()
{
    ahead_.Drop();
    ahead_.AwaitFreed();
    media_.reset();
    pump_.SetWindow(nullptr);
    host_.reset();
    covers_.clear();
    window_.reset();
}

int FrmPb::Run()
{
    WatchStopSignals();
    const int64_t limitTicks = int64_t(ctx_.options.seconds * 100000.0);
    pump_.afterEvents = [this, limitTicks] {
        if (ended_) return;
        if (needsFocus_ && window_ && window_->isVisible())
            needsFocus_ = !X11Presenter::GrabKeyboard(X11Presenter::QtConnection(), uint32_t(window_->winId()));
        const bool stop = StopSignalNumber() || (limitTicks > 0 && pump_.ShowTicks() >= limitTicks) ||
                          (host_ && host_->Gone(pump_.ShowTicks()));
        if (stop) ExitShow();
    };
    if (!ctx_.options.recordDir.empty()) pump_.StartRecording(ctx_.options.recordDir, ctx_.options.frameEveryMs);
    // The show ends at its limit: on the real clock a long wait wakes for it, on the manual clock
    // no wait runs past it.
    if (limitTicks > 0) pump_.WakeAt(limitTicks);
    auto* manual = dynamic_cast<ManualClock*>(&ctx_.time.clock);
    if (manual && limitTicks > 0 && ctx_.time.CountsPerTick > 0) {
        const int64_t at = ctx_.time.clock.Counts() + (limitTicks - pump_.ShowTicks()) * ctx_.time.CountsPerTick;
        manual->SetLimit(at, [this] { ctx_.time.StopRequested = true; });
    }

    Form_Load();
    if (!ended_) {
        for (auto& cover : covers_) cover.window->show();
        if (window_ && ctx_.options.hack) {
            window_->show();
        } else if (window_) {
            window_->show();
            window_->raise();
            window_->activateWindow();
            window_->setFocus();
        }
        if (trace) trace("show-window", "");
        ctx_.time.LetEventsRun();
        if (trace) trace("mapped", "");
        Form_Activate();
    }
    if (!ended_) ExitShow();
    if (manual) manual->SetLimit(INT64_MAX, nullptr);
    if (StopSignalNumber()) exitStatus_ = SignalExitStatus(StopSignalNumber());
    return exitStatus_;
}

void FrmPb::Form_Load()
{
    SaverSettings& s = ctx_.settings;
    TimeBase& tb = ctx_.time;
    try {
        // Saver-running state, taskbar: no such things here. The pointer is hidden on the window.
        tb.StopRequested = false;
        tb.SurfaceMoving = false;
        OpenWindows();

        std::optional<RunError> readerStop = ReadShowPackage(ctx_);
        (void)readerStop;  // the reader's failures are silent
        tb.LetEventsRun();

        hasBmpPicture_ = false;
        for (int i = 1; i <= s.PictureCount && i <= s.Entries.Last(); ++i) {
            if (i < s.Entries.first) continue;
            if (PictureKindOfTag(s.Entries.At(i).substr(0, 3)) == PictureKind::Bmp) {
                hasBmpPicture_ = true;
                break;
            }
        }
        needsExtraction_ = s.Embedded() && (s.MusicCount > 0 || hasBmpPicture_);
        if (needsExtraction_) MakeExtractDir(ctx_);
        if (const std::string set = ctx_.SettingsReadPath(); !set.empty()) ReadSettingsFile(ctx_, set);
        // The first picture of a list-ordered show is composed from here on, while the load and the
        // start-up wait go on (a BMP entry only once it has been extracted).
        const bool firstKnown = s.PictureOrder != "2" && s.PictureCount >= 1;
        bool firstIsBmp = false;
        try {
            firstIsBmp = firstKnown && s.Embedded() && EntryKind(s, 1) == PictureKind::Bmp;
        } catch (const RunError&) {
        }
        // The show starts its countdown at the caption interval: a caption opens the first turn.
        const bool captionFirst = CaptionOpensTurn(-1);
        if (firstKnown && !firstIsBmp && !captionFirst) ComposeAhead(1);

        tb.LetEventsRun();
        surfaces_.stage.Resize(screenW_, screenH_);
        surfaces_.PicDst.Move(0, 0);
        surfaces_.PicDst.Resize(screenW_, screenH_);
        surfaces_.PicSource.Resize(screenW_, screenH_);
        if (window_ && !ctx_.options.hack) {
            if (ctx_.options.screenWidth > 0) {
                window_->setGeometry(0, 0, screenW_, screenH_);
            } else {
                // Without a window manager the full-screen state alone does not size the window.
                window_->setGeometry(QGuiApplication::primaryScreen()->geometry());
                if (!BypassWindowManager()) window_->setWindowState(Qt::WindowFullScreen);
            }
        }
        DrawFrameMasks(surfaces_);
        tb.LetEventsRun();

        // The saver's codec library is never written out: libjpeg-turbo is linked, and nothing
        // here reads that region of the file.
        tb.LetEventsRun();
        PaintBackground();
        tb.LetEventsRun();
        surfaces_.PicTmp.SetTop(100000);
        tb.SurfaceMoving = false;
        if (needsExtraction_) ExtractPayloadFiles(ctx_, s.EntryCount, ctx_.start.WorkDir);
        if (firstIsBmp && !captionFirst) ComposeAhead(1);
        tb.WaitTicks(100);
        // Topmost: the window flag above.
        if (trace) trace("loaded", "");
    } catch (const RunError& e) {
        ExitShow(e);
    } catch (const std::bad_alloc&) {
        ExitShow(RunError(err::OutOfMemory));
    }
}

// The window of the show: full screen on the primary monitor with the others covered, or, in hack
// mode, inside the daemon's window at its size, leaving input and the pointer to the daemon.
void FrmPb::OpenWindows()
{
    const RunOptions& o = ctx_.options;
    if (o.hack) {
        const uint64_t root = RootWindowId();
        const uint64_t host = o.hostWindow ? o.hostWindow : root;
        int w = 0, h = 0;
        if (!HasRealScreen() || !ForeignWindowSize(host, w, h)) {
            if (o.screenWidth <= 0)
                RaiseError(err::PathNotFound, "没有可以播放的窗口（X11 窗口 " + std::to_string(host) + "）");
            screenW_ = o.screenWidth;
            screenH_ = o.screenHeight;
            return;
        }
        screenW_ = w;
        screenH_ = h;
        window_ = std::make_unique<ScreenWindow>(surfaces_.stage);
        window_->setWindowTitle("星帆图片屏幕保护");
        window_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        window_->setFocusPolicy(Qt::NoFocus);
        if (host == root) {
            // The root window itself: a window of its size beneath everything, as a desktop picture.
            window_->setWindowFlags(window_->windowFlags() | Qt::BypassWindowManagerHint | Qt::WindowStaysOnBottomHint);
            window_->setGeometry(0, 0, w, h);
        } else if (!(hostWindow_ = EmbedInto(*window_, host, w, h))) {
            RaiseError(err::PathNotFound, "无法在 X11 窗口 " + std::to_string(host) + " 里播放");
        }
        host_ = std::make_unique<HostWatch>(host);
        pump_.SetWindow(window_.get());
        return;
    }
    if (o.screenWidth > 0) {
        screenW_ = o.screenWidth;
        screenH_ = o.screenHeight;
    } else if (HasRealScreen()) {
        QRect g = QGuiApplication::primaryScreen()->geometry();
        screenW_ = g.width();
        screenH_ = g.height();
    } else {
        screenW_ = 1024;
        screenH_ = 768;
    }
    if (!HasRealScreen()) return;
    window_ = std::make_unique<ScreenWindow>(surfaces_.stage);
    window_->setWindowTitle("星帆图片屏幕保护");
    window_->setWindowFlags(BypassWindowManager() ? Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                                                  : Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    window_->setCursor(Qt::BlankCursor);
    window_->onKey = [this](int) { Picdst_KeyDown(); };
    window_->onClick = [this](int x, int y) { RouteClick(x, y); };
    window_->onMouseMove = [this](int x, int y) { RouteMouseMove(x, y); };
    window_->onCloseRequest = [this] { AskUnload(); };
    pump_.SetWindow(window_.get());
    needsFocus_ = BypassWindowManager();
    if (o.screenWidth <= 0) OpenCovers();
}

// Under XWayland a compositor places managed windows on its focused output and lets one window per
// output be full screen at most, so the show and its covers are override-redirect windows of their
// screens' geometry there, of the normal type so that the compositor hands them the keyboard.
bool FrmPb::BypassWindowManager() const
{
    static const bool xwayland = [] {
        xcb_connection_t* c = X11Presenter::QtConnection();
        if (!c) return false;
        if (X11Presenter::IsXWayland(c)) return true;
        // Before XWayland 23 had its extension, its outputs were the only sign of it.
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name().startsWith("XWAYLAND")) return true;
        return false;
    }();
    return xwayland;
}

void FrmPb::OpenCovers()
{
    for (QScreen* screen : QGuiApplication::screens()) AddCover(screen);
    // Outputs plugged in during the show are covered; one that goes takes its cover with it.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &screenWatch_, [this](QScreen* screen) {
        if (ended_) return;
        AddCover(screen);
        if (!covers_.empty() && covers_.back().screen == screen) covers_.back().window->show();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &screenWatch_, [this](QScreen* screen) {
        std::erase_if(covers_, [screen](const Cover& c) { return c.screen == screen; });
    });
}

void FrmPb::AddCover(QScreen* screen)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (screen == primary) return;
    for (const Cover& c : covers_)
        if (c.screen == screen) return;
    auto cover = std::make_unique<CoverWindow>();
    cover->setWindowTitle("星帆图片屏幕保护");
    cover->setWindowFlags(BypassWindowManager() ? Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                                                : Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    // On its screen before its native window exists: separate X screens cannot move windows.
    cover->setScreen(screen);
    cover->setGeometry(screen->geometry());
    if (!BypassWindowManager()) cover->setWindowState(Qt::WindowFullScreen);
    // Input there counts as input on the show: pointer positions in the show's own pixels, so
    // a move across the monitors' border is one continuous move.
    const QPoint origin = primary->geometry().topLeft();
    cover->onClick = [this] { Picdst_Click(); };
    cover->onKey = [this] { Picdst_KeyDown(); };
    cover->onMouseMove = [this, origin](int gx, int gy) { Picdst_MouseMove(gx - origin.x(), gy - origin.y()); };
    covers_.push_back(Cover{screen, std::move(cover)});
}

void FrmPb::PaintBackground()
{
    const SaverSettings& s = ctx_.settings;
    Surface& dst = surfaces_.PicDst;
    if (s.BackgroundMode == "2") {
        dst.SetDrawWidth(2);
        const int32_t c = WholeNumber(s.GradientTopColor), d = WholeNumber(s.BackgroundColor);
        const double W = dst.Width(), H = dst.Height();
        auto red = [](int32_t v) { return double(v % 256); };
        auto green = [](int32_t v) { return double(((v & ~0xFF) / 256) % 256); };
        auto blue = [](int32_t v) { return double((v & 0xFF0000) >> 16); };
        for (int j = 1; j <= 64; ++j) {
            int r = Nearest(red(c) + (red(d) - red(c)) * j / 64.0);
            int g = Nearest(green(c) + (green(d) - green(c)) * j / 64.0);
            int b = Nearest(blue(c) + (blue(d) - blue(c)) * j / 64.0);
            dst.FillBox(0, H * (j - 1) / 64.0, W, H * j / 64.0, Rgb(r, g, b));
        }
    } else if (s.BackgroundMode == "3") {
        PaintBackgroundPicture(ctx_, surfaces_);
    } else {
        dst.SetBackColor(Colour(WholeNumber(s.BackgroundColor)));
    }
}

void FrmPb::FontFallback()
{
    // The window's own face replaces the caption face for the rest of the show.
    const std::string face = QApplication::font().family().toStdString();
    ctx_.settings.FontName = face.empty() ? "Sans" : face;
    for (Surface* sf : {&surfaces_.PicDst, &surfaces_.PicSource, &surfaces_.PicTmp}) {
        try {
            sf->SetFontName(ctx_.settings.FontName);
        } catch (const RunError&) {
        }
    }
}

// How the composition names a picture: its entry number for an embedded package, its path otherwise.
std::string FrmPb::PictureReference(int entry) const
{
    const SaverSettings& s = ctx_.settings;
    return s.Embedded() ? std::to_string(entry) : s.Entries.At(entry);
}

// Only a head start: whatever fails here is met again, in its place, by the composition.
void FrmPb::ComposeAhead(int entry)
{
    if (!composeAhead || entry < 1 || entry > ctx_.settings.PictureCount) return;
    try {
        // The screen's size, which PicSource has or is about to get.
        ahead_.Start(CompositionInputsOf(ctx_), surfaces_, compose_, PictureReference(entry),
                     CanvasSet(screenW_, screenH_), screenW_, screenH_);
        aheadStarted_ = true;
    } catch (const RunError&) {
        ahead_.Drop();
    } catch (const std::bad_alloc&) {
        ahead_.Drop();
    }
}

bool FrmPb::CaptionsPossible() const
{
    const SaverSettings& s = ctx_.settings;
    return !s.CaptionEvery.empty() && s.EffectCodes.Count() > 0 && !s.CaptionLines.Empty() &&
           !s.CaptionLines.At(1).empty();
}

// Whether the next turn opens with a caption, for the countdown it will find (-1: the show's start,
// whose countdown is the interval itself). Such a turn's picture is not composed ahead: the caption
// takes PicDst, PicSource and PicTmp, and the composed picture waiting beside them would be a
// fourth screen of memory; it is composed during the wait after the caption's drawing instead,
// once PicSource and PicTmp are free. What cannot be told here is left to the turn, which meets it
// in its place.
bool FrmPb::CaptionOpensTurn(int countdown) const
{
    try {
        if (!CaptionsPossible()) return false;
        const int every = WholeNumber(ctx_.settings.CaptionEvery);
        return countdown < 0 || every == countdown;
    } catch (const RunError&) {
        return false;
    }
}

std::string FrmPb::MusicFile(int entry) const
{
    const SaverSettings& s = ctx_.settings;
    if (s.Embedded()) return ctx_.start.WorkDir + std::to_string(entry);
    return s.Entries.At(entry);
}

void FrmPb::StartMusicTrack(int entry)
{
    // The exit may have come in the wait before: it released the player and the extracted track.
    if (ended_ || !media_) return;
    try {
        media_->RenderFile(MusicFile(entry));
    } catch (const RunError& e) {
        // The box names the track as the show knows it; an extracted file's temporary path means
        // nothing to anyone, a linked file's path does.
        const SaverSettings& s = ctx_.settings;
        throw EntryError(e, s, entry, s.Embedded() ? std::string() : MusicFile(entry));
    }
    media_->PutCurrentPosition(0);
    ctx_.time.WaitTicks(100);
    if (ended_ || !media_) return;
    media_->Run();
    if (trace) trace("music", std::to_string(entry));
    if (onMusicStart) onMusicStart(MusicFile(entry));
}

void FrmPb::MusicCheck()
{
    const int K = ctx_.settings.MusicCount;
    if (K < 1 || !media_) return;
    if (media_->GetCurrentPosition() != media_->GetStopTime()) return;
    TimeBase& tb = ctx_.time;
    media_->Stop();
    if (onMusicStop) onMusicStop();
    tb.WaitTicks(1000);
    media_.reset();
    tb.WaitTicks(1000);
    media_ = std::make_unique<MediaPlayer>(tb);
    tb.WaitTicks(1000);
    if (K > 1) ++musicPosition_;
    StartMusicTrack(musicSequence_.at(size_t(musicPosition_)));
    if (K > 1 && musicPosition_ == K - 1) musicPosition_ = -1;
}

void FrmPb::ShowCaption(const Variants& r, int entry)
{
    SaverSettings& s = ctx_.settings;
    TimeBase& tb = ctx_.time;
    ShowLoop& l = loop_;
    l.captionCountdown = 0;
    ++l.captionLine;
    const std::string text = s.CaptionLines.At(l.captionLine);
    surfaces_.PicDst.SetPersistent(false);
    tb.WaitTicks(100000);
    const int code = WholeNumber(s.EffectCodes.At(l.effects.Current() + 1));
    CaptionContext cx{tb, captionColours_, CaptionFont{WholeNumber(s.FontSize), s.FontBold == "1"},
                      CanvasScale{l.W, l.H}};
    CaptionSurfaces cs{surfaces_.PicDst, surfaces_.PicSource, surfaces_.PicTmp};
    if (trace) trace("caption", std::to_string(code) + ":" + text);
    DrawCaption(cx, cs, code, QString::fromStdString(text), r, s.ShadowLayers);
    if (trace) trace("captioned", std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    if (l.captionLine == s.CaptionLines.Last()) l.captionLine = 0;
    l.effects.Advance(tb);
    surfaces_.PicSource.RemovePicture();
    if (!aheadStarted_) {
        // The caption's scratch is hidden and every style draws PicTmp before reading it: its
        // screen of memory is free for the picture composed through the wait.
        surfaces_.PicTmp.RemovePicture();
        ComposeAhead(entry);
    }
    tb.WaitTicks(200000);
}

// One error rule for every step of the show: 480 goes on with the next step, 380 replaces the
// caption face and goes on, anything else ends the show. Once it has ended no step runs.
template <typename F>
void FrmPb::StepOrEndShow(F&& body)
{
    if (loop_.leave || ended_) {
        loop_.leave = true;
        return;
    }
    try {
        OnRunError(body, [&](const RunError& e) {
            if (e.Number() == err::CannotCreateImage) return;
            if (e.Number() == err::InvalidPropertyValue) return FontFallback();
            ExitShow(e);
            loop_.leave = true;
        });
    } catch (const std::bad_alloc&) {
        ExitShow(RunError(err::OutOfMemory));
        loop_.leave = true;
    }
}

void FrmPb::Form_Activate()
{
    loop_ = ShowLoop{};
    if (trace) trace("activate", "");
    StartShow();
    while (!loop_.leave && !ended_) {
        std::vector<int32_t> pictures;
        StepOrEndShow([&] { pictures = PictureSequence(); });
        for (size_t p = 0; p < pictures.size() && !loop_.leave; ++p) {
            ShowPicture(pictures[p] + 1);
            if (ctx_.time.StopRequested) break;
            if (trace) trace("shown", std::to_string(pictures[p] + 1));
            // The next picture is composed during the hold; after the last one of a list that is the first.
            StepOrEndShow([&] {
                if (CaptionOpensTurn(loop_.captionCountdown)) return;
                if (p + 1 < pictures.size()) ComposeAhead(pictures[p + 1] + 1);
                else if (ctx_.settings.PictureOrder != "2") ComposeAhead(1);
            });
            EndPicture();
        }
        if (ctx_.time.StopRequested) return;
        // A video is one pass, ending on the last picture's hold.
        if (ctx_.options.onePass && !loop_.leave) return ExitShow();
    }
}

// The steps before the first picture: sizes, interval, fonts, the first orders and the music.
void FrmPb::StartShow()
{
    SaverSettings& s = ctx_.settings;
    TimeBase& tb = ctx_.time;
    PlayerSurfaces& ps = surfaces_;
    ShowLoop& l = loop_;
    const int M = s.PictureCount, K = s.MusicCount;
    StepOrEndShow([&] { tb.LetEventsRun(); });
    StepOrEndShow([&] {
        l.W = Nearest(ps.PicDst.Width());
        l.H = Nearest(ps.PicDst.Height());
    });
    StepOrEndShow([&] {
        int64_t v = int64_t(WholeNumber(s.IntervalSeconds)) * 100000;
        if (v > INT32_MAX || v < INT32_MIN) RaiseError(err::Overflow);
        l.interval = int32_t(v);
    });
    StepOrEndShow([&] {
        const double size = CaptionPoints(WholeNumber(s.FontSize), CanvasScale{l.W, l.H});
        ps.PicSource.SetFontSize(size);
        ps.PicSource.SetForeColor(Colour(WholeNumber(s.TextColor)));
        ps.PicSource.SetFontName(s.FontName);
        if (s.FontBold == "1") ps.PicSource.SetFontBold(true);
        for (Surface* sf : {&ps.PicDst, &ps.PicTmp}) {
            sf->SetFontSize(size);
            sf->SetFontName(s.FontName);
            if (s.FontBold == "1") sf->SetFontBold(true);
        }
        tb.LetEventsRun();
    });
    StepOrEndShow([&] { l.captionCountdown = s.CaptionEvery.empty() ? 0 : WholeNumber(s.CaptionEvery); });
    StepOrEndShow([&] { l.styles.Shuffle(tb, 0, s.StyleCodes.Count() - 1); });
    StepOrEndShow([&] {
        if (s.EffectCodes.Count() > 0) {
            l.effects.Shuffle(tb, 0, s.EffectCodes.Count() - 1);
            BuildCaptionColours(captionColours_, WholeNumber(s.ShadowColor), WholeNumber(s.TextColor), s.ShadowLayers);
        }
    });
    StepOrEndShow([&] {
        if (K > 0) {
            media_ = std::make_unique<MediaPlayer>(tb);
            tb.LetEventsRun();
            const int64_t last = int64_t(M) + K;
            if (last > INT32_MAX) RaiseError(err::Overflow);
            musicSequence_ = tb.RandomOrder(M + 1, int32_t(last));
            StartMusicTrack(musicSequence_.at(0));
            musicPosition_ = 0;
        }
    });
    StepOrEndShow([&] { tb.WaitTicks(10000); });
}

// One pass over the pictures: in their order, or shuffled.
std::vector<int32_t> FrmPb::PictureSequence()
{
    const int M = ctx_.settings.PictureCount;
    if (ctx_.settings.PictureOrder == "2") return ctx_.time.RandomOrder(0, M - 1);
    if (M < 1) RaiseError(err::SubscriptOutOfRange);
    std::vector<int32_t> order(static_cast<size_t>(M));
    for (int i = 0; i < M; ++i) order[size_t(i)] = i;
    return order;
}

// The turn of one picture up to its transition's end: variants, music, caption, composition, style.
void FrmPb::ShowPicture(int entry)
{
    SaverSettings& s = ctx_.settings;
    TimeBase& tb = ctx_.time;
    PlayerSurfaces& ps = surfaces_;
    ShowLoop& l = loop_;
    Variants r;
    StepOrEndShow([&] {
        r = tb.DrawVariants();
        if (trace) trace("variants", std::to_string(r.r2) + " " + std::to_string(r.r3) + " " + std::to_string(r.r4));
    });
    StepOrEndShow([&] { MusicCheck(); });
    StepOrEndShow([&] {
        if (!CaptionsPossible()) return;
        if (WholeNumber(s.CaptionEvery) == l.captionCountdown) {
            ShowCaption(r, entry);
            l.captionCountdown = 1;
        } else {
            ++l.captionCountdown;
        }
    });
    StepOrEndShow([&] { tb.LetEventsRun(); });
    StepOrEndShow([&] {
        const std::string picture = PictureReference(entry);
        if (trace) trace("compose", picture);
        const int taken = ahead_.Taken();
        aheadStarted_ = false;
        ComposePicture(ctx_, ps, picture, compose_);
        if (trace && ahead_.Taken() > taken)
            trace("ahead", std::to_string(ahead_.LastStartNs()) + " " + std::to_string(ahead_.LastEndNs()) + " " +
                               std::to_string(ahead_.LastWaitNs()));
    });
    StepOrEndShow([&] {
        ps.PicDst.SetPersistent(false);
        tb.LetEventsRun();
        // The transition may take a screen of its own: what the take replaced goes first.
        ahead_.AwaitFreed();
    });
    StepOrEndShow([&] {
        const int code = WholeNumber(s.StyleCodes.At(l.styles.Current() + 1));
        StyleSurfaces ss{ps.PicDst, ps.PicSource, ps.PicTmp, ps.P4};
        if (trace) trace("style", std::to_string(code));
        RunStyle(tb, code, ss, StyleCall{l.W, l.H, r, false});
    });
    StepOrEndShow([&] {
        FinishTransition(tb, ps.PicDst, ps.PicSource, ps.PicTmp);
        // PicDst now holds all of PicSource: through the hold, while the next picture is composed
        // on the worker, the two share one copy of the screen.
        ps.PicSource.ShareCopy(ps.PicDst);
    });
}

// The rest of a picture's turn: the interval, then the surfaces are cleared for the next one.
void FrmPb::EndPicture()
{
    TimeBase& tb = ctx_.time;
    PlayerSurfaces& ps = surfaces_;
    StepOrEndShow([&] { tb.WaitTicks(loop_.interval - 10000); });
    StepOrEndShow([&] { ps.PicSource.Cls(); });
    StepOrEndShow([&] { loop_.styles.Advance(tb); });
    StepOrEndShow([&] {
        ps.PicTmp.RemovePicture();
        ps.PicSource.RemovePicture();
        tb.LetEventsRun();
    });
}

// The topmost visible surface under a window point, and the point in its own pixels.
Surface* FrmPb::SurfaceAt(int x, int y, int& lx, int& ly)
{
    const auto& order = surfaces_.stage.Order();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Surface* sf = *it;
        if (!sf->Visible()) continue;
        lx = x - sf->LeftPixels();
        ly = y - sf->TopPixels();
        if (lx >= 0 && ly >= 0 && lx < sf->Width() && ly < sf->Height()) return sf;
    }
    return nullptr;
}

// Only PicDst and the form itself handle clicks; the other surfaces swallow them.
void FrmPb::RouteClick(int x, int y)
{
    int lx, ly;
    Surface* sf = SurfaceAt(x, y, lx, ly);
    if (!sf) Form_Click();
    else if (sf == &surfaces_.PicDst) Picdst_Click();
}

void FrmPb::RouteMouseMove(int x, int y)
{
    int lx, ly;
    if (SurfaceAt(x, y, lx, ly) == &surfaces_.PicDst) Picdst_MouseMove(lx, ly);
}

void FrmPb::Form_Click()
{
    if (unloadAsked_) return;
    unloadAsked_ = true;
    AskUnload();
}

void FrmPb::Form_KeyDown() { Form_Click(); }
void FrmPb::Picdst_Click() { AskUnload(); }
void FrmPb::Picdst_KeyDown() { AskUnload(); }

void FrmPb::Picdst_MouseMove(int x, int y)
{
    if (ctx_.time.SurfaceMoving) return;
    if (lastPointerX_ == 0 && lastPointerY_ == 0) {
        lastPointerX_ = x;
        lastPointerY_ = y;
        return;
    }
    if (std::abs(x - lastPointerX_) > 10 || std::abs(y - lastPointerY_) > 10) {
        lastPointerX_ = 0;
        lastPointerY_ = 0;
        AskUnload();
    }
}

// The unload query: Linux has no saver password module, so the show simply ends.
void FrmPb::AskUnload()
{
    if (ctx_.time.StopRequested || ended_) return;
    if (window_) window_->unsetCursor();
    ExitShow();
}

void FrmPb::ExitShow(const std::optional<RunError>& pending)
{
    if (ended_) return;
    ended_ = true;
    TimeBase& tb = ctx_.time;
    if (window_) window_->unsetCursor();
    tb.StopRequested = true;
    tb.LetEventsRun();
    if (media_ && onMusicStop) onMusicStop();
    media_.reset();
    ReleaseResources(ctx_);
    for (Surface* sf : {&surfaces_.PicDst, &surfaces_.PicSource, &surfaces_.PicTmp, &surfaces_.P4}) sf->RemovePicture();
    std::optional<RunError> failure = pending;
    // Only a directory this player made and holds: a failure before it was made must not take the
    // private temporary directory with it.
    if (needsExtraction_ && ctx_.start.WorkDirLock >= 0) {
        try {
            RemoveDirectoryTree(ctx_, ctx_.start.WorkDir);
        } catch (const RunError& e) {
            if (!failure) failure = e;
        }
        ReleaseExtractDir(ctx_);
    }
    if (window_) window_->hide();
    for (auto& cover : covers_) cover.window->hide();
    if (failure && ctx_.options.hack) {
        // The daemon owns the screen and its input: no box can be answered there.
        std::fprintf(stderr, "starsail: 程序遇到错误，错误号： %d: %s\n", failure->Number(),
                     failure->Description().c_str());
        exitStatus_ = 1;
    } else if (failure) {
        ShowMessageBox("程序遇到错误，错误号： " + std::to_string(failure->Number()) + "\r" + failure->Description(),
                       "错误", BoxButtons::Ok, BoxIcon::Critical);
        exitStatus_ = 1;
    }
}

int RunFrmPb(SaverContext& ctx)
{
    ReturnFreedPixelsAtOnce();
    FrmPb form(ctx);
    return form.Run();
}

}  // namespace starsail
