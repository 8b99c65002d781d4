// Installation and uninstallation: the installed copy in the system directory, the uninstall
// entry, and the uninstaller that deletes the saver file once the player has ended.
#pragma once
#include <string>

#include "show/SaverContext.h"

namespace starsail {

inline constexpr const char* kUninstallKeyPrefix = "Software\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";
inline constexpr const char* kUninstallerName = "UnQLM.exe";

// The uninstall entry for dir & file: DisplayName = file, UninstallString = dir & file & " /U".
// Failures are not reported.
void AddUninstallEntry(const std::string& dir, const std::string& file);
// Linux has no Display Properties dialog to close: nothing to do.
void CloseDisplayProperties();

enum class UninstallOutcome {
    Stay,    // declined from the open settings dialog
    End,     // uninstalled, or declined under "/U": the program ends
    Failed,  // the uninstaller could not be written or started (the error was shown)
};
// True when the running saver lies in the system folder: the only kind of copy that uninstalling deletes.
bool IsInstalledCopy(const StartupValues& st);
// The action of the settings dialog's uninstall button and of "/U". An installed copy is handed
// to the uninstaller; for a saver elsewhere its installed namesake is deleted instead and the file
// itself stays (the question and a closing note say so). Runs ReleaseResources whenever
// the program is to end; the caller then unloads FrmSet.
UninstallOutcome UninstallSaver(SaverContext& ctx);
// Writes the uninstaller as WorkDir & "UnQLM.exe" and returns its path.
std::string WriteUninstaller(SaverContext& ctx);

// The install flow after FrmInfo chose install; returns the exit status.
int InstallSaver(SaverContext& ctx);

}  // namespace starsail
