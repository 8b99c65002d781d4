/*
 * Fills surfaces with pixels that tell where they came from, and watches what a drawing routine
 * does to them. The watching goes through callbacks on the TimeBase: the routine runs to its end
 * on the caller's thread, and the hooks copy or compare the surface whenever the clock paces or
 * lets events run. A hook sees only routines that use the same TimeBase it was set on.
 */
#include "support/Synthetic.h"

#include "platform/RunError.h"

namespace starsail::test {

void FillCoordinates(Surface& s, int marker)
{
    // Coordinates wrap at 256, so x = 300 is stored as 44 and pixels 256 apart look the same.
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) s.Row(y)[x] = ToPixel(Rgb(x & 255, y & 255, marker));
    s.Touch();
}

bool IsFrom(const Surface& s, int x, int y, int marker) { return s.GetPixel(x, y) == Rgb(x & 255, y & 255, marker); }

int CountFrom(const Surface& s, int marker)
{
    int n = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) n += IsFrom(s, x, y, marker);
    return n;
}

uint32_t Marked(int x, int y, int marker) { return ToPixel(Rgb(x & 255, y & 255, marker)); }
uint32_t At(const QImage& f, int x, int y) { return reinterpret_cast<const uint32_t*>(f.constScanLine(y))[x]; }
bool NewAt(const QImage& f, int x, int y) { return At(f, x, y) == Marked(x, y, 255); }
bool OldAt(const QImage& f, int x, int y) { return At(f, x, y) == Marked(x, y, 0); }

::testing::AssertionResult Shows(const QImage& f, const std::function<uint32_t(int, int)>& expected)
{
    // Compares all 32 bits of each pixel, row by row. An image without pixels succeeds.
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x)
            if (At(f, x, y) != expected(x, y)) {
                const Colour c = FromPixel(At(f, x, y));
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") shows (" << RedOf(c) << ", "
                                                     << GreenOf(c) << ", " << BlueOf(c) << ")";
            }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowsNewWhere(const QImage& f, const std::function<bool(int, int)>& isNew)
{
    return Shows(f, [&](int x, int y) { return Marked(x, y, isNew(x, y) ? 255 : 0); });
}

int ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const RunError& e) {
        return e.Number();
    }
    return 0;
}

Pictures::Pictures(int w, int h) : dst("PicDst", w, h), src("PicSource", w, h), tmp("PicTmp", w, h), p4("P4", w, h)
{
    FillCoordinates(dst, 0);
    FillCoordinates(src, 255);
}

std::vector<QImage> Pictures::Frames(const std::function<void()>& routine, std::vector<int>* paces)
{
    // The routine must pace ctx.time, the clock the recorder listens to; otherwise no frames are
    // captured.
    PaceRecorder recorder(ctx.time, dst);
    routine();
    if (paces) *paces = recorder.Paces();
    return recorder.Frames();
}

Presented PresentedScreens(TimeBase& tb, const Surface& screen, const std::function<void()>& routine,
                           int64_t frameTicks, bool leaveOut)
{
    Presented out;
    // Makes a presentation due at tick 0 already: 0 - (-frameTicks) >= frameTicks.
    int64_t last = -frameTicks;
    tb.letEventsRun = [&] {
        const int64_t now = tb.NowTicks();
        // The interval counts from the last presentation made, not from a fixed grid. With
        // frameTicks 10 and events at 0, 4, 12, 20 and 23, screens are taken at 0, 12 and 23. A
        // held one leaves last alone, so it stays due.
        if (!tb.presentHeld && now - last >= frameTicks) {
            out.screens.emplace_back(now, screen.CopyPixels());
            last = now;
        }
    };
    // The same rule looking ahead, sharing last with the hook above: after a presentation at 12,
    // with now 15, frameTicks 10 and 7 ticks asked, 22 - 12 >= 10 says yes.
    if (leaveOut) tb.presentDueWithin = [&](int64_t ticks) { return tb.NowTicks() + ticks - last >= frameTicks; };
    uint64_t generation = screen.Generation();
    const int64_t paces = tb.paceTicksTotal;
    tb.onPace = [&](int32_t) {
        ++out.steps;
        // A changed generation since the previous pace, or since the start for the first one,
        // counts as a drawn step.
        out.drawnSteps += screen.Generation() != generation;
        generation = screen.Generation();
    };
    routine();
    // The hooks refer to locals of this function, so they must be gone before it returns.
    tb.letEventsRun = nullptr;
    tb.presentDueWithin = nullptr;
    tb.onPace = nullptr;
    out.paceTotal = tb.paceTicksTotal - paces;
    // Added even when presentations are held, so the final picture is always compared.
    out.screens.emplace_back(-1, screen.CopyPixels());
    return out;
}

