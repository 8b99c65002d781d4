// Helpers for drawing tests: synthetic pictures whose pixels encode their own coordinates, and a
// probe that captures a surface at every pace.
#pragma once
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "platform/TimeBase.h"
#include "show/SaverContext.h"
#include "surfaces/Surface.h"

namespace starsail::test {

// Pixel (x, y) = Rgb(x & 255, y & 255, marker): old pictures use marker 0, new ones 255.
void FillCoordinates(Surface& s, int marker);
// True when pixel (x, y) of s came from the same place of a picture filled with that marker.
bool IsFrom(const Surface& s, int x, int y, int marker);
// Counts the pixels of s that came from the same place of the picture with that marker.
int CountFrom(const Surface& s, int marker);

// Frame checks over captured pictures: the pixel at (x, y), the marker pixel that belongs there.
uint32_t Marked(int x, int y, int marker);
uint32_t At(const QImage& f, int x, int y);
bool NewAt(const QImage& f, int x, int y);  // from the new picture (marker 255) at its own place
bool OldAt(const QImage& f, int x, int y);  // from the old picture (marker 0)
// Every pixel of the frame is the one `expected` names; the first mismatch is reported.
::testing::AssertionResult Shows(const QImage& f, const std::function<uint32_t(int, int)>& expected);
// New picture in place where isNew holds, old picture in place elsewhere.
::testing::AssertionResult ShowsNewWhere(const QImage& f, const std::function<bool(int, int)>& isNew);

// The error number a call raised, 0 when it raised none.
int ErrorOf(const std::function<void()>& call);

// Captures a copy of the surface at every pace of tb while alive.
class PaceRecorder {
public:
    PaceRecorder(TimeBase& tb, const Surface& watched);
    ~PaceRecorder();
    const std::vector<QImage>& Frames() const { return frames_; }
    const std::vector<int>& Paces() const { return paces_; }

private:
    TimeBase& tb_;
    std::function<void(int32_t)> previous_;
    std::vector<QImage> frames_;
    std::vector<int> paces_;
};

// What a transition shows when a presentation happens every frameTicks of show time, as the event
// pump makes them (none while the time base holds them for a left-out step), and the end state.
struct Presented {
    std::vector<std::pair<int64_t, QImage>> screens;  // show time in ticks (-1: the end state), screen
    int64_t paceTotal = 0;
    int steps = 0, drawnSteps = 0;  // paces, and the paces before which anything was drawn
};
// With leaveOut the time base is told when the next presentation falls due, so that unseen steps
// can be left out.
Presented PresentedScreens(TimeBase& tb, const Surface& screen, const std::function<void()>& routine,
                           int64_t frameTicks, bool leaveOut);

// The same presentations at the same times, the same paces.
::testing::AssertionResult SamePresentations(const Presented& got, const Presented& expected);

// Runs routine twice from reset: drawing every step, then with a presentation falling due only at
// every `every`-th question of the time base, so that steps left out must be caught up later. At
// every pace of the second run where the screen may be shown (not held), it must be the screen of
// the first run at that pace, and so must the end state; the paces must be the same. The number of
// paces at which the second run held the screen is given back in held.
::testing::AssertionResult ShownScreensAreThoseOfEveryStep(TimeBase& tb, const Surface& screen,
                                                           const std::function<void()>& reset,
                                                           const std::function<void()>& routine, int every,
                                                           int* held = nullptr);

// Old picture on PicDst, new on PicSource, a manual clock: the surfaces a transition test draws on.
struct Pictures {
    explicit Pictures(int w = 40, int h = 30);
    // PicDst at every pace, i.e. after the drawing of each step, and the pace arguments.
    std::vector<QImage> Frames(const std::function<void()>& routine, std::vector<int>* paces = nullptr);
    int W() const { return dst.Width(); }
    int H() const { return dst.Height(); }
    TimeBase& tb() { return ctx.time; }

    SaverContext ctx{true};
    Surface dst, src, tmp, p4;
};

}  // namespace starsail::test
