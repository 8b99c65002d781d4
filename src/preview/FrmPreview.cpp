/*
 * Plays the picture show inside a window that belongs to another program. Run installs a hook on
 * the event pump, loads the package and settings, embeds the window, sizes the surfaces and enters
 * the show loop in Form_Activate. They share the StopRequested flag: Unload sets it, the loops and
 * the hook test it, so a stop noticed during a wait ends the show from inside. Each turn draws a
 * picture on PicSource, and a transition style brings it to PicDst.
 */
#include "preview/FrmPreview.h"

#include <QTimer>

#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/ForeignWindow.h"
#include "platform/ShuffledCycle.h"
#include "platform/StopSignal.h"
#include "player/Compose.h"
#include "settings/SettingsFile.h"
#include "surfaces/PixelBuffer.h"
#include "transitions/Catalogue.h"

namespace starsail {

FrmPreview::FrmPreview(SaverContext& ctx) : ctx_(ctx)
{
    for (Surface* s : {&P4, &PicTmp, &PicSource, &PicDst}) stage.Add(*s);
    P4.SetBackColor(0xFFFFFF);
    P4.SetVisible(false);
    pump_ = std::make_unique<EventPump>(ctx.time, stage);
}

FrmPreview::~FrmPreview()
{
    // The pump was given a plain pointer to the window, so it is detached before the window is
    // destroyed.
    pump_->SetWindow(nullptr);
    window_.reset();
}

void FrmPreview::Form_Load()
{
    TimeBase& tb = ctx_.time;
    tb.StopRequested = false;
    PicTmp.SetTop(100000);
    // The package comes first and the settings second, so the user's choices overwrite the
    // package's values. With no settings file the path is empty and the package's values stay.
    ReadShowPackage(ctx_);
    tb.LetEventsRun();
    if (const std::string set = ctx_.SettingsReadPath(); !set.empty()) ReadSettingsFile(ctx_, set);
}

void FrmPreview::Place(int width, int height)
{
    stage.Resize(width, height);
    PicDst.Move(0, 0);
    PicDst.Resize(width, height);
    PicSource.Resize(width, height);
    // Its design place lies right of a preview-sized window, out of sight.
    PicSource.SetLeft(float(width + 10) * kTwipsPerPixel);
}

// Takes a package entry number as text when the show is embedded, otherwise a file path. It paints
// only the picture's own rectangle, so the margins stay empty only because Form_Activate clears
// PicSource after each turn.
void FrmPreview::ShowPreviewPicture(const std::string& entry)
{
    TimeBase& tb = ctx_.time;
    tb.LetEventsRun();
    QImage picture;
    if (ctx_.settings.Embedded()) {
        if (auto img = LoadPackagePicture(ctx_, WholeNumber(entry))) picture = *img;
    } else {
        if (auto img = LoadPictureFile(entry)) picture = *img;
    }
    if (picture.isNull()) RaiseError(err::InvalidPicture);
    const int w = picture.width(), h = picture.height();
    const double scale = FitDownFactor(w, h, PicSource.Width(), PicSource.Height());
    // Centres the scaled picture: at scale 0.25, 800 x 400 pixels become 200 x 100, which on a 200
    // x 150 surface start at x 0, y 25.
    const int x = Nearest((PicSource.Width() - scale * w) / 2);
    const int y = Nearest((PicSource.Height() - scale * h) / 2);
    ReadImagePixels(picture, ctx_.sharedPixels);
    StretchPixels(PicSource, x, y, Nearest(scale * w), Nearest(scale * h), ctx_.sharedPixels, 0, 0, w, h);
    tb.LetEventsRun();
}

void FrmPreview::Form_Activate()
{
    TimeBase& tb = ctx_.time;
    SaverSettings& s = ctx_.settings;
    const int W = PicDst.Width(), H = PicDst.Height();
    const int M = s.PictureCount, S = s.StyleCodes.Count();
    int interval = 0;
    try {
        // A second is 100000 ticks, so "5" gives 500000. The product is formed in 64 bits and then
        // clamped: 30000 seconds would be 3000000000, more than an int32_t holds, and a negative
        // number becomes 0.
        int64_t v = int64_t(WholeNumber(s.IntervalSeconds)) * 100000;
        interval = int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
    } catch (const RunError&) {
        interval = 500000;
    }
    // Nothing to show (no picture, no style, or no area): the black area stays until the end.
    if (M < 1 || S < 1 || W < 1 || H < 1) {
        while (!tb.StopRequested) tb.WaitTicks(100000);
        return;
    }
    ShuffledCycle styles;
    styles.Shuffle(tb, 0, S - 1);
    tb.WaitTicks(10000);
    while (!tb.StopRequested) {
        std::vector<int32_t> order;
        if (s.PictureOrder != "2") {
            order.resize(size_t(M));
            for (int i = 0; i < M; ++i) order[size_t(i)] = i;
        } else {
            order = tb.RandomOrder(0, M - 1);
        }
        for (int p = 0; p < M && !tb.StopRequested; ++p) {
            const int entry = order[size_t(p)] + 1;
            // A picture that cannot be shown leaves the black area for its turn.
            OnRunError([&] { ShowPreviewPicture(s.Embedded() ? std::to_string(entry) : s.Entries.At(entry)); },
                       [&](const RunError&) { PicSource.Cls(); });
            const Variants r = tb.DrawVariants();
            // Stays -1 when the stored text cannot be converted, and the range test below then
            // keeps it from indexing the catalogue.
            int code = -1;
            ResumeNext([&] {
                // The cycle counts from 0 and the list from 1.
                code = WholeNumber(s.StyleCodes.At(styles.Current() + 1));
                StyleSurfaces ss{PicDst, PicSource, PicTmp, P4};
                RunStyle(tb, code, ss, StyleCall{W, H, r, true});
            });
            if (code >= 0 && code < kStyleCount && StyleCatalogue()[size_t(code)].previewClearsTmp) PicTmp.Cls();
            tb.LetEventsRun();
            FinishTransition(tb, PicDst, PicSource, PicTmp);
            if (tb.StopRequested) return;
            tb.WaitTicks(interval);
            PicSource.Cls();
            styles.Advance(tb);
        }
    }
}

// Can run inside a wait of Form_Activate, called by the hook from Run, so it only hides the window
// and leaves destroying it to the destructor. StopRequested is set first: the hook then returns at
// once and cannot start a second Unload from the event round that follows.
void FrmPreview::Unload()
{
    ctx_.time.StopRequested = true;
    ctx_.time.LetEventsRun();
    ReleaseResources(ctx_);
    for (Surface* s : {&PicDst, &PicSource, &PicTmp}) s->RemovePicture();
    if (window_) window_->hide();
}

int FrmPreview::Run()
{
    WatchStopSignals();
    const uint64_t parent = ctx_.start.ParentWindow;
    // Zero seconds means no limit; 2.5 gives 250000 ticks.
    const int64_t limitTicks = int64_t(ctx_.options.seconds * 100000.0);
    HostWatch host(parent);
    pump_->afterEvents = [this, limitTicks, &host] {
        if (ctx_.time.StopRequested) return;
        const int64_t now = pump_->ShowTicks();
        bool stop = StopSignalNumber() != 0 || (limitTicks > 0 && now >= limitTicks);
        // The window we live in went away: the preview ends with it.
        if (!stop && window_) stop = host.Gone(now);
        if (stop) Unload();
    };
    if (!ctx_.options.recordDir.empty()) pump_->StartRecording(ctx_.options.recordDir, ctx_.options.frameEveryMs);

    Form_Load();
    int w = 0, h = 0;
    if (ctx_.options.screenWidth > 0) {
        w = ctx_.options.screenWidth;
        h = ctx_.options.screenHeight;
    }
    if (parent != 0 && ForeignWindowSize(parent, w, h)) {
        window_ = std::make_unique<ScreenWindow>(stage);
        if ((parentWindow_ = EmbedInto(*window_, parent, w, h))) {
            pump_->SetWindow(window_.get());
            window_->show();
        } else {
            window_.reset();
        }
    }
    // On a display the preview lives only inside its host: without one it would run unseen forever.
    if (!window_ && RootWindowId() != 0 && ctx_.options.screenWidth <= 0) {
        // The error leaves Run before its last Unload, so the cleanup happens here first.
        Unload();
        RaiseError(err::PathNotFound, "没有可以预览的窗口（X11 窗口 " + std::to_string(parent) + "）");
    }
    // Closing the host need not send us anything: a timer wakes even the longest wait to look at it.
    QTimer hostCheck;
    if (window_) hostCheck.start(500);
    Place(w, h);
    ctx_.time.LetEventsRun();
    Form_Activate();
    if (!ctx_.time.StopRequested) Unload();
    return StopSignalNumber() ? SignalExitStatus(StopSignalNumber()) : 0;
}

int RunFrmPreview(SaverContext& ctx)
{
    FrmPreview form(ctx);
    return form.Run();
}

}  // namespace starsail
