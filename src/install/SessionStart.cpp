/*
 * Gets the current saver played on desktops where the install found no xscreensaver daemon, by
 * running gsettings and systemctl and by writing small start files under the config folder.
 * Starting first tries to select the MATE entry, saving the earlier selection beside the uninstall
 * entry, then sets up starsail-idle for login and, where it fits, for the running session.
 * Stopping reads those saved values back, so it has to run while the uninstall entry still exists.
 * The idle start is shared by the installed savers and is taken out with the last of them.
 */
#include "install/SessionStart.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/RunError.h"
#include "platform/RunProgram.h"
#include "platform/Spawn.h"
#include "platform/Translations.h"
#include "platform/UninstallRegistry.h"
#include "platform/XScreenSaverPrefs.h"

namespace starsail {

namespace {
// Value names under the saver's uninstall key. The two previous values hold the text gsettings
// printed, quotes included, so it can be handed back to gsettings set as it is.
constexpr const char* kMatePreviousMode = "MateScreensaverPreviousMode";
constexpr const char* kMatePreviousThemes = "MateScreensaverPreviousThemes";
constexpr const char* kMateSelected = "MateScreensaverSelected";
constexpr const char* kUnitName = "starsail-idle.service";

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Ends in a slash, so callers append names directly. A relative XDG_CONFIG_HOME is ignored, as if
// unset, in favour of .config in the home directory.
std::string ConfigHome()
{
    const std::string x = Env("XDG_CONFIG_HOME");
    return (!x.empty() && x[0] == '/' ? x : HomeDirectory() + "/.config") + "/";
}

std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// gsettings ends its output with a newline, which would make the comparisons with exact text fail.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::optional<std::string> MateGet(const char* key)
{
    auto v = RunProgram({"gsettings", "get", "org.mate.screensaver", key});
    if (v) *v = Trimmed(*v);
    return v;
}

bool MateSet(const char* key, const std::string& value)
{
    return RunProgram({"gsettings", "set", "org.mate.screensaver", key, value}).has_value();
}

// An array of one string, spelled exactly as gsettings prints it: ['screensavers-starsail']. The
// same text serves for setting and for comparing.
const std::string kOurThemes = std::string("['") + kMateThemeId + "']";

// A failed read becomes an empty string and so counts as not selected.
bool MateSelectsUs()
{
    return MateGet("mode").value_or("") == "'single'" && MateGet("themes").value_or("") == kOurThemes;
}

// The colons added at both ends make this match a whole list item: "X:MATE" becomes ":X:MATE:" and
// matches, "MATEX" does not.
bool MateDesktop() { return (":" + Env("XDG_CURRENT_DESKTOP") + ":").find(":MATE:") != std::string::npos; }

// Makes the directories above path, one for each slash after the first character; the last
// component is left to the caller. Errors are ignored, since existing directories are normal and a
// real failure shows up in the write that follows.
void MakeDirectories(const std::string& path)
{
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}
}  // namespace

IdleStartFiles IdleStartPaths()
{
    const std::string c = ConfigHome();
    return {c + "autostart/starsail-idle.desktop", c + "systemd/user/" + kUnitName,
            c + "systemd/user/graphical-session.target.wants/" + kUnitName, c + "starsail/idle.conf"};
}

std::string IdleProgram()
{
    // Resolving the link first means that a program started through a symlink still looks in its
    // real directory.
    const std::string self = RealPath("/proc/self/exe");
    const std::string beside = DirectoryOf(self) + "starsail-idle";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return FindOnPath("starsail-idle").value_or("");
}

std::string QuoteExecArgument(const std::string& path)
{
    // Both formats take a double-quoted argument with \" \\ \` \$ escaped; % is doubled in both.
    std::string q = "\"";
    // For example, /opt/50%/a$b becomes "/opt/50%%/a\$b", so neither the percent sign nor the
    // dollar is expanded.
    for (char c : path) {
        if (c == '"' || c == '\\' || c == '`' || c == '$') q += '\\';
        if (c == '%') q += '%';
        q += c;
    }
    return q + "\"";
}

void WriteIdleStart(const std::string& program, bool skipMate)
{
    const IdleStartFiles f = IdleStartPaths();
    const std::string exec = QuoteExecArgument(program);
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Star Sail idle start\n"
        "Name[zh_CN]=星帆图片屏幕保护空闲启动\n"
        "Comment=Plays the current Star Sail saver when the session is idle\n"
        "Comment[zh_CN]=会话空闲时播放当前的星帆屏幕保护\n"
        "Exec=" +
        exec +
        "\n"
        "Icon=starsail\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        // The unit below starts it in sessions that systemd runs.
        "X-systemd-skip=true\n";
    if (skipMate) entry += "NotShowIn=MATE;\n";
    const std::string unit =
        "[Unit]\n"
        "Description=Star Sail: the current saver when the session is idle\n"
        "PartOf=graphical-session.target\n"
        "After=graphical-session.target\n"
        "\n"
        "[Service]\n"
        "ExecStart=" +
        exec +
        "\n"
        "Restart=on-failure\n"
        "RestartSec=30\n"
        "\n"
        "[Install]\n"
        "WantedBy=graphical-session.target\n";
    MakeDirectories(f.autostart);
    // The wants directory lies below systemd/user, so this also creates the directory that the
    // unit file goes into.
    MakeDirectories(f.wants);
    ReplaceFileAtomically(f.autostart, entry);
    ReplaceFileAtomically(f.unit, unit);
    ::unlink(f.wants.c_str());
    // The link is relative to the wants directory, so ../ leads to the unit in systemd/user.
    // symlink does not replace an existing name, which is why the old link is unlinked first.
    if (::symlink(("../" + std::string(kUnitName)).c_str(), f.wants.c_str()) != 0)
        RaiseError(err::PathFileAccess, f.wants);
    // An existing idle.conf may hold the user's own timeout, so a reinstall leaves it alone.
    if (!FileExists(f.config)) {
        MakeDirectories(f.config);
        ReplaceFileAtomically(
            f.config,
            "# How long the session is idle before starsail-idle starts the show: Ns, Nm or minutes.\n"
            "timeout=10m\n");
    }
}

void RemoveIdleStart()
{
    const IdleStartFiles f = IdleStartPaths();
    // Names that are already gone are no error here. idle.conf stays, so a later install finds the
    // same timeout.
    for (const std::string& p : {f.wants, f.unit, f.autostart}) ::unlink(p.c_str());
    // The running one ends with the session; systemd forgets the unit now.
    RunProgram({"systemctl", "--user", "daemon-reload"}, 5000);
}

bool OtherInstalledSaver(const std::string& except)
{
    const std::string dir = SystemDirectoryPath();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    // The saver being removed is still on disk at this point and must not count. Comparing
    // resolved paths also discounts a link that leads to it.
    const std::string gone = RealPath(except);
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // At least one character has to stand before the extension: a file called just ".scr" has
        // four and is skipped.
        if (name.size() < 5) continue;
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".scr" && RealPath(dir + name) != gone) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool MateSaverAvailable()
{
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    bool entry = false;
    size_t start = 0;
    // With "/a:/b" the passes take "/a" and "/b", then start is 6, past the size of 5, and the
    // loop ends. Empty items are skipped.
    while (start <= dirs.size() && !entry) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) entry = FileExists(dir + "/applications/screensavers/starsail.desktop");
        start = end + 1;
    }
    // Reading the mode shows that gsettings runs and knows the MATE schema; the entry file alone
    // does not prove that.
    return entry && MateGet("mode").has_value();
}

