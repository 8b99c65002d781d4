// The show package reader and the entry loaders over any bytes after our stub: the records, the
// entry list and the payload are the input.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "show/SaverContext.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    starsail::fuzz::StartQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace starsail;
    static const std::string stub = LinuxStub();
    SaverContext ctx(true);
    ctx.start.PackageBase = 1916;
    ctx.start.OwnPath = fuzz::InputFile(stub, data, size);
    ctx.start.CommandLine = "/s";
    if (ReadShowPackage(ctx)) return 0;
    const SaverSettings& s = ctx.settings;
    if (!s.Embedded()) return 0;
    // A few entries, as the show and the preview load them.
    for (int32_t k = s.Entries.first; k <= s.Entries.Last() && k < s.Entries.first + 4; ++k) {
        LoadPackagePicture(ctx, k, [](int w, int h) { return ChooseJpegScale(w, h, 64, 48); });
        ctx.start.CommandLine = "/p 1";
        LoadPackagePicture(ctx, k);
        ctx.start.CommandLine = "/s";
    }
    return 0;
}
