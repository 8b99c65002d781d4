// HEIF and AVIF decoding of starsail-heif.so: libheif behind the plain-C table.
#include "package/HeifModule.h"

#include <cstring>
#include <mutex>

#include <libheif/heif.h>

namespace {

// Opens a HEIF or AVIF picture held in memory through libheif and offers its size, alpha flag,
// Exif block and decoded pixels as a table of plain functions. Open returns a File as an opaque
// pointer, which the calls on that picture take until Close frees it. Decode returns a separate
// image that owns the pixel plane, so the plane is valid only until ReleasePixels.
struct File {
    heif_context* ctx = nullptr;
    heif_image_handle* handle = nullptr;
};

void Reason(const char* what, char* why, size_t whyBytes)
{
    if (!why || whyBytes == 0) return;
    // strncpy adds no terminator when the text fills the space, so the last byte is set by hand.
    std::strncpy(why, what ? what : "", whyBytes - 1);
    why[whyBytes - 1] = '\0';
}

void Init()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

int HasDecoder(int av1)
{
    Init();
    return heif_have_decoder_for_format(av1 ? heif_compression_AV1 : heif_compression_HEVC) != 0;
}

void Close(void* file)
{
    auto* f = static_cast<File*>(file);
    // Open also calls this on a half-built File, hence the check of each member.
    if (!f) return;
    if (f->handle) heif_image_handle_release(f->handle);
    if (f->ctx) heif_context_free(f->ctx);
    delete f;
}

void* Open(const void* bytes, size_t size, char* why, size_t whyBytes)
{
    Init();
    auto* f = new File;
    f->ctx = heif_context_alloc();
    if (!f->ctx) {
        Reason("out of memory", why, whyBytes);
        Close(f);
        return nullptr;
    }
    // libheif keeps pointing into bytes, so the caller must keep them unchanged until Close.
    heif_error e = heif_context_read_from_memory_without_copy(f->ctx, bytes, size, nullptr);
    if (e.code == heif_error_Ok) e = heif_context_get_primary_image_handle(f->ctx, &f->handle);
    if (e.code != heif_error_Ok) {
        // Copied before Close, since the message may belong to the context.
        Reason(e.message, why, whyBytes);
        Close(f);
        return nullptr;
    }
    return f;
}

int64_t Width(void* file) { return heif_image_handle_get_width(static_cast<File*>(file)->handle); }
int64_t Height(void* file) { return heif_image_handle_get_height(static_cast<File*>(file)->handle); }
int HasAlpha(void* file) { return heif_image_handle_has_alpha_channel(static_cast<File*>(file)->handle) != 0; }

// Returns the block's size even when out is null or too small: a 500-byte block with outBytes 200
// writes nothing and returns 500, so a caller can ask first and fetch afterwards. 0 means no block
// or a failed read.
size_t Exif(void* file, char* out, size_t outBytes)
{
    heif_image_handle* handle = static_cast<File*>(file)->handle;
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return 0;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (out && size <= outBytes && heif_image_handle_get_metadata(handle, id, out).code != heif_error_Ok) return 0;
    return size;
}

// Rows lie stride bytes apart, which may exceed width times 4 (alpha) or 3. The outputs are set
// only on success.
void* Decode(void* file, int alpha, uint8_t** plane, int* width, int* height, int* stride, char* why, size_t whyBytes)
{
    heif_image* image = nullptr;
    const heif_error e = heif_decode_image(static_cast<File*>(file)->handle, &image, heif_colorspace_RGB,
                                           alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (e.code != heif_error_Ok) {
        Reason(e.message, why, whyBytes);
        if (image) heif_image_release(image);
        return nullptr;
    }
    *plane = heif_image_get_plane(image, heif_channel_interleaved, stride);
    *width = heif_image_get_width(image, heif_channel_interleaved);
    *height = heif_image_get_height(image, heif_channel_interleaved);
    return image;
}

void ReleasePixels(void* pixels) { heif_image_release(static_cast<heif_image*>(pixels)); }

// Filled by position: Width and Height share a signature, so swapping them would still compile.
constexpr starsail::HeifModuleTable kTable = {
    starsail::kHeifModuleVersion, HasDecoder, Open, Close, Width, Height, HasAlpha, Exif, Decode, ReleasePixels,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const starsail::HeifModuleTable* starsail_heif_module(int version)
{
    return version == starsail::kHeifModuleVersion ? &kTable : nullptr;
}
