#include "platform/MediaModule.h"

#include <dlfcn.h>
#include <unistd.h>
#include <mutex>
#include <vector>

#include "platform/Files.h"

namespace starsail {

namespace {
std::mutex gMutex;
std::string gDir;  // tried before the others when set
void* gHandle = nullptr;
std::string gWhy;

// Beside the program first (the build tree), then where the install put it, seen from the program's
// folder and as configured.
void* Open(std::string* why)
{
    if (gHandle) return gHandle;
    if (!gWhy.empty()) {
        *why = gWhy;
        return nullptr;
    }
    std::vector<std::string> places;
    if (!gDir.empty()) places.push_back(gDir + "/" + kMediaModuleName);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string dir = DirectoryOf(std::string(self, size_t(n)));  // ends in "/"
        places.push_back(dir + kMediaModuleName);
        places.push_back(dir + STARSAIL_MEDIA_MODULE_FROM_BIN);
    }
    places.push_back(STARSAIL_MEDIA_MODULE);
    for (const std::string& place : places) {
        if (::access(place.c_str(), R_OK) != 0) continue;
        if ((gHandle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL))) return gHandle;
    }
    gWhy = "the music and video codecs (" + std::string(kMediaModuleName) + ") are not installed";
    *why = gWhy;
    return nullptr;
}
}  // namespace

void* MediaModuleEntry(const char* name, std::string* why)
{
    std::lock_guard<std::mutex> guard(gMutex);
    void* handle = Open(why);
    if (!handle) return nullptr;
    void* entry = ::dlsym(handle, name);
    if (!entry) *why = std::string(kMediaModuleName) + " has no " + name;
    return entry;
}

void SetMediaModuleDirectory(const std::string& dir)
{
    std::lock_guard<std::mutex> guard(gMutex);
    gDir = dir;
}

bool MediaModuleLoaded()
{
    std::lock_guard<std::mutex> guard(gMutex);
    return gHandle != nullptr;
}

}  // namespace starsail
