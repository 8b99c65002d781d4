#include "platform/AudioDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/AudioModule.h"
#include "platform/Files.h"
#include "platform/MediaModule.h"

namespace starsail {

namespace {
const AudioModuleTable* gTable = nullptr;
std::mutex gTableMutex;

const AudioModuleTable* LoadModule(std::string* why)
{
    std::lock_guard<std::mutex> guard(gTableMutex);
    if (gTable) return gTable;
    auto entry = reinterpret_cast<AudioModuleEntry>(MediaModuleEntry(kAudioModuleEntry, why));
    gTable = entry ? entry(kAudioModuleVersion) : nullptr;
    if (entry && !gTable) *why = "the music decoders are of another version";
    return gTable;
}
}  // namespace

struct AudioDecoder::Impl {
    const AudioModuleTable* module = nullptr;
    void* decoder = nullptr;
    int rate = 0, channels = 0;
    ~Impl()
    {
        if (decoder) module->close(decoder);
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::Open(const std::string& path, int rate, int channels, std::string* why,
                                                 Probe probe)
{
    std::string reason;
    const AudioModuleTable* module = LoadModule(&reason);
    if (!module) {
        if (why) *why = reason;
        return nullptr;
    }
    char words[256] = {};
    void* decoder = module->open(path.c_str(), rate, channels, probe == Probe::ContentOnly, words, sizeof words);
    if (!decoder) {
        if (why) *why = words;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->module = module;
    impl->decoder = decoder;
    impl->rate = rate;
    impl->channels = channels;
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(impl)));
}

int AudioDecoder::Read(int16_t* out, int frames) { return d_->module->read(d_->decoder, out, frames); }
double AudioDecoder::DurationSeconds() const { return d_->module->duration(d_->decoder); }
bool AudioDecoder::Seek(double seconds) { return d_->module->seek(d_->decoder, seconds) != 0; }
int AudioDecoder::Rate() const { return d_->rate; }
int AudioDecoder::Channels() const { return d_->channels; }

std::string AudioDecoder::TypeTag() const
{
    char tag[8] = {};
    d_->module->tag(d_->decoder, tag);
    return tag;
}

bool IsMidiFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char head[12] = {};
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t n = regular ? ::read(fd, head, sizeof head) : 0;
    ::close(fd);
    if (n >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
    return n == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

namespace {

// Reads a standard MIDI file's chunks and events, bounded by the bytes there are.
struct MidiReader {
    const std::string& b;
    size_t at = 0, end = 0;
    bool ok = true;
    uint32_t Byte()
    {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return uint8_t(b[at++]);
    }
    uint32_t Be(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | Byte();
        return v;
    }
    uint32_t Vlq()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t c = Byte();
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        ok = false;
        return v;
    }
    void Skip(uint32_t n)
    {
        if (n > end - at) ok = false;
        at = ok ? at + n : end;
    }
};

}  // namespace

double MidiDurationSeconds(const std::string& path)
{
    std::string bytes;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return 0;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) {
            ::close(fd);
            return 0;
        }
        bytes.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        ::close(fd);
        bytes.resize(got);
    }
    size_t start = 0;
    if (bytes.size() >= 20 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "RMID") == 0)
        start = bytes.find("MThd", 12);
    if (start == std::string::npos || bytes.compare(start, 4, "MThd") != 0) return 0;
    MidiReader r{bytes, start + 4, bytes.size()};
    const uint32_t headerLength = r.Be(4);
    const size_t afterHeader = r.at + headerLength;
    r.Be(2);  // format: tracks played together or one after another end the same for timing here
    const uint32_t tracks = r.Be(2), division = r.Be(2);
    if (!r.ok || headerLength < 6 || afterHeader > bytes.size() || division == 0) return 0;
    r.at = afterHeader;

    std::vector<std::pair<uint64_t, uint32_t>> tempos;  // tick, microseconds a quarter note
    uint64_t lastTick = 0;
    for (uint32_t t = 0; t < tracks && r.at + 8 <= bytes.size(); ++t) {
        const bool isTrack = bytes.compare(r.at, 4, "MTrk") == 0;
        r.at += 4;
        r.end = bytes.size();
        const uint32_t length = r.Be(4);
        const size_t trackEnd = std::min(bytes.size(), r.at + length);
        if (!isTrack) {
            r.at = trackEnd;
            --t;
            continue;
        }
        r.end = trackEnd;
        r.ok = true;
        uint64_t tick = 0;
        uint32_t status = 0;
        while (r.ok && r.at < r.end) {
            tick += r.Vlq();
            uint32_t c = r.Byte();
            if (c == 0xFF) {
                const uint32_t type = r.Byte(), n = r.Vlq();
                if (type == 0x51 && n == 3) tempos.push_back({tick, r.Be(3)});
                else r.Skip(n);
                if (type == 0x2F) break;
            } else if (c == 0xF0 || c == 0xF7) {
                r.Skip(r.Vlq());
            } else {
                if (c & 0x80) status = c;
                else if (status) --r.at;  // running status: c was the first data byte
                else break;
                const uint32_t kind = status >> 4;
                r.Skip(kind == 0xC || kind == 0xD ? 1 : 2);
            }
            if (r.ok) lastTick = std::max(lastTick, tick);
        }
        r.at = trackEnd;
    }
    if (division & 0x8000) {
        // SMPTE time: frames a second and ticks a frame.
        const int fps = -int8_t(division >> 8);
        const int perFrame = int(division & 0xFF);
        return fps > 0 && perFrame > 0 ? double(lastTick) / (fps * perFrame) : 0;
    }
    std::stable_sort(tempos.begin(), tempos.end(), [](auto& a, auto& b) { return a.first < b.first; });
    double seconds = 0;
    uint64_t from = 0;
    uint32_t tempo = 500000;  // 120 beats a minute until told otherwise
    for (const auto& [tick, value] : tempos) {
        if (tick >= lastTick) break;
        seconds += double(tick - from) * tempo / 1e6 / division;
        from = tick;
        tempo = value;
    }
    return seconds + double(lastTick - from) * tempo / 1e6 / division;
}

}  // namespace starsail
