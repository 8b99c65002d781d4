// FrmPreview, the reduced live show inside another program's window ("/p ID"): the saver's pictures
// fitted and centred, one after another, with the enabled transition styles and their preview
// arguments, until the window goes away or the process is asked to stop. No captions, frames,
// backgrounds, picture texts or music.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "display/EventPump.h"
#include "display/ScreenWindow.h"
#include "platform/ForeignWindow.h"
#include "show/SaverContext.h"
#include "surfaces/Stage.h"
#include "surfaces/Surface.h"

namespace starsail {

class FrmPreview {
public:
    explicit FrmPreview(SaverContext& ctx);
    ~FrmPreview();

    // Load, embed into ctx.start.ParentWindow, show, activate; returns the exit status.
    int Run();

    void Form_Load();
    // Sizes the form and its surfaces to the parent's client area (0 x 0 when there is none).
    void Place(int width, int height);
    void Form_Activate();
    void ShowPreviewPicture(const std::string& entry);
    void Unload();

    Surface PicDst{"PicDst"};
    Surface PicSource{"PicSource"};
    Surface PicTmp{"PicTmp"};
    Surface P4{"P4"};
    Stage stage;
    EventPump& Pump() { return *pump_; }

private:
    SaverContext& ctx_;
    std::unique_ptr<EventPump> pump_;
    ForeignHost parentWindow_;  // stands for the window the preview plays in; outlives window_
    std::unique_ptr<ScreenWindow> window_;
};

// The preview inside the window ParentWindow; returns the exit status.
int RunFrmPreview(SaverContext& ctx);

}  // namespace starsail