std::string StartShowOnThisDesktop(const std::string& key)
{
    std::string lines;
    bool mate = false;
    if (MateSaverAvailable()) {
        const auto mode = MateGet("mode");
        const auto themes = MateGet("themes");
        // On a reinstall our own entry may already be selected. Saving it would overwrite the
        // user's earlier choice, and uninstall would then restore our entry.
        if (mode && themes && !(*mode == "'single'" && *themes == kOurThemes)) {
            try {
                SetRegistryValue(key, kMatePreviousMode, *mode);
                SetRegistryValue(key, kMatePreviousThemes, *themes);
            } catch (const std::exception&) {
            }
        }
        mate = MateSet("mode", "single") && MateSet("themes", kOurThemes);
        if (mate) {
            try {
                SetRegistryValue(key, kMateSelected, "1");
            } catch (const std::exception&) {
            }
            lines += "已设为 MATE 屏幕保护（mate-screensaver）的当前屏幕保护。\r";
        }
    }

    // If MATE was not set either, lines is still empty, which makes MakeCurrentSaver fall back to
    // its instructions.
    const std::string program = IdleProgram();
    // Without starsail-idle the caller says how to run the saver by other means.
    if (program.empty()) return lines;
    try {
        WriteIdleStart(program, mate);
    } catch (const std::exception& e) {
        return lines + "无法设置 starsail-idle 的自动启动（" + std::string(e.what()) + "）。";
    }
    const IdleStartFiles f = IdleStartPaths();
    lines += std::string(mate ? "其他桌面上" : "") + "会话空闲时由 starsail-idle 播放（自动启动：" + f.autostart +
             "，systemd 用户单元 " + kUnitName + "）";
    // Now, for the session that is running, unless MATE's own saver plays it here.
    const bool session = !Env("WAYLAND_DISPLAY").empty() || !Env("DISPLAY").empty();
    if (session && !(mate && MateDesktop())) {
        bool started = false;
        if (RunProgram({"systemctl", "--user", "is-active", "--quiet", "graphical-session.target"}, 5000)) {
            // systemd has to reread its units before it can start the one just written.
            RunProgram({"systemctl", "--user", "daemon-reload"}, 10000);
            started = RunProgram({"systemctl", "--user", "start", kUnitName}, 10000).has_value();
        }
        // Covers sessions without an active graphical-session.target as well as a failed unit
        // start: the program is then launched directly.
        if (!started) {
            try {
                SpawnProgram({program});
                started = true;
            } catch (const std::exception&) {
            }
        }
        if (started) lines += "，已在当前会话中启动";
    }
    lines += "。\r更改空闲时间：在 " + f.config + " 中写 timeout=5m（秒写成 30s），然后重新登录。";
    return lines;
}

void StopShowOnThisDesktop(const std::string& saverPath, const std::string& key)
{
    // Both conditions matter: the marker shows that this install made the selection, and the check
    // of the live settings leaves a choice the user has made since untouched.
    if (RegistryValue(key, kMateSelected) && MateSelectsUs()) {
        // What was selected before comes back; without a record, MATE's default.
        const auto mode = RegistryValue(key, kMatePreviousMode);
        const auto themes = RegistryValue(key, kMatePreviousThemes);
        if (mode) MateSet("mode", *mode);
        else RunProgram({"gsettings", "reset", "org.mate.screensaver", "mode"});
        if (themes) MateSet("themes", *themes);
        else RunProgram({"gsettings", "reset", "org.mate.screensaver", "themes"});
    }
    if (!OtherInstalledSaver(saverPath) && FileExists(IdleStartPaths().autostart)) RemoveIdleStart();
}

}  // namespace starsail
