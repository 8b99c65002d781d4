/*
 * Backs images with memfd mappings and keeps them in a mutex-guarded table sorted by address.
 * NewSharedImage enters a block and gives QImage a cleanup function, so the block lives until the
 * last image sharing its pixels goes. That cleanup drops the entry, tells the observers, then
 * unmaps. FindSharedBlock copies an entry out; its descriptor and address hold only while the
 * block lives.
 */
#include "surfaces/SharedPixels.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace starsail {

namespace {
struct Registry {
    std::mutex lock;
    std::map<uintptr_t, SharedBlock> blocks;  // by base address
    std::vector<SharedBlockObserver*> observers;
    uint64_t nextId = 1;
};

Registry& TheRegistry()
{
    static Registry* r = new Registry;  // outlives every image, also those freed at exit
    return *r;
}

void ReleaseBlock(void* info)
{
    Registry& r = TheRegistry();
    SharedBlock b;
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.blocks.find(reinterpret_cast<uintptr_t>(info));
        if (it == r.blocks.end()) return;
        b = it->second;
        r.blocks.erase(it);
        // Observers must not call back into the registry: the mutex is not recursive.
        for (SharedBlockObserver* o : r.observers) o->SharedBlockReleased(b.id);
    }
    // Unmapped only after the entry is gone, since a new mapping may get this address at once and
    // register under the same key.
    munmap(const_cast<uchar*>(b.base), b.size);
    close(b.fd);
}
}  // namespace

QImage NewSharedImage(int width, int height)
{
    if (width <= 0 || height <= 0) return QImage();
    const size_t bpl = size_t(width) * 4;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: with 4096-byte pages, 1000 x 3 pixels need 12000 bytes and get
    // 12288.
    const size_t size = (bpl * size_t(height) + page - 1) / page * page;
    const int fd = memfd_create("starsail-pixels", MFD_CLOEXEC);
    if (fd < 0) return QImage();
    void* p = MAP_FAILED;
    if (ftruncate(fd, off_t(size)) == 0) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return QImage();
    }
    // Where the kernel gives shared memory huge pages, transitions walk rows as on anonymous memory.
    madvise(p, size, MADV_HUGEPAGE);
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.blocks[reinterpret_cast<uintptr_t>(p)] = SharedBlock{r.nextId++, fd, static_cast<const uchar*>(p), size};
    }
    QImage image(static_cast<uchar*>(p), width, height, qsizetype(bpl), QImage::Format_RGB32, ReleaseBlock, p);
    if (image.isNull()) ReleaseBlock(p);
    return image;
}

bool FindSharedBlock(const void* p, SharedBlock& out)
{
    Registry& r = TheRegistry();
    const auto a = reinterpret_cast<uintptr_t>(p);
    std::lock_guard<std::mutex> g(r.lock);
    // The first block starting beyond a; only the one before it can hold a, and its end is
    // exclusive.
    auto it = r.blocks.upper_bound(a);
    if (it == r.blocks.begin()) return false;
    --it;
    if (a >= it->first + it->second.size) return false;
    out = it->second;
    return true;
}

void AddSharedBlockObserver(SharedBlockObserver* o)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.observers.push_back(o);
}

void RemoveSharedBlockObserver(SharedBlockObserver* o)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.observers.erase(std::remove(r.observers.begin(), r.observers.end(), o), r.observers.end());
}

}  // namespace starsail
