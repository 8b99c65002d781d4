// Picture composition: the next picture of the show is composed on a canvas of the screen's own
// size and shape over the background, fitted and centred, optionally framed, then put onto the
// screen-sized PicSource with the picture's own text on top. On 800 x 600 and 1024 x 768 screens
// this canvas is the reference canvas of the format.
//
// Error rule of ComposePicture: error 480 (a surface's image cannot be created) is cleared and the
// step after the failing one follows; any other RunError leaves ComposePicture and reaches the
// caller, which ends the show with it (the show loop runs ExitShow).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "package/Pictures.h"

#include "player/FrameMasks.h"
#include "player/PlayerSurfaces.h"
#include "show/SaverContext.h"

namespace starsail {

struct ComposeState;

// Composes a picture of the show on a worker thread while the show thread goes on (start-up, the
// start-up wait, the hold), on surfaces of its own and from a copy of the show's CompositionInputs. ComposePicture then
// takes the result when it composes that same picture for that same canvas and screen: PicTmp, P4 and PicSource, the
// picture's values and the decoder's state are what its own steps would have left. Anything else (another picture, a
// load that gave nothing, a cleared error, a failure) is composed on the show thread as before, so the result never
// depends on the worker. The picture text is always drawn on the show thread.
class PictureAhead {
public:
    PictureAhead();
    PictureAhead(const PictureAhead&) = delete;
    PictureAhead& operator=(const PictureAhead&) = delete;
    ~PictureAhead();

    // For a PicSource of targetW x targetH (the screen's size).
    // inputs: what the composition reads of the show's context (CompositionInputsOf).
    void Start(CompositionInputs inputs, const PlayerSurfaces& surfaces, const ComposeState& state,
               const std::string& picture, const ReferenceSet& canvas, int targetW, int targetH);
    // Waits for the worker; true when its composition moved into the surfaces, ctx and state.
    bool Take(SaverContext& ctx, PlayerSurfaces& surfaces, ComposeState& state, const std::string& picture,
              const ReferenceSet& canvas);
    void Drop();  // waits for a running composition and forgets it
    // Waits until what the last take replaced is freed: before the next large allocation, so that
    // the two never add up.
    void AwaitFreed();
    void Wait();  // waits for a running composition and keeps it (benchmarks)
    int Taken() const { return taken_; }
    // The last job taken: when the worker began and ended, and how long Take waited for it
    // (steady clock, nanoseconds), for the benchmarks' timeline.
    int64_t LastStartNs() const { return lastStartNs_; }
    int64_t LastEndNs() const { return lastEndNs_; }
    int64_t LastWaitNs() const { return lastWaitNs_; }

private:
    struct Job;
    struct Garbage;
    std::unique_ptr<Job> job_;
    std::thread worker_;
    std::thread reaper_;  // frees what the last taken composition replaced
    int taken_ = 0;
    int64_t lastStartNs_ = 0, lastEndNs_ = 0, lastWaitNs_ = 0;
};

// The per-picture values that stay from one call to the next. The caller owns it.
struct ComposeState {
    PictureAhead* ahead = nullptr;  // where the next picture may already be composed
    int32_t frameStyle = 0;         // 0 = no frame
    std::string pictureText;        // empty = none
    int32_t textPlace = 0;
    std::string scaleFactor;  // s as single-precision text, at most 7 significant digits
};

// Shrinks a picture to fit the canvas, never above 1. Errors 6 / 11 for a picture without size.
float FitDownFactor(double picW, double picH, double refW, double refH);
// Enlarges a picture to fit the canvas; 0 when it is larger than the canvas in its limiting direction.
float FitUpFactor(double picW, double picH, double refW, double refH);

// The canvas of the composition: the size of PicSource (the small reference canvas while it has none).
ReferenceSet ScreenCanvas(const PlayerSurfaces& surfaces);

// Composes the picture onto PicSource. picture: the one-based entry number in decimal for an
// embedded package, the full path of the file for a linked one. On return P4 holds the background
// and PicTmp the composition at canvas size.
void ComposePicture(SaverContext& ctx, PlayerSurfaces& surfaces, const std::string& picture, ComposeState& state);
// The same on the given canvas, stretched onto PicSource where the sizes differ.
void ComposePicture(SaverContext& ctx, PlayerSurfaces& surfaces, const std::string& picture, ComposeState& state,
                    const ReferenceSet& canvasSet);

// The player's load step for BackgroundMode "3": the background picture (entry 0) stretched over
// the whole of PicDst. A BMP background of an embedded package is read from memory like the other
// types. Nothing is painted when entry 0 gives no picture.
void PaintBackgroundPicture(SaverContext& ctx, PlayerSurfaces& surfaces);

}  // namespace starsail
