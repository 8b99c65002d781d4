#include "show/SaverContext.h"

#include <unistd.h>

namespace starsail {

namespace {
std::unique_ptr<Clock> MakeClock(bool manual)
{
    if (manual) return std::make_unique<ManualClock>();
    return std::make_unique<RealClock>();
}
}  // namespace

SaverContext::SaverContext(bool manualClock) : clock(MakeClock(manualClock)), time(*clock)
{
    time.timeFactor = &settings.TimeFactor;
    start.CountsPerTick = time.CountsPerTick;
}

SaverContext::~SaverContext()
{
    if (start.WorkDirLock >= 0) ::close(start.WorkDirLock);
}

void ReleaseResources(SaverContext& ctx)
{
    ctx.start.DrawDibOpen = false;
    ctx.sharedPixels.Free();
    ctx.settings.Entries.Size(ctx.settings.Entries.first, ctx.settings.Entries.first);
    ctx.settings.StyleCodes.Size(1, 1);
}

}  // namespace starsail
