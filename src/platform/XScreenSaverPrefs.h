// The xscreensaver daemon's preferences file (~/.xscreensaver): our saver's entry in its `programs:`
// list and which entry the daemon plays. Only the entry and the `mode:`/`selected:` values change;
// every other byte of the user's file stays as it was, and the file is replaced atomically.
//
// The list is one resource value over continuation lines ("\" at the end of a line), its entries
// separated by the two characters "\n"; an entry is [-] [VISUAL:] ["PRETTY NAME"] COMMAND.
// `selected:` counts every entry from 0, disabled ones too.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace starsail {

// What the daemon played before our entry was selected: its mode and the command of the selected
// entry (empty when none was). Entries are kept by command, as indexes move when entries go.
struct XssSelection {
    std::string mode;
    std::string command;
};

// Adds the entry "name" running command (or updates the one that already runs it) and selects it
// in "one saver" mode. before, when given, receives the selection it replaced.
std::string SelectXssEntry(std::string_view prefs, const std::string& name, const std::string& command,
                           XssSelection* before = nullptr);
// Removes the entry running command. When it was the selected one, previous is selected again
// (found by its command), or random mode when that entry is gone too.
std::string RemoveXssEntry(std::string_view prefs, const std::string& command, const XssSelection& previous);
// True when an entry runs command.
bool HasXssEntry(std::string_view prefs, const std::string& command);
// The file as the daemon reads it: lines joined where a backslash ends one, the entries of
// `programs:` (commands with blanks collapsed), `mode:` and `selected:` (-1 when none).
struct XssReading {
    std::vector<std::string> commands;
    std::string mode;
    int selected = -1;
};
XssReading ReadXssAsDaemon(std::string_view prefs);
// Read so, command is the selected entry in "one saver" mode; no entry runs it.
bool XssSelects(std::string_view prefs, const std::string& command);
bool XssLacks(std::string_view prefs, const std::string& command);
// Read so, both texts hold the same entries, in the same order, but for any running command.
bool XssKeepsOthers(std::string_view before, std::string_view after, const std::string& command);
// A preferences file for a user who has none yet: the daemon's own default `programs:` list taken
// from its app-defaults file (so no saver goes missing), or an empty list when there is none.
std::string NewXssPrefs(std::string_view appDefaults);

// The command the daemon runs for our saver: each argument has no blank, quote or backslash, as the
// daemon's own writer re-wraps long entries at blanks and drops backslashes.
std::string XssSaverCommand(const std::string& player, const std::string& saverPath);
// "星帆 – NAME", with the characters that would end the pretty name replaced.
std::string XssEntryName(const std::string& baseName);

enum class XssOutcome {
    Updated,     // the file was written
    Unchanged,   // nothing to do (no entry to remove)
    NoDaemon,    // no preferences file and no xscreensaver installed: nothing written
    Unreadable,  // the file exists but cannot be read: left alone
    WriteFailed,
};
struct XssResult {
    XssOutcome outcome;
    std::string detail;  // what failed, for the message
};

// The file-level steps. prefsPath is ~/.xscreensaver, appDefaultsPath the daemon's app-defaults
// file; daemonInstalled tells whether a missing prefs file is to be created.
XssResult RegisterXssSaver(const std::string& prefsPath, const std::string& appDefaultsPath, bool daemonInstalled,
                           const std::string& name, const std::string& command, XssSelection* before);
XssResult UnregisterXssSaver(const std::string& prefsPath, const std::string& command, const XssSelection& previous);

// Where they are on this machine.
std::string XssPrefsPath();        // $HOME/.xscreensaver
std::string XssAppDefaultsPath();  // /etc/X11/app-defaults/XScreenSaver
bool XssDaemonInstalled();         // xscreensaver on PATH

// The absolute path of an executable found on PATH, nothing when none.
std::optional<std::string> FindOnPath(const std::string& program);

}  // namespace starsail
