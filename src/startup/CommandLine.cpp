#include "startup/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>

#include "install/CurrentSaver.h"
#include "package/Pictures.h"
#include "platform/Files.h"
#include "platform/RunError.h"
#include "platform/StopSignal.h"
#include "startup/SaverInfo.h"
#include "startup/SaverMain.h"

namespace starsail {

namespace {
const char* kUsage =
    "用法: starsail [选项] 屏保文件 [/s | /c | /p 窗口号 | /a 窗口号 | /u]\n"
    "Usage: starsail [OPTIONS] SAVER [SWITCH [ARG]]\n"
    "       starsail --root [SAVER]     starsail --window-id ID [SAVER]     starsail --current [SWITCH]\n"
    "\n"
    "SWITCH is what Windows passes to a screen saver: /s plays, /c opens the settings dialog,\n"
    "/p ID plays the preview inside the X11 window ID, /a ID changes the password (nothing on\n"
    "Linux), /u uninstalls. A saver named *.scr without a switch opens the settings dialog;\n"
    "a saver named *.exe first offers to install itself. SAVER may be a file:// URI.\n"
    "\n"
    "Hack mode, for screen-saver daemons (xscreensaver, xsecurelock): --root plays the whole show in\n"
    "the window named by $XSCREENSAVER_WINDOW (decimal or 0x-hex), else in the root window;\n"
    "--window-id ID plays it in the X11 window ID. The host keeps input and the pointer; TERM ends\n"
    "the show. Without SAVER, and with --current, the current saver is used: the one the last\n"
    "install made current.\n"
    "\n"
    "Options:\n"
    "  --info            print what the saver holds (settings, lists, readers' state) as JSON\n"
    "  --export DIR      write every picture and music file of the saver into DIR\n"
    "  --screen WxH      screen size when there is no display (default 1024x768)\n"
    "  --virtual-time    run the show on a manual clock: as fast as it draws, repeatable\n"
    "  --record DIR      write the screen as DIR/frame-NNNNNNNN.png (show time in ms)\n"
    "  --frame-every MS  interval of recorded frames in show time (default 100)\n"
    "  --seconds N       end the show after N seconds of show time\n"
    "  --help, --version\n"
    "\n"
    "TERM or INT end every mode at once, open boxes included, with the normal clean-up; the exit\n"
    "status is then 128 + the signal's number (143 for TERM, 130 for INT).\n";

bool ParseSize(const char* text, int& w, int& h)
{
    return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

// A window id as daemons pass it: decimal or 0x-hex, nothing else.
bool ParseWindowId(const char* text, uint64_t& id)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno || *end || v == 0 || v > 0xFFFFFFFFull || text[0] == '-' || text[0] == '+') return false;
    id = v;
    return true;
}

// A file:// URI names a file by its percent-encoded path; any other text is a path as it stands.
std::string SaverPathArgument(const std::string& a)
{
    if (a.compare(0, 7, "file://") != 0) return a;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        c = char(c | 0x20);
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string path;
    for (size_t i = a.compare(7, 9, "localhost") == 0 ? 16 : 7; i < a.size(); ++i) {
        if (a[i] == '%' && i + 2 < a.size() && hex(a[i + 1]) >= 0 && hex(a[i + 2]) >= 0) {
            path += char(hex(a[i + 1]) * 16 + hex(a[i + 2]));
            i += 2;
        } else {
            path += a[i];
        }
    }
    return path;
}

bool HasDisplay()
{
    const char* d = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (wl && *wl);
}
}  // namespace

int RunCommandLine(int argc, char** argv)
{
    WatchStopSignals();
    bool info = false, virtualTime = false;
    std::string exportDir, recordDir;
    int screenW = 0, screenH = 0, frameEvery = 100;
    double seconds = 0;
    bool hack = false, current = false;
    uint64_t hostWindow = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "starsail: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::puts("starsail 0.1");
            return 0;
        } else if (a == "--info") {
            info = true;
        } else if (a == "--export") {
            exportDir = value("--export");
        } else if (a == "--screen") {
            if (!ParseSize(value("--screen"), screenW, screenH)) {
                std::fprintf(stderr, "starsail: --screen takes WxH, for example 1024x768\n");
                return 2;
            }
        } else if (a == "--virtual-time") {
            virtualTime = true;
        } else if (a == "--record") {
            recordDir = value("--record");
        } else if (a == "--frame-every") {
            frameEvery = std::atoi(value("--frame-every"));
            if (frameEvery <= 0) {
                std::fprintf(stderr, "starsail: --frame-every takes a positive number of milliseconds\n");
                return 2;
            }
        } else if (a == "--seconds") {
            seconds = std::atof(value("--seconds"));
            if (!(seconds > 0)) {
                std::fprintf(stderr, "starsail: --seconds takes a positive number\n");
                return 2;
            }
        } else if (a == "--root") {
            hack = true;
            const char* env = std::getenv("XSCREENSAVER_WINDOW");
            if (env && *env && !ParseWindowId(env, hostWindow)) {
                std::fprintf(stderr, "starsail: XSCREENSAVER_WINDOW=%s is no window id\n", env);
                return 2;
            }
        } else if (a == "--window-id") {
            hack = true;
            if (!ParseWindowId(value("--window-id"), hostWindow)) {
                std::fprintf(stderr, "starsail: --window-id takes an X11 window id, decimal or 0x-hex\n");
                return 2;
            }
        } else if (a == "--current") {
            current = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "starsail: unknown option %s (see --help)\n", a.c_str());
            return 2;
        } else {
            break;
        }
    }
    std::string saver;
    if ((hack || current) && (current || i >= argc)) {
        auto recorded = CurrentSaver();
        if (!recorded) {
            std::fprintf(stderr, "starsail: no current saver: install one first (%s)\n", CurrentSaverRecordPath().c_str());
            return 2;
        }
        saver = *recorded;
    } else if (i < argc) {
        saver = SaverPathArgument(argv[i++]);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string commandLine;
    for (; i < argc; ++i) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }
    // A hack only ever plays.
    if (hack) commandLine = "/s";
    if (!FileExists(saver)) {
        std::fprintf(stderr, "starsail: %s: no such saver file\n", saver.c_str());
        return 2;
    }

    if (!HasDisplay() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER") && !HasDisplay()) setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName("starsail");
    WatchStopSignals();

    SaverContext ctx(virtualTime);
    ctx.options.screenWidth = screenW;
    ctx.options.screenHeight = screenH;
    ctx.options.virtualTime = virtualTime;
    ctx.options.recordDir = recordDir;
    ctx.options.frameEveryMs = frameEvery;
    ctx.options.seconds = seconds;
    ctx.options.hack = hack;
    ctx.options.hostWindow = hostWindow;
    try {
        PrepareStartup(ctx, saver, commandLine);
        if (info) {
            std::fputs(InspectSaver(ctx).c_str(), stdout);
            return 0;
        }
        if (!exportDir.empty()) return ExportSaver(ctx, exportDir);
        const int status = SaverMain(ctx);
        return StopSignalNumber() ? SignalExitStatus(StopSignalNumber()) : status;
    } catch (const RunError& e) {
        std::fprintf(stderr, "starsail: 错误 %d: %s\n", e.Number(), e.Description().c_str());
        return 1;
    }
}

}  // namespace starsail
