// FrmPb, the full-screen player window: its load step takes over the screen, reads the package and
// the settings file and paints the background; its activation runs the show loop; any key, click or
// real mouse movement ends the show through ExitShow, the single exit path.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QScreen>

#include "captions/Captions.h"
#include "display/EventPump.h"
#include "display/ScreenWindow.h"
#include "platform/ForeignWindow.h"
#include "platform/MediaPlayer.h"
#include "platform/RunError.h"
#include "platform/ShuffledCycle.h"
#include "player/Compose.h"
#include "player/PlayerSurfaces.h"
#include "show/SaverContext.h"

namespace starsail {

class FrmPb {
public:
    explicit FrmPb(SaverContext& ctx);
    ~FrmPb();

    // Load, show, activate; returns the exit status (0 normal end, 1 ended through the error box).
    int Run();

    // The window's events, public so tests can drive them.
    void Form_Load();
    void Form_Activate();
    void Form_Click();
    void Form_KeyDown();
    void Picdst_Click();
    void Picdst_KeyDown();
    void Picdst_MouseMove(int x, int y);
    void AskUnload();
    // The single exit path: restores everything, removes the extraction directory, reports a pending
    // error and ends the show. Every wait returns at once afterwards.
    void ExitShow(const std::optional<RunError>& pending = std::nullopt);

    // What the show did, in order ("caption" "4:text", "compose" "3", "style" "27"): for tests and
    // diagnostics; nothing is traced unless set.
    std::function<void(const std::string& what, const std::string& detail)> trace;

    // The music as the show plays it, in show time: a track starts from its beginning, or the
    // music stops. For a video's sound track; nothing is told unless set.
    std::function<void(const std::string& file)> onMusicStart;
    std::function<void()> onMusicStop;

    // Composing the next picture on a worker while the show waits (on by default; tests compare).
    bool composeAhead = true;
    int PicturesComposedAhead() const { return ahead_.Taken(); }

    PlayerSurfaces& Surfaces() { return surfaces_; }
    EventPump& Pump() { return pump_; }
    bool Ended() const { return ended_; }
    int ExitStatus() const { return exitStatus_; }
    bool NeedsExtraction() const { return needsExtraction_; }
    bool UnloadAsked() const { return unloadAsked_; }

private:
    void PaintBackground();
    void FontFallback();
    // The show loop and its state.
    struct ShowLoop {
        int W = 0, H = 0, interval = 0;
        int captionCountdown = 0, captionLine = 0;
        ShuffledCycle styles, effects;
        bool leave = false;
    };
    // Runs one step of the show under its error rule (480 goes on, 380 falls back to another caption
    // face, anything else ends the show); no step runs once the show has ended.
    template <typename F>
    void StepOrEndShow(F&& body);
    void StartShow();
    std::vector<int32_t> PictureSequence();
    void ShowPicture(int entry);
    void EndPicture();
    void ShowCaption(const Variants& r, int entry);
    void MusicCheck();
    std::string PictureReference(int entry) const;
    void ComposeAhead(int entry);
    bool CaptionsPossible() const;
    bool CaptionOpensTurn(int countdown) const;
    void StartMusicTrack(int entry);
    std::string MusicFile(int entry) const;
    Surface* SurfaceAt(int x, int y, int& lx, int& ly);
    void RouteClick(int x, int y);
    void RouteMouseMove(int x, int y);

    SaverContext& ctx_;
    PlayerSurfaces surfaces_;
    EventPump pump_;
    void OpenWindows();
    void OpenCovers();
    void AddCover(QScreen* screen);
    bool BypassWindowManager() const;

    ForeignHost hostWindow_;  // hack mode: stands for the daemon's window; outlives window_
    std::unique_ptr<ScreenWindow> window_;
    // The other monitors, black, while the show plays on the primary one.
    struct Cover {
        QScreen* screen;
        std::unique_ptr<CoverWindow> window;
    };
    std::vector<Cover> covers_;
    QObject screenWatch_;              // owns the connections to the screens' comings and goings
    std::unique_ptr<HostWatch> host_;  // hack mode: the daemon's window
    std::unique_ptr<MediaPlayer> media_;
    ComposeState compose_;
    PictureAhead ahead_;         // the next picture, composed while the show waits; ended first by ~FrmPb
    bool aheadStarted_ = false;  // for the coming turn's picture
    ShowLoop loop_;
    CaptionColours captionColours_;
    std::vector<int32_t> musicSequence_;
    int musicPosition_ = 0;

    bool hasBmpPicture_ = false;
    bool needsExtraction_ = false;
    bool unloadAsked_ = false;
    bool needsFocus_ = false;  // an unmanaged window grabs the keyboard once it can
    int lastPointerX_ = 0, lastPointerY_ = 0;
    bool ended_ = false;
    int exitStatus_ = 0;
    int screenW_ = 0, screenH_ = 0;
};

// Play, full screen; returns the exit status.
int RunFrmPb(SaverContext& ctx);

}  // namespace starsail
