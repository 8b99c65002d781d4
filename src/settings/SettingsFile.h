// The settings file beside the saver (BaseName.Set): the user's choices from the settings dialog,
// read over the show package's values.
#pragma once
#include <array>
#include <optional>
#include <string>

#include "platform/RunError.h"
#include "platform/ShowCounts.h"
#include "show/SaverContext.h"

namespace starsail {

constexpr int kSettingsRecords = 20;

// Reads the settings file at path into ctx.settings. A failure ends the reading silently (what was
// assigned stays); the error that ended it is returned for inspection.
std::optional<RunError> ReadSettingsFile(SaverContext& ctx, const std::string& path);
// The bytes WriteSettingsFile writes (20 records); errors 5 for a text that code page 936 cannot hold
// or that needs more than 126 bytes.
std::string SettingsFileBytes(const SaverSettings& s, const StyleSet& styles, const EffectSet& effects);
// Replaces the settings file at path atomically: a save that fails leaves the existing file as it was.
// Raises the error that stopped it.
void WriteSettingsFile(const SaverSettings& s, const std::string& path, const StyleSet& styles,
                       const EffectSet& effects);

}  // namespace starsail
