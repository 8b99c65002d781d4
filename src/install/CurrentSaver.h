// The current saver: the one the last install made current. Install records it for the players
// that a daemon starts without naming a saver (`starsail --root`), and selects it in the
// xscreensaver daemon's preferences; uninstall undoes both.
#pragma once
#include <optional>
#include <string>

namespace starsail {

std::string CurrentSaverRecordPath();       // $XDG_CONFIG_HOME/starsail/current-saver
std::optional<std::string> CurrentSaver();  // the recorded saver file, if it still exists
// The player a daemon runs, whichever program installs: the starsail beside the running program
// (or beside program), by the bare name "starsail" when PATH finds that same file or when there
// is none beside it, else by its full path.
std::string PlayerForDaemon();
std::string PlayerForDaemon(const std::string& program);

// After the copy and the uninstall entry (key): records installed as current and registers it with
// xscreensaver. Returns the lines for the install message: what was done, or how to run the saver.
std::string MakeCurrentSaver(const std::string& installed, const std::string& baseName, const std::string& key);
// Before the uninstall entry goes: the xscreensaver entry goes (the previous selection comes back)
// and the record when it names saverPath.
void ForgetCurrentSaver(const std::string& saverPath, const std::string& key);

}  // namespace starsail
