#include "surfaces/Parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace starsail {

namespace parallel_detail {
constinit thread_local bool insideBand = false;  // a band that shares out again runs its parts itself
}

namespace {

// Marks the thread as inside a band for one call of a body, thrown or not.
class InBand {
public:
    InBand() : was_(parallel_detail::insideBand) { parallel_detail::insideBand = true; }
    ~InBand() { parallel_detail::insideBand = was_; }
    InBand(const InBand&) = delete;
    InBand& operator=(const InBand&) = delete;

private:
    bool was_;
};

class Pool {
public:
    Pool()
    {
        const int helpers = std::clamp(CoreCount() - 1, 0, 7);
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
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int Helpers() const { return int(threads_.size()); }

    // False when the pool stays busy with another thread's job: the caller then does its work
    // alone rather than wait for all of that job (a composition on a worker must not hold up the
    // show thread). A short job of the other thread is waited for. A band's exception ends the job
    // early and is rethrown here, once every band that had started has returned.
    bool Run(int bands, int count, const std::function<void(int, int)>& body)
    {
        {
            // One job at a time. A condition variable rather than a timed mutex: ThreadSanitizer
            // does not follow a timed mutex's lock (pthread_mutex_clocklock) and reports races that
            // are not there.
            std::unique_lock<std::mutex> lock(mutex_);
            if (!idle_.wait_for(lock, std::chrono::milliseconds(2), [this] { return !busy_; })) return false;
            busy_ = true;
            body_ = &body;
            bands_ = bands;
            count_ = count;
            next_ = 0;
            pending_ = bands;
            failure_ = nullptr;
            ++job_;
        }
        wake_.notify_all();
        Work();
        std::exception_ptr failure;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_ == 0; });
            body_ = nullptr;
            busy_ = false;
            failure = std::exchange(failure_, nullptr);
        }
        idle_.notify_one();
        if (failure) std::rethrow_exception(failure);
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
            std::exception_ptr failure;
            try {
                InBand inside;
                (*body)(int(begin), int(end));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            int finished = 1;
            if (failure) {
                // The first failure is the one reported; the bands nobody has taken are dropped.
                if (!failure_) failure_ = failure;
                finished += bands_ - next_;
                next_ = bands_;
            }
            pending_ -= finished;
            if (pending_ == 0) done_.notify_all();
        }
    }

    void Serve()
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Comparing job numbers ignores spurious wake-ups and catches a job posted while
                // this helper was busy.
                wake_.wait(lock, [&] { return quit_ || job_ != seen; });
                if (quit_) return;
                seen = job_;
            }
            Work();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_, done_, idle_;
    bool busy_ = false;  // a job is running
    const std::function<void(int, int)>* body_ = nullptr;
    int bands_ = 0, count_ = 0, pending_ = 0;
    int next_ = 0;
    uint64_t job_ = 0;
    std::exception_ptr failure_;
    bool quit_ = false;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

}  // namespace

int CoreCount()
{
    static const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return cores;
}

int ParallelWorkers() { return ThePool().Helpers() + 1; }

void ParallelBands(int count, int minBand, const std::function<void(int, int)>& body, int maxParts)
{
    if (count <= 0) return;
    const int byWork = std::max(1, count / std::max(1, minBand));
    const int parts = std::min({byWork, std::max(1, maxParts), ParallelWorkers()});
    if (parts > 1 && !parallel_detail::insideBand && ThePool().Run(parts, count, body)) return;
    InBand inside;
    body(0, count);
}

}  // namespace starsail
