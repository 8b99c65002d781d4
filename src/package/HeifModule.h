// The plain-C table between the picture import and the module that holds libheif and its codecs
// (platform/MediaModule.h): only a program that reads a HEIF or AVIF picture maps them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace starsail {

constexpr int kHeifModuleVersion = 1;
constexpr const char* kHeifModuleEntry = "starsail_heif_module";

struct HeifModuleTable {
    int version;
    int (*has_decoder)(int av1);  // HEVC, or AV1 when av1 is set
    // The primary image of a file in memory that outlives it, or nullptr with a reason in words
    // written to why (at most whyBytes, terminated).
    void* (*open)(const void* bytes, size_t size, char* why, size_t whyBytes);
    void (*close)(void* file);
    int64_t (*width)(void* file);
    int64_t (*height)(void* file);
    int (*has_alpha)(void* file);
    // The size of the first Exif block (0 when none), copied to out when it fits in outBytes.
    size_t (*exif)(void* file, char* out, size_t outBytes);
    // Interleaved 8-bit RGB, or RGBA when alpha is set, with the container's rotation applied: the
    // pixels, released by release_pixels and independent of the file; nullptr with a reason.
    void* (*decode)(void* file, int alpha, uint8_t** plane, int* width, int* height, int* stride, char* why,
                    size_t whyBytes);
    void (*release_pixels)(void* pixels);
};

using HeifModuleEntry = const HeifModuleTable* (*)(int version);

}  // namespace starsail
