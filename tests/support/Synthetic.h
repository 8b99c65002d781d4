// Helpers for drawing tests: synthetic pictures whose pixels encode their own coordinates, and a
// probe that captures a surface at every pace.
#pragma once
#include <functional>
#include <vector>

#include <QImage>

#include "surfaces/Surface.h"
#include "transitions/TimeBase.h"

namespace starsail::test {

// Pixel (x, y) = Rgb(x & 255, y & 255, marker): old pictures use marker 0, new ones 255.
void FillCoordinates(Surface& s, int marker);
// True when pixel (x, y) of s came from the same place of a picture filled with that marker.
bool IsFrom(const Surface& s, int x, int y, int marker);
// Counts the pixels of s that came from the same place of the picture with that marker.
int CountFrom(const Surface& s, int marker);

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

}  // namespace starsail::test
