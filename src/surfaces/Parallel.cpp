#include "surfaces/Parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace starsail {

namespace {

thread_local bool tInsideBand = false;  // a band that shares out again runs its parts itself

class Pool {
public:
    Pool()
    {
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
        const int helpers = std::clamp(cores - 1, 0, 7);
        for (int i = 0; i < helpers; ++i) {
            try {
                threads_.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    int Helpers() const { return int(threads_.size()); }

    // False when the pool stays busy with another thread's job: the caller then does its work
    // alone rather than wait for all of that job (a composition on a worker must not hold up the
    // show thread). A short job of the other thread is waited for.
    bool Run(int bands, int count, const std::function<void(int, int)>& body)
    {
        std::unique_lock<std::timed_mutex> one(runMutex_, std::defer_lock);  // one job at a time
        if (!one.try_lock_for(std::chrono::milliseconds(2))) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = &body;
            bands_ = bands;
            count_ = count;
            next_ = 0;
            pending_ = bands;
            ++job_;
        }
        wake_.notify_all();
        Work();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        body_ = nullptr;
        return true;
    }

private:
    // Takes bands of the current job until none is left. Claims happen under the lock, so a worker
    // that wakes late never takes a band of a job that has already ended.
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (body_ && next_ < bands_) {
            const int b = next_++;
            const auto* body = body_;
            const int64_t begin = int64_t(count_) * b / bands_, end = int64_t(count_) * (b + 1) / bands_;
            lock.unlock();
            tInsideBand = true;
            (*body)(int(begin), int(end));
            tInsideBand = false;
            lock.lock();
            if (--pending_ == 0) done_.notify_all();
        }
    }

    void Serve()
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || job_ != seen; });
                if (quit_) return;
                seen = job_;
            }
            Work();
        }
    }

    std::vector<std::thread> threads_;
    std::timed_mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* body_ = nullptr;
    int bands_ = 0, count_ = 0, pending_ = 0;
    int next_ = 0;
    uint64_t job_ = 0;
    bool quit_ = false;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

}  // namespace

int ParallelWorkers() { return ThePool().Helpers() + 1; }

void ParallelBands(int count, int minBand, const std::function<void(int, int)>& body, int maxParts)
{
    if (count <= 0) return;
    const int byWork = std::max(1, count / std::max(1, minBand));
    const int parts = std::min({byWork, std::max(1, maxParts), ParallelWorkers()});
    if (parts <= 1 || tInsideBand) {
        body(0, count);
        return;
    }
    if (!ThePool().Run(parts, count, body)) body(0, count);
}

}  // namespace starsail
