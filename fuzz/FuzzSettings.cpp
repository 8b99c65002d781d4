// The settings file reader over any bytes, after a package read from a saver the writer made.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "settings/SettingsFile.h"
#include "show/SaverContext.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    starsail::fuzz::StartQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace starsail;
    SaverContext ctx(true);
    const std::string& path = fuzz::InputFile({}, data, size);
    ReadSettingsFile(ctx, path);
    return 0;
}
