#include "video/SoundTrack.h"

#include <algorithm>
#include <vector>

namespace starsail {

namespace {
constexpr int kChannels = Mp4Writer::kAudioChannels;
constexpr size_t kFadeSamples = Mp4Writer::kAudioRate;  // one second
}  // namespace

void SoundTrack::Start(std::unique_ptr<AudioDecoder> track, int64_t atTicks)
{
    AdvanceTo(atTicks);
    track_ = std::move(track);
}

void SoundTrack::Stop(int64_t atTicks)
{
    AdvanceTo(atTicks);
    track_.reset();
}

bool SoundTrack::AdvanceTo(int64_t ticks) { return Render(SampleAt(ticks)) && Release(kFadeSamples); }

// The playing track's samples (silence once it has ended, or without one) up to untilSample.
bool SoundTrack::Render(int64_t untilSample)
{
    std::vector<int16_t> chunk;
    while (made_ < untilSample) {
        const int want = int(std::min<int64_t>(untilSample - made_, 4096));
        chunk.assign(size_t(want) * kChannels, 0);
        if (track_) {
            int got = 0;
            while (got < want) {
                const int n = track_->Read(chunk.data() + size_t(got) * kChannels, want - got);
                if (n <= 0) break;
                got += n;
            }
            if (got < want) track_.reset();  // the track has ended: silence until the next one
        }
        held_.insert(held_.end(), chunk.begin(), chunk.end());
        made_ += want;
        if (!Release(kFadeSamples)) return false;
    }
    return true;
}

// Writes all but the last `keep` samples.
bool SoundTrack::Release(size_t keep)
{
    const size_t heldSamples = held_.size() / kChannels;
    if (heldSamples <= keep) return true;
    const size_t n = heldSamples - keep;
    std::vector<int16_t> out(held_.begin(), held_.begin() + std::ptrdiff_t(n * kChannels));
    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(n * kChannels));
    return out_.PushAudio(out.data(), int(n));
}

bool SoundTrack::Finish(int64_t endSample)
{
    if (!Render(endSample)) return false;
    // Whatever was made past the end (a stop after the last frame) is not part of the video.
    const int64_t extra = made_ - endSample;
    if (extra > 0)
        held_.resize(held_.size() - size_t(std::min<int64_t>(extra, int64_t(held_.size() / kChannels))) * kChannels);
    const size_t heldSamples = held_.size() / kChannels;
    const size_t fade = std::min(heldSamples, kFadeSamples);
    for (size_t i = 0; i < fade; ++i) {
        // A linear fade whose last sample is silent.
        const double gain = double(fade - 1 - i) / double(std::max<size_t>(fade, 1));
        for (int c = 0; c < kChannels; ++c) {
            int16_t& s = held_[(heldSamples - fade + i) * kChannels + size_t(c)];
            s = int16_t(double(s) * gain);
        }
    }
    return Release(0);
}

}  // namespace starsail
