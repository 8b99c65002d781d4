// The show's music as a video's sound: each track from its beginning, at the show time the player
// starts it, until its end or the next stop, with silence between, as 48 kHz stereo. The last
// second is held back so that the end of the video can fade out.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/AudioDecoder.h"
#include "video/Mp4Writer.h"

namespace starsail {

class SoundTrack {
public:
    explicit SoundTrack(Mp4Writer& out) : out_(out) {}

    // Show times are in ticks of 10 microseconds.
    void Start(std::unique_ptr<AudioDecoder> track, int64_t atTicks);
    void Stop(int64_t atTicks);
    // Everything before that show time is decided: it goes to the writer, but for the last second.
    bool AdvanceTo(int64_t ticks);
    // The sound ends with the video's last sample: the final second fades to silence.
    bool Finish(int64_t endSample);

    static int64_t SampleAt(int64_t ticks) { return ticks * Mp4Writer::kAudioRate / 100000; }

private:
    bool Render(int64_t untilSample);
    bool Release(size_t keep);
    Mp4Writer& out_;
    std::unique_ptr<AudioDecoder> track_;
    int64_t made_ = 0;          // samples made so far
    std::deque<int16_t> held_;  // the latest samples, interleaved, not yet written
};

}  // namespace starsail
