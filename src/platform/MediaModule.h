// FFmpeg and the many libraries behind it live in a module of our own, starsail-media.so, opened
// only when a show first needs decoded music or a video is written: a program that does neither
// never maps them. It lies beside the programs in a build and in a private library folder once
// installed. Its entry points hand out plain-C tables (AudioModule.h, video/VideoModule.h).
#pragma once
#include <string>

namespace starsail {

constexpr const char* kMediaModuleName = "starsail-media.so";

// The module's entry point `name`, the module opened on first use (it stays loaded); nullptr and
// the reason in words when the module or the entry is missing.
void* MediaModuleEntry(const char* name, std::string* why);
// Where to look before the usual places (tests run from their own folder).
void SetMediaModuleDirectory(const std::string& dir);
bool MediaModuleLoaded();

}  // namespace starsail
