// Start-up: the saver's own file, its name and directories, and the dispatch on the file name's
// extension and the command line.
#pragma once
#include <string>

#include "show/SaverContext.h"

namespace starsail {

enum class SaverMode { Install, Play, Settings, Preview, Password, Uninstall };
const char* ModeName(SaverMode m);

// Base name and extension of a file name: the name before its last dot and at most three characters
// after it (a name without a dot gives itself for both).
void SplitSaverName(const std::string& ownPath, std::string& baseName, std::string& extension);
// The number at the start of the command line after its first two characters ("/p 1234" gives 1234,
// "/p:1234" gives 0); "0x" starts a hexadecimal id ("/p 0x400001" gives 4194305).
uint64_t HandleFromCommandLine(const std::string& commandLine);
// What a command line dispatches to once past the install flow.
SaverMode DispatchTarget(const StartupValues& start);
// The start-up values for ownPath and the command line, before any mode runs: the default fit,
// the counter's rate, the package base, the absolute path with its base name and extension, and
// the work (temporary), system and application directories.
void PrepareStartup(SaverContext& ctx, const std::string& ownPath, const std::string& commandLine);
// The whole start-up and dispatch; returns the process exit status.
int SaverMain(SaverContext& ctx);

}  // namespace starsail