::testing::AssertionResult SamePresentations(const Presented& got, const Presented& expected)
{
    if (got.paceTotal != expected.paceTotal) return ::testing::AssertionFailure() << "paces differ";
    if (got.screens.size() != expected.screens.size())
        return ::testing::AssertionFailure() << got.screens.size() << " presentations, not " << expected.screens.size();
    // Equal sizes were checked above, so one index serves both lists. The step counts are not
    // compared, as leaving out steps may change them.
    for (size_t i = 0; i < got.screens.size(); ++i) {
        if (got.screens[i].first != expected.screens[i].first || got.screens[i].second != expected.screens[i].second)
            return ::testing::AssertionFailure()
                   << "presentation " << i << " at " << expected.screens[i].first << " differs";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShownScreensAreThoseOfEveryStep(TimeBase& tb, const Surface& screen,
                                                           const std::function<void()>& reset,
                                                           const std::function<void()>& routine, int every, int* held)
{
    std::vector<QImage> frames;
    std::vector<int> paces;
    reset();
    {
        // The inner scope ends the recorder, and so puts back the earlier hook, before the second
        // run sets its own.
        PaceRecorder all(tb, screen);
        routine();
        frames = all.Frames();
        paces = all.Paces();
    }
    const QImage end = screen.CopyPixels();
    reset();
    int asked = 0, heldPaces = 0;
    std::vector<int> paces2;
    QString mismatch;
    // With every = 3, questions 3, 6 and 9 are answered yes; every must not be 0.
    tb.presentDueWithin = [&](int64_t) { return ++asked % every == 0; };
    tb.onPace = [&](int32_t n) {
        // Taken before the push, k is the index of this pace and of its frame in the first run.
        // The size test guards frames[k] when the second run paces more often.
        const size_t k = paces2.size();
        paces2.push_back(n);
        if (tb.presentHeld) ++heldPaces;
        else if (mismatch.isEmpty() && (k >= frames.size() || screen.Image() != frames[k]))
            mismatch = QString("the screen shown at pace %1 differs").arg(k);
    };
    routine();
    tb.presentDueWithin = nullptr;
    tb.onPace = nullptr;
    tb.presentHeld = false;
    if (held) *held = heldPaces;
    // Checked first, because differing paces would pair screens with the wrong frames.
    if (paces2 != paces) return ::testing::AssertionFailure() << "the paces differ";
    if (!mismatch.isEmpty()) return ::testing::AssertionFailure() << mismatch.toStdString();
    if (screen.Image() != end) return ::testing::AssertionFailure() << "the end state differs";
    return ::testing::AssertionSuccess();
}

PaceRecorder::PaceRecorder(TimeBase& tb, const Surface& watched) : tb_(tb), previous_(tb.onPace)
{
    // Replaces the earlier hook without calling it. Both this recorder and the watched surface
    // must stay in place while the hook is set.
    tb.onPace = [this, &watched](int32_t n) {
        frames_.push_back(watched.CopyPixels());
        paces_.push_back(n);
    };
}

// Nested recorders must end in reverse order, or an ended one's hook would be put back.
PaceRecorder::~PaceRecorder() { tb_.onPace = previous_; }

}  // namespace starsail::test
