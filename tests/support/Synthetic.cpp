#include "support/Synthetic.h"

namespace starsail::test {

void FillCoordinates(Surface& s, int marker)
{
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

PaceRecorder::PaceRecorder(TimeBase& tb, const Surface& watched) : tb_(tb), previous_(tb.onPace)
{
    tb.onPace = [this, &watched](int32_t n) {
        frames_.push_back(watched.Image().copy());
        paces_.push_back(n);
    };
}

PaceRecorder::~PaceRecorder() { tb_.onPace = previous_; }

}  // namespace starsail::test
