// Row bands shared out to a small pool of worker threads that lives for the whole process, so a
// full-screen copy or blend 60 times a second costs no thread start-ups.
#pragma once
#include <functional>

namespace starsail {

// Runs body(begin, end) over [0, count) in bands of at least minBand items, on the calling thread and
// up to maxParts - 1 workers at once; returns when every band is done. While the workers serve
// another thread, the calling thread runs body(0, count) itself. Each band must touch only its
// own items, so the result does not depend on the split. A band that shares out again runs its
// parts itself. When a band throws, the bands not yet started are skipped, the job still ends
// (the pool is free for the next one) and the first exception is rethrown on the calling thread.
void ParallelBands(int count, int minBand, const std::function<void(int begin, int end)>& body, int maxParts = 8);

// How many parts ParallelBands would use at most on this machine.
int ParallelWorkers();

// The cores of this machine, at least 1: the one count every thread pool of the program starts from.
int CoreCount();

namespace parallel_detail {
extern constinit thread_local bool insideBand;
}
// Whether the calling thread is running a band of ParallelBands (on a worker or as the caller).
// Inline: a surface asks at every writable row.
inline bool InsideParallelBand() { return parallel_detail::insideBand; }

}  // namespace starsail
