// The codecs and the sound library, with the many libraries behind each, live in modules of our
// own, opened only when a program first needs them: asking for the version or playing a show of
// JPEG pictures without music maps none of them. They lie beside the programs in a build and in a
// private library folder once installed. Their entry points hand out plain-C tables.
//   starsail-media.so  FFmpeg: the music decoders (AudioModule.h) and the video encoder (video/VideoModule.h)
//   starsail-audio.so  SDL2 and SDL2_mixer: the audio device and MIDI (AudioOutputModule.h)
//   starsail-heif.so   libheif: HEIF and AVIF pictures, read only when a saver is made (package/HeifModule.h)
// One module each, so that a MIDI track maps no FFmpeg, a video maps no sound library, and a show
// never maps libheif.
#pragma once
#include <string>

namespace starsail {

constexpr const char* kMediaModuleName = "starsail-media.so";
constexpr const char* kAudioOutputModuleName = "starsail-audio.so";
constexpr const char* kHeifModuleName = "starsail-heif.so";

// The entry point `name` of the module `module` (one of the names above), the module opened on
// first use (it stays loaded); nullptr and the reason in words when the module or the entry is missing.
void* ModuleEntry(const char* module, const char* name, std::string* why);
inline void* MediaModuleEntry(const char* name, std::string* why) { return ModuleEntry(kMediaModuleName, name, why); }
// Where to look before the usual places (tests run from their own folder).
void SetMediaModuleDirectory(const std::string& dir);
bool ModuleLoaded(const char* module);
inline bool MediaModuleLoaded() { return ModuleLoaded(kMediaModuleName); }

}  // namespace starsail
