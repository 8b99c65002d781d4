// Starting the show where no xscreensaver daemon runs programs. MATE's own screen saver gets the
// entry that the package installs (it plays the current saver) selected; every other desktop gets
// starsail-idle, started at login by an XDG autostart entry and a systemd user unit and at once
// for the running session. Uninstall undoes the selection, and takes starsail-idle's start out
// once no installed saver is left.
#pragma once
#include <string>

namespace starsail {

// After the saver was made current; key is its uninstall entry, where the previous MATE selection
// is kept. Returns the lines for the install's closing message, empty when nothing could be done.
std::string StartShowOnThisDesktop(const std::string& key);
// Before the uninstall entry goes.
void StopShowOnThisDesktop(const std::string& saverPath, const std::string& key);

// The pieces, for tests.
inline constexpr const char* kMateThemeId = "screensavers-starsail";
struct IdleStartFiles {
    std::string autostart;  // $XDG_CONFIG_HOME/autostart/starsail-idle.desktop
    std::string unit;       // $XDG_CONFIG_HOME/systemd/user/starsail-idle.service
    std::string wants;      // …/graphical-session.target.wants/starsail-idle.service, a link to the unit
    std::string config;     // $XDG_CONFIG_HOME/starsail/idle.conf
};
IdleStartFiles IdleStartPaths();
std::string IdleProgram();  // starsail-idle beside this program, else on PATH; empty when there is none
// A program path as one argument of a desktop entry's or a unit's Exec line.
std::string QuoteExecArgument(const std::string& path);
// Writes the four files (idle.conf only when missing); skipMate: not on MATE, whose saver plays it.
void WriteIdleStart(const std::string& program, bool skipMate);
void RemoveIdleStart();
// Whether the system folder holds an installed saver other than except.
bool OtherInstalledSaver(const std::string& except);
// The MATE entry of the package is there and MATE's settings can be changed.
bool MateSaverAvailable();

}  // namespace starsail
