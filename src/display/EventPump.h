// "Let pending events run": one pass of Qt's event loop, then the throttled presentation of the
// screen (at most once per display frame, only when something changed) and the frame recorder.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include <QImage>

#include "display/ScreenWindow.h"
#include "platform/TimeBase.h"
#include "surfaces/Stage.h"

namespace starsail {

class EventPump {
public:
    EventPump(TimeBase& tb, Stage& stage);
    ~EventPump();

    void SetWindow(ScreenWindow* window) { window_ = window; }
    // Writes the screen as DIR/frame-NNNNNNNN.png every everyMs of show time.
    void StartRecording(const std::string& dir, int everyMs);
    // Hands the stage to sink for frame k at k/fps s of show time, k < maxFrames, under the
    // recorder's rule (a frame shows the screen as it is when the clock reaches its time).
    // `changed` is false when the screen is the one of the frame before.
    using FrameSink = std::function<void(const Stage& screen, int64_t frame, bool changed)>;
    void StartFrameSink(int fps, int64_t maxFrames, FrameSink sink);
    int64_t SinkFrames() const { return sinkNext_; }
    // Called on every pass; returns nothing. Hooks run after the events (signals, time limit).
    std::function<void()> afterEvents;

    // A long wait on the real clock wakes at this show time (ticks), so a limit ends the show then.
    void WakeAt(int64_t ticks) { wakeAt_ = ticks; }
    void LetEventsRun();
    void PresentNow();
    int64_t ShowTicks();  // ticks since the pump was made
    int FramesWritten() const { return framesWritten_; }
    // What the presentations have updated so far: how many, their pixels and rectangles, and the
    // time they took (handing the pixels over until the server has read them).
    struct PresentCounts {
        int64_t presents = 0, pixels = 0, rects = 0;
        double seconds = 0;
    };
    const PresentCounts& Presented() const { return presented_; }

private:
    void RecordUpTo(int64_t ticks);
    void SinkUpTo(int64_t ticks);
    bool Recording() const { return !recordDir_.empty() || sink_ != nullptr; }
    void Present();
    void Idle(int64_t counts);
    TimeBase& tb_;
    Stage& stage_;
    ScreenWindow* window_ = nullptr;
    int64_t origin_;
    int64_t lastPresent_ = INT64_MIN / 2;
    int64_t lastEvents_ = INT64_MIN / 2;
    uint64_t lastGeneration_ = 0;
    std::string recordDir_;
    int64_t recordEvery_ = 0;  // ticks
    int64_t nextFrame_ = 0;    // ticks of the next frame to write
    int framesWritten_ = 0;
    QImage frame_;  // the recorder's
    uint64_t frameGeneration_ = ~0ull;
    FrameSink sink_;
    int64_t sinkFps_ = 0, sinkNext_ = 0, sinkMax_ = 0;
    uint64_t sinkGeneration_ = ~0ull;
    bool inPump_ = false;
    int64_t wakeAt_ = 0;  // 0: none
    PresentCounts presented_;
};

}  // namespace starsail
