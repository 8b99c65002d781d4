#include "display/EventPump.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>

namespace starsail {

namespace {
constexpr int64_t kDisplayFrameTicks = 1667;  // 1/60 s
// Qt's event loop runs at most once a millisecond: a pass costs microseconds (locks, clock reads,
// poll), far more than the steps of a fast transition that a spinning wait would pump every time.
constexpr int64_t kEventTicks = 100;
}  // namespace

EventPump::EventPump(TimeBase& tb, Stage& stage) : tb_(tb), stage_(stage), origin_(tb.NowTicks())
{
    tb_.letEventsRun = [this] { LetEventsRun(); };
    tb_.presentNow = [this] { PresentNow(); };
    // Only a real clock with a window but no recorder leaves unseen steps out: the recorder and the
    // manual clock show every step.
    tb_.presentDueWithin = [this](int64_t ticks) {
        if (!window_ || Recording() || tb_.clock.IsManual()) return true;
        return ShowTicks() + ticks - lastPresent_ >= kDisplayFrameTicks;
    };
    if (!tb_.clock.IsManual()) tb_.idle = [this](int64_t counts) { Idle(counts); };
    if (auto* manual = dynamic_cast<ManualClock*>(&tb_.clock)) {
        manual->onAdvance = [this](int64_t, int64_t to) {
            if (!recordDir_.empty()) RecordUpTo(to / tb_.CountsPerTick - origin_);
            if (sink_) SinkUpTo(to / tb_.CountsPerTick - origin_);
        };
    }
}

EventPump::~EventPump()
{
    tb_.letEventsRun = nullptr;
    tb_.presentNow = nullptr;
    tb_.presentDueWithin = nullptr;
    tb_.presentHeld = false;
    tb_.idle = nullptr;
    if (auto* manual = dynamic_cast<ManualClock*>(&tb_.clock)) manual->onAdvance = nullptr;
}

int64_t EventPump::ShowTicks() { return tb_.NowTicks() - origin_; }

void EventPump::StartRecording(const std::string& dir, int everyMs)
{
    QDir().mkpath(QString::fromStdString(dir));
    recordDir_ = dir;
    recordEvery_ = int64_t(everyMs) * 100;
    nextFrame_ = (ShowTicks() / recordEvery_) * recordEvery_;
}

// Writes every frame whose time has been reached by ticks; each shows the screen as it is now, which
// is what it was at those times (nothing draws while the clock moves).
void EventPump::RecordUpTo(int64_t ticks)
{
    while (nextFrame_ <= ticks) {
        uint64_t g = stage_.Generation();
        if (g != frameGeneration_ || frame_.isNull()) {
            stage_.ComposeInto(frame_);
            frameGeneration_ = g;
        }
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%08lld.png", static_cast<long long>(nextFrame_ / 100));
        frame_.save(QString::fromStdString(recordDir_ + name), "PNG", 90);
        ++framesWritten_;
        nextFrame_ += recordEvery_;
    }
}

void EventPump::StartFrameSink(int fps, int64_t maxFrames, FrameSink sink)
{
    sink_ = std::move(sink);
    sinkFps_ = fps;
    sinkMax_ = maxFrames;
    // As the recorder's: frame 0 is written when the clock first moves, once the load has drawn.
    sinkNext_ = 0;
}

// Frame k is due once k/fps s have passed: k * 100000 <= ticks * fps, exact in whole numbers.
void EventPump::SinkUpTo(int64_t ticks)
{
    while (sink_ && sinkNext_ < sinkMax_ && sinkNext_ * 100000 <= ticks * sinkFps_) {
        const uint64_t g = stage_.Generation();
        const bool changed = g != sinkGeneration_ || sinkNext_ == 0;
        sinkGeneration_ = g;
        sink_(stage_, sinkNext_, changed);
        ++sinkNext_;
    }
}

void EventPump::LetEventsRun()
{
    if (inPump_) return;  // a handler that waits must not re-enter the pump
    inPump_ = true;
    int64_t now = ShowTicks();
    // On the manual clock time stands still between waits, so every pass lets events run there.
    if (tb_.clock.IsManual() || now - lastEvents_ >= kEventTicks) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (afterEvents) afterEvents();
        now = ShowTicks();
        lastEvents_ = now;
    }
    if (!recordDir_.empty() && !tb_.clock.IsManual()) RecordUpTo(now);
    if (sink_ && !tb_.clock.IsManual()) SinkUpTo(now);
    if (window_ && !tb_.presentHeld && now - lastPresent_ >= kDisplayFrameTicks) {
        uint64_t g = stage_.Generation();
        if (g != lastGeneration_) {
            Present();
            lastGeneration_ = g;
            lastPresent_ = now;
        }
    }
    inPump_ = false;
}

// Blocks in the event loop until an event arrives or the time is up, so a held picture costs
// almost nothing and input still ends the show at once.
void EventPump::Idle(int64_t counts)
{
    int64_t ms = counts / 1000000;
    if (Recording()) ms = std::min<int64_t>(ms, 5);
    if (wakeAt_ > 0) ms = std::min<int64_t>(ms, (wakeAt_ - ShowTicks()) / 100 + 1);
    if (ms < 1) return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(int(std::min<int64_t>(ms, 1000000)));
    if (auto* d = QAbstractEventDispatcher::instance())
        d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void EventPump::PresentNow()
{
    if (!window_) return;
    uint64_t g = stage_.Generation();
    if (g == lastGeneration_) return;
    Present();
    lastGeneration_ = g;
    lastPresent_ = ShowTicks();
}

void EventPump::Present()
{
    const QRegion dirty = stage_.TakeDirty();
    ++presented_.presents;
    presented_.rects += dirty.rectCount();
    for (const QRect& r : dirty) presented_.pixels += int64_t(r.width()) * r.height();
    const auto t0 = std::chrono::steady_clock::now();
    window_->Present(dirty);
    presented_.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace starsail
