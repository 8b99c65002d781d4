#include "install/CurrentSaver.h"

#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "install/SessionStart.h"
#include "platform/Files.h"
#include "platform/Translations.h"
#include "platform/UninstallRegistry.h"
#include "platform/XScreenSaverPrefs.h"

#ifndef STARSAIL_SAVER_MODULE
// Must be a string literal, since it is joined to its neighbours at compile time in the hint for
// xsecurelock.
#define STARSAIL_SAVER_MODULE "/usr/local/libexec/starsail/saver_starsail"
#endif

namespace starsail {

namespace {
// Values kept beside the uninstall entry: the daemon's command for the saver and what was
// selected before it.
constexpr const char* kXssCommand = "XScreenSaverCommand";
constexpr const char* kXssPreviousMode = "XScreenSaverPreviousMode";
constexpr const char* kXssPreviousSaver = "XScreenSaverPreviousSaver";

// A path that cannot be resolved, such as that of a deleted file, comes back unchanged and can
// still be compared as text.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Looks up the spelling on disk before resolving links, so "Sea.SCR" matches a record that says
// "Sea.Scr".
bool SameFile(const std::string& a, const std::string& b)
{
    return RealPath(FindNoCase(a).value_or(a)) == RealPath(FindNoCase(b).value_or(b));
}
}  // namespace

std::string CurrentSaverRecordPath() { return ConfigDirectory() + "current-saver"; }

namespace {
// The path the record names, whether or not it still exists.
std::optional<std::string> RecordedSaver()
{
    const std::string record = CurrentSaverRecordPath();
    if (!FileExists(record)) return std::nullopt;
    std::string path;
    try {
        // A path and its newline at most: a record grown huge is not one of ours.
        path = ReadFileRange(record, 0, PATH_MAX + 2);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (path.size() > PATH_MAX + 1) return std::nullopt;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty() || path.find('\n') != std::string::npos) return std::nullopt;
    return path;
}
}  // namespace

std::optional<std::string> CurrentSaver()
{
    auto path = RecordedSaver();
    // ForgetCurrentSaver skips this check by calling RecordedSaver directly, so a record can be
    // cleared even after its saver is gone.
    if (path && !FileExists(*path)) return std::nullopt;
    return path;
}

std::string PlayerForDaemon(const std::string& program)
{
    // The installing program may be the maker, which knows no --root: the daemon gets the player
    // of the same build (beside it), by its bare name when PATH finds that very file.
    const std::string self = RealPath(program);
    const std::string beside = self.substr(0, self.rfind('/') + 1) + "starsail";
    const bool hasBeside = ::access(beside.c_str(), X_OK) == 0;
    const auto onPath = FindOnPath("starsail");
    if (onPath && (!hasBeside || RealPath(*onPath) == RealPath(beside))) return "starsail";
    // Without either, the bare name is still the one the launcher of every saver runs.
    return hasBeside ? RealPath(beside) : "starsail";
}

std::string PlayerForDaemon() { return PlayerForDaemon("/proc/self/exe"); }

std::string MakeCurrentSaver(const std::string& installed, const std::string& baseName, const std::string& key)
{
    std::string lines;
    try {
        ReplaceFileAtomically(CurrentSaverRecordPath(), installed + "\n");
    } catch (const std::exception& e) {
        std::fprintf(
            stderr, "starsail: %s\n",
            TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "the current saver was not recorded: %1"), e.what())
                .c_str());
    }

    const std::string command = XssSaverCommand(PlayerForDaemon(), installed);
    const std::string name = XssEntryName(baseName);
    XssSelection before;
    const XssResult r =
        RegisterXssSaver(XssPrefsPath(), XssAppDefaultsPath(), XssDaemonInstalled(), name, command, &before);
    switch (r.outcome) {
    case XssOutcome::Updated:
    case XssOutcome::Unchanged: {
        // Installing the selected saver again keeps what was selected before the first time.
        if (before.command != command) {
            try {
                SetRegistryValue(key, kXssPreviousMode, before.mode);
                SetRegistryValue(key, kXssPreviousSaver, before.command);
            } catch (const std::exception&) {
            }
        }
        try {
            SetRegistryValue(key, kXssCommand, command);
        } catch (const std::exception&) {
        }
        return "已设为 xscreensaver 的当前屏幕保护：" + name;
    }
    case XssOutcome::NoDaemon:
        if (std::string started = StartShowOnThisDesktop(key); !started.empty()) return started;
        break;
    case XssOutcome::Unreadable:
    case XssOutcome::WriteFailed: lines = "无法修改 xscreensaver 的设置（" + r.detail + "），它没有被改动。\r"; break;
    }
    return lines +
           "没有设为 xscreensaver 的屏幕保护。空闲时播放它可以这样设置（详见 README）：\r"
           "xscreensaver：安装 xscreensaver 后重新安装这个屏幕保护\r"
           "xsecurelock：XSECURELOCK_SAVER=" STARSAIL_SAVER_MODULE
           " xsecurelock\r"
           "其他：starsail --root " +
           installed;
}

void ForgetCurrentSaver(const std::string& saverPath, const std::string& key)
{
    if (auto command = RegistryValue(key, kXssCommand)) {
        XssSelection previous{RegistryValue(key, kXssPreviousMode).value_or(""),
                              RegistryValue(key, kXssPreviousSaver).value_or("")};
        const XssResult r = UnregisterXssSaver(XssPrefsPath(), *command, previous);
        if (r.outcome == XssOutcome::Unreadable || r.outcome == XssOutcome::WriteFailed)
            std::fprintf(stderr, "starsail: %s\n",
                         TrFill("starsail", QT_TRANSLATE_NOOP("starsail", "the xscreensaver entry was not removed: %1"),
                                r.detail)
                             .c_str());
    }
    if (auto named = RecordedSaver(); named && SameFile(*named, saverPath))
        std::remove(CurrentSaverRecordPath().c_str());
    StopShowOnThisDesktop(saverPath, key);
}

}  // namespace starsail
