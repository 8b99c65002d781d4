/*
 * Sets up and takes down the state a show shares: it binds the time base to its clock and
 * settings, copies the inputs of a composition between contexts, and chooses where the settings
 * file is saved and sought.
 */
#include "show/SaverContext.h"

#include <unistd.h>

#include <utility>

#include "platform/Files.h"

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
    // A pointer, so a TimeFactor read later from the settings file is seen through it.
    time.timeFactor = &settings.TimeFactor;
    start.CountsPerTick = time.CountsPerTick;
}

SaverContext::~SaverContext()
{
    if (start.WorkDirLock >= 0) ::close(start.WorkDirLock);
}

CompositionInputs CompositionInputsOf(const SaverContext& ctx)
{
    CompositionInputs inputs{ctx.start, ctx.options, ctx.settings};
    // The copy must not own the lock: the destructor closes a descriptor of 0 or more, and a
    // context filled from the copy would close it a second time.
    inputs.start.WorkDirLock = -1;
    return inputs;
}

void UseCompositionInputs(SaverContext& ctx, CompositionInputs inputs)
{
    ctx.start = std::move(inputs.start);
    ctx.options = std::move(inputs.options);
    ctx.settings = std::move(inputs.settings);
}

std::string SaverContext::SettingsSavePath() const
{
    std::string beside = SettingsFilePath();
    // The file is replaced through a new file beside it, so the folder itself must be writable.
    if (::access(start.AppDir.empty() ? "." : start.AppDir.c_str(), W_OK) == 0) return beside;
    return ConfigDirectory() + start.BaseName + ".Set";
}

std::string SaverContext::SettingsReadPath() const
{
    const std::string saved = SettingsSavePath();
    for (const std::string& path : {saved, SettingsFilePath(), ConfigDirectory() + start.BaseName + ".Set"})
        if (auto found = FindNoCase(path)) return *found;
    return std::string();
}

void ReleaseResources(SaverContext& ctx)
{
    ctx.start.DrawDibOpen = false;
    ctx.sharedPixels.Free();
    // Bounds are inclusive, so one entry remains.
    ctx.settings.Entries.Size(ctx.settings.Entries.first, ctx.settings.Entries.first);
    ctx.settings.StyleCodes.Size(1, 1);
}

}  // namespace starsail
