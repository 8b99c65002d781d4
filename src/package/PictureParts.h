// What the picture files of this layer share: bounds and file access, libjpeg's error handling,
// the plan of a JPEG decode, and one entry point for each of their concerns. Not for other layers.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "package/Pictures.h"

namespace starsail::pictures {

// The error number of a failed file operation.
int ErrorForErrno(int e);

// Characters, not bytes: entries are UTF-8 after the code page conversion.
std::string FirstChars(const std::string& text, int n);
std::string CharsAfter(const std::string& text, int n);

// libjpeg reports errors by calling error_exit, which must not return: it jumps back here.
struct HeaderErrors {
    jpeg_error_mgr pub;
    std::jmp_buf back;
};

void LeaveOnError(j_common_ptr cinfo);
void NoMessage(j_common_ptr, int);

struct TurboHandle {
    tjhandle h = tjInitDecompress();
    ~TurboHandle()
    {
        if (h) tjDestroy(h);
    }
};

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// What a JPEG's header tells the decoder: its stored size and colours, its orientation, the scale
// and the decoded size. Nothing when the header cannot be read or the picture would cost more
// than its bytes allow.
struct JpegPlan {
    int w = 0, h = 0, colourSpace = 0, orientation = 1, scale = 1, tw = 0, th = 0;
    bool quarter = false;   // turned by a quarter: the upright size is h x w
    bool readable = false;  // a scale the decoder has
};

std::optional<JpegPlan> PlanJpeg(tjhandle tj, const uint8_t* bytes, int64_t size, int scale,
                                 const JpegScaleChooser& choose);
bool IsCmyk(const JpegPlan& plan);

// Four-channel JPEGs (CMYK, YCCK) decoded into the 24-bit target, Adobe's inverted inks undone
// (JpegCmyk.cpp).
void DecodeCmyk(tjhandle tj, const uint8_t* bytes, int64_t size, PixelBuffer& target, int flags);

// Decodes the picture in bands on the worker pool when its restart markers allow it; false leaves
// the target to the caller, which decodes it whole (JpegBands.cpp).
bool DecodeInBands(const uint8_t* p, size_t n, int scale, PixelBuffer& target, int flags);

// Turns a decoded picture as EXIF orientation o (2 to 8) asks; false when the memory for the turned
// picture cannot be had, and the picture then stays as stored (ExifTurn.cpp).
bool TurnUpright(PixelBuffer& buf, int o);

// A colour or grey JPEG stored upright goes row by row into the stretch that target gives, decoded
// on a thread of its own; false leaves everything as it was (JpegStream.cpp).
bool StreamJpeg(SaverContext& ctx, const uint8_t* bytes, int64_t size, int scale, const JpegScaleChooser& choose,
                const JpegRowTarget& target);

}  // namespace starsail::pictures
