// Pixel memory that the display server can read as it stands: large surface images live in memfd
// mappings, so the screen presentation hands their rows to the X server (MIT-SHM) without a copy.
// The registry knows every such block by address; a presenter that attached a block hears when it
// is freed, so the server lets go of it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include <QImage>

namespace starsail {

struct SharedBlock {
    uint64_t id = 0;  // never reused
    int fd = -1;      // the memfd, owned by the registry
    const uchar* base = nullptr;
    size_t size = 0;
};

// A Format_RGB32 image in shareable memory (contents undefined), or a null image when none can be
// had. Copies and detaches of it are ordinary images.
QImage NewSharedImage(int width, int height);
// The block that holds p, if any.
bool FindSharedBlock(const void* p, SharedBlock& out);

class SharedBlockObserver {
public:
    // Called from the thread that frees the block, with the registry locked: be quick.
    virtual void SharedBlockReleased(uint64_t id) = 0;

protected:
    ~SharedBlockObserver() = default;
};
void AddSharedBlockObserver(SharedBlockObserver* o);
void RemoveSharedBlockObserver(SharedBlockObserver* o);

}  // namespace starsail
