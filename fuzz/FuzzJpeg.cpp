// The JPEG decoder over any bytes: the first byte picks the DCT scale (or the player's chooser).
#include <cstdint>

#include "FuzzSupport.h"
#include "package/Pictures.h"
#include "show/SaverContext.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    starsail::fuzz::StartQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace starsail;
    if (size < 1) return 0;
    static SaverContext ctx(true);  // one decode target after another, as in a show
    const int pick = data[0] % 5;
    const int scale = pick == 4 ? 1 : 1 << pick;
    JpegScaleChooser choose;
    if (pick == 4) choose = [](int w, int h) { return ChooseJpegScale(w, h, 320, 240); };
    JpegDecodeBands(data + 1, int64_t(size - 1));
    DecodeJpegBuffer(ctx, data + 1, int64_t(size - 1), scale, choose);
    return 0;
}
