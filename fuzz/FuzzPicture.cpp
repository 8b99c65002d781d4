// The system picture loader (Qt's image reader: BMP, GIF, JPEG and the rest) over any bytes.
#include <cstdint>

#include "FuzzSupport.h"
#include "package/Pictures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    starsail::fuzz::StartQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    starsail::LoadPictureBytes(data, int64_t(size));
    return 0;
}
