/*
 * Opens shared modules on demand and looks up their entry points. A request takes gMutex, finds or
 * opens the module by trying candidate paths in order, then resolves the symbol. The map keeps
 * both outcomes under the module's name: a handle is reused, and a failure is answered with its
 * stored reason, without another search.
 */
#include "platform/MediaModule.h"

#include <dlfcn.h>
#include <unistd.h>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Files.h"

namespace starsail {

namespace {
struct Loaded {
    void* handle = nullptr;
    std::string why;  // set once opening failed: not tried again
};

std::mutex gMutex;
std::string gDir;  // tried before the others when set
std::map<std::string, Loaded> gModules;

std::string WhatItHolds(const std::string& module)
{
    if (module == kMediaModuleName) return "the music and video codecs";
    if (module == kAudioOutputModuleName) return "the audio output";
    if (module == kHeifModuleName) return "the HEIF and AVIF decoders";
    return "a part of the program";
}

// Beside the program first (the build tree), then where the install put it, seen from the program's
// folder and as configured.
void* Open(const std::string& module, std::string* why)
{
    // The first request adds an empty entry; the caller must hold gMutex.
    Loaded& m = gModules[module];
    if (m.handle) return m.handle;
    if (!m.why.empty()) {
        *why = m.why;
        return nullptr;
    }
    std::vector<std::string> places;
    if (!gDir.empty()) places.push_back(gDir + "/" + module);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        // readlink writes no terminating null, so the length comes from n.
        const std::string dir = DirectoryOf(std::string(self, size_t(n)));  // ends in "/"
        places.push_back(dir + module);
        places.push_back(dir + STARSAIL_MODULE_DIR_FROM_BIN + "/" + module);
    }
    places.push_back(STARSAIL_MODULE_DIR "/" + module);
    for (const std::string& place : places) {
        if (::access(place.c_str(), R_OK) != 0) continue;
        // RTLD_NOW makes unresolved symbols fail here, where the next place can still be tried,
        // and not at a later call.
        if ((m.handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL))) return m.handle;
    }
    m.why = WhatItHolds(module) + " (" + module + (module == kMediaModuleName ? ") are" : ") is") + " not installed";
    *why = m.why;
    return nullptr;
}
}  // namespace

void* ModuleEntry(const char* module, const char* name, std::string* why)
{
    std::lock_guard<std::mutex> guard(gMutex);
    void* handle = Open(module, why);
    if (!handle) return nullptr;
    void* entry = ::dlsym(handle, name);
    if (!entry) *why = std::string(module) + " has no " + name;
    return entry;
}

void SetMediaModuleDirectory(const std::string& dir)
{
    std::lock_guard<std::mutex> guard(gMutex);
    // Set this before a module's first request: an open handle or a recorded failure is not looked
    // up again.
    gDir = dir;
}

bool ModuleLoaded(const char* module)
{
    std::lock_guard<std::mutex> guard(gMutex);
    const auto it = gModules.find(module);
    // A failed open leaves an entry too, so the handle decides.
    return it != gModules.end() && it->second.handle;
}

}  // namespace starsail
