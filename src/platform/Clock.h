// The high-resolution counter behind every wait. The real clock is std::chrono::steady_clock; the
// manual clock (tests, --virtual-time) only moves when a wait advances it to its deadline, so a
// show runs as fast as it draws and its timing is exact and repeatable.
#pragma once
#include <cstdint>
#include <functional>

namespace starsail {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t Counts() = 0;           // monotonic, 64-bit
    virtual int64_t Frequency() const = 0;  // counts per second
    virtual bool IsManual() const = 0;
    // Real clock: sleep about that long. Manual clock: move the counter forward.
    virtual void Pass(int64_t counts) = 0;
};

class RealClock final : public Clock {
public:
    int64_t Counts() override;
    int64_t Frequency() const override { return 1000000000; }
    bool IsManual() const override { return false; }
    void Pass(int64_t counts) override;
};

class ManualClock final : public Clock {
public:
    int64_t Counts() override { return now_; }
    int64_t Frequency() const override { return 1000000000; }
    bool IsManual() const override { return true; }
    void Pass(int64_t counts) override;
    // Called with the old and new counter before every advance (the recorder writes frames here).
    std::function<void(int64_t from, int64_t to)> onAdvance;
    // The counter never passes limit: an advance that would is cut there and calls onLimit, so a
    // show given N seconds ends at N seconds exactly, not after the wait that crosses them.
    void SetLimit(int64_t limit, std::function<void()> onLimit);

private:
    int64_t now_ = 0;
    int64_t limit_ = INT64_MAX;
    std::function<void()> onLimit_;
};

}  // namespace starsail
