/*
 * Turns the program's arguments into one run of a saver and an exit status. ParseCommandLine sorts
 * the arguments into options, taken through one table, and words, which name the saver and form
 * its own command line; it keeps one error text and starts nothing. RunCommandLine acts on the
 * result: it answers help, version and usage errors, finds the saver file, prepares the
 * environment for Qt and SDL, and only then makes the application object. RunSaver checks the
 * file, copies the options into a fresh SaverContext and enters the mode asked for, turning a
 * RunError into a message and a status.
 */
#include "startup/CommandLine.h"

#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QGuiApplication>

#include "install/CurrentSaver.h"
#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/RunError.h"
#include "platform/StopSignal.h"
#include "platform/Translations.h"
#include "startup/NoCurrentSaver.h"
#include "startup/SaverInfo.h"
#include "startup/SaverMain.h"
#include "video/VideoExport.h"

namespace starsail {

namespace {
// A text with one argument put in.
std::string With(const QString& text, const std::string& a)
{
    return text.arg(QString::fromStdString(a)).toStdString();
}

// The trailing %c catches anything after the height: "1024x768" fills two fields and passes,
// "1024x768px" fills three and is refused. w and h may have been written even when the answer is
// false; the error that the caller then records keeps the run from starting with them.
bool ParseSize(const std::string& text, int& w, int& h)
{
    char rest = 0;
    return std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &rest) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

// strtod stops at the first character it cannot use, so the whole text was a number only if end
// sits on the terminator. It also reads "inf" and "nan", hence the isfinite test, and it takes
// "1e3" as 1000. An empty text would leave end on the terminator too and is refused by itself.
bool ParsePositive(const std::string& text, double& v)
{
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(v) && v > 0;
}

// A window id as daemons pass it: decimal or 0x-hex, nothing else.
bool ParseWindowId(const char* text, uint64_t& id)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoull reports an overflow through errno and does not clear it on success, so an old value
    // there would refuse a good id.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    // strtoull accepts a sign and wraps "-1" round to a huge number, so signs are refused
    // outright. The upper limit is the 32 bits of an X11 id. Zero is refused because a hostWindow
    // of 0 already stands for the root window.
    if (errno || *end || v == 0 || v > 0xFFFFFFFFull || text[0] == '-' || text[0] == '+') return false;
    id = v;
    return true;
}

// A file:// URI names a file by its percent-encoded path; any other text is a path as it stands.
std::string SaverPathArgument(const std::string& a)
{
    if (a.compare(0, 7, "file://") != 0) return a;
    // The value of one hex digit, or -1 for any other character; setting bit 0x20 makes "F" and
    // "f" the same.
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        c = char(c | 0x20);
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string path;
    for (size_t i = a.compare(7, 9, "localhost") == 0 ? 16 : 7; i < a.size(); ++i) {
        // "%2F" gives 2 * 16 + 15 = 47, which is "/". A "%" without two hex digits after it is
        // kept as it stands.
        if (a[i] == '%' && i + 2 < a.size() && hex(a[i + 1]) >= 0 && hex(a[i + 2]) >= 0) {
            path += char(hex(a[i + 1]) * 16 + hex(a[i + 2]));
            i += 2;
        } else {
            path += a[i];
        }
    }
    return path;
}

// A variable that is set but empty counts as no display.
bool HasDisplay()
{
    const char* d = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (wl && *wl);
}

// One entry of the option table. ParseCommandLine finds it by its name without the dashes, makes
// sure that a value was given exactly when takesValue is set, and then calls take. The value can
// still be empty, as in "--video=", so take has to judge that itself.
struct Option {
    const char* name;
    bool takesValue;
    // Returns an error text, empty when the value was taken.
    std::function<std::string(ParsedCommandLine&, const std::string& value)> take;
};

// An option without a value that only switches on one field.
Option Switch(const char* name, bool ParsedCommandLine::*field)
{
    return {name, false, [field](ParsedCommandLine& p, const std::string&) {
                p.*field = true;
                return std::string();
            }};
}

// Built on the first call and kept for the whole process, so the pointer that ParseCommandLine
// holds to an entry stays good. A new option needs an entry here, a field in ParsedCommandLine and
// a line in UsageText.
const std::vector<Option>& Options()
{
    static const std::vector<Option> options = {
        Switch("help", &ParsedCommandLine::help),
        Switch("version", &ParsedCommandLine::version),
        Switch("info", &ParsedCommandLine::info),
        Switch("virtual-time", &ParsedCommandLine::virtualTime),
        {"export", true,
         [](ParsedCommandLine& p, const std::string& v) {
             p.exportDir = v;
             return std::string();
         }},
        {"record", true,
         [](ParsedCommandLine& p, const std::string& v) {
             p.recordDir = v;
             return std::string();
         }},
        {"screen", true,
         [](ParsedCommandLine& p, const std::string& v) {
             return ParseSize(v, p.screenW, p.screenH) ? std::string()
                                                       : TrStd("starsail", "--screen takes WxH, for example 1024x768");
         }},
        {"frame-every", true,
         [](ParsedCommandLine& p, const std::string& v) {
             double ms = 0;
             // The number is read as a double, so the comparison with floor is what refuses 250.5.
             // The limit of 3600000, one hour, also keeps the conversion to int within range.
             if (!ParsePositive(v, ms) || ms != std::floor(ms) || ms > 3600000)
                 return TrStd("starsail", "--frame-every takes a positive whole number of milliseconds");
             p.frameEvery = int(ms);
             return std::string();
         }},
        {"seconds", true,
         [](ParsedCommandLine& p, const std::string& v) {
             // Zero is refused, so in an accepted line a p.seconds of 0 means that the option was
             // not given and the show has no time limit.
             return ParsePositive(v, p.seconds) && p.seconds < 1e9
                        ? std::string()
                        : TrStd("starsail", "--seconds takes a positive number");
         }},
        {"video", true,
         [](ParsedCommandLine& p, const std::string& v) {
             if (v.empty()) return TrStd("starsail", "--video takes the name of the MP4 file to write");
             p.videoFile = v;
             return std::string();
         }},
        {"fps", true,
         [](ParsedCommandLine& p, const std::string& v) {
             double n = 0;
             if (!ParsePositive(v, n) || n != std::floor(n) || n < 24 || n > 60)
                 return TrStd("starsail", "--fps takes a whole number of frames a second from 24 to 60");
             p.fps = int(n);
             return std::string();
         }},
        Switch("progress", &ParsedCommandLine::progress),
        {"root", false,
         [](ParsedCommandLine& p, const std::string&) {
             p.hack = true;
             const char* env = std::getenv("XSCREENSAVER_WINDOW");
             // An unset or empty variable leaves hostWindow as it is: 0, the root window, unless
             // an earlier --window-id has set it. A text that is no id is an error and does not
             // fall back to the root window.
             if (env && *env && !ParseWindowId(env, p.hostWindow))
                 return With(Tr("starsail", "XSCREENSAVER_WINDOW=%1 is no window id"), env);
             return std::string();
         }},
        {"window-id", true,
         [](ParsedCommandLine& p, const std::string& v) {
             p.hack = true;
             return ParseWindowId(v.c_str(), p.hostWindow)
                        ? std::string()
                        : TrStd("starsail", "--window-id takes an X11 window id, decimal or 0x-hex");
         }},
        Switch("current", &ParsedCommandLine::current),
    };
    return options;
}

// Keeps the first problem only. Parsing goes on after an error, so the order of the arguments, and
// then of the checks after the loop, decides which message the user sees.
void Fail(ParsedCommandLine& p, const std::string& message)
{
    if (p.error.empty()) p.error = message;
}
}  // namespace

// RunCommandLine prints this on standard output for --help and on standard error after a usage
// error. The defaults it quotes are held elsewhere and must be changed together with it: 100 ms
// and 30 frames in ParsedCommandLine, 1920x1080 in RunSaver.
std::string UsageText()
{
    return TrStd("starsail",
                 "Usage: starsail [OPTIONS] SAVER [SWITCH [ARG]]\n"
                 "       starsail --root [SAVER]     starsail --window-id ID [SAVER]     starsail --current [SWITCH]\n"
                 "Plays a Star Sail saver file and serves its other modes.\n"
                 "\n"
                 "SWITCH is what Windows passes to a screen saver: /s plays, /c opens the settings dialog,\n"
                 "/p ID plays the preview inside the X11 window ID, /a ID changes the password (nothing on\n"
                 "Linux), /u uninstalls; any other switch plays. ID is decimal or hexadecimal (0x400001).\n"
                 "A saver named *.scr without a switch opens the settings dialog; a saver named *.exe first\n"
                 "offers to install itself. SAVER may be a file:// URI.\n"
                 "\n"
                 "Hack mode, for screen-saver daemons (xscreensaver, xsecurelock): --root plays the whole show in\n"
                 "the window named by $XSCREENSAVER_WINDOW (decimal or 0x-hex), else in the root window;\n"
                 "--window-id ID plays it in the X11 window ID. The host keeps input and the pointer; TERM ends\n"
                 "the show. Without SAVER, and with --current, the current saver is used: the one the last\n"
                 "install made current.\n"
                 "\n"
                 "Options (anywhere on the line; -- ends them):\n"
                 "  --info            print what the saver holds (settings, lists, readers' state) as JSON\n"
                 "  --export DIR      write every picture and music file of the saver into DIR\n"
                 "  --screen WxH      screen size when there is no display (default 1024x768)\n"
                 "  --virtual-time    run the show on a manual clock: as fast as it draws, repeatable\n"
                 "  --record DIR      write the screen as DIR/frame-NNNNNNNN.png (show time in ms)\n"
                 "  --frame-every MS  interval of recorded frames in show time (default 100)\n"
                 "  --seconds N       end the show after exactly N seconds of show time\n"
                 "  --video FILE      render the show with its music into FILE, an MP4 (H.264 and AAC) that\n"
                 "                    phones, browsers and TVs play: one pass over the pictures, or N seconds\n"
                 "                    with --seconds; --screen sets its size (default 1920x1080, even sizes)\n"
                 "  --fps N           frames a second of the video, 24 to 60 (default 30)\n"
                 "  --progress        with --video: print \"progress SECONDS FRACTION\" lines on standard output (the\n"
                 "                    show time rendered, and how much of the video that is, 0 to 1)\n"
                 "  -h, --help        this text\n"
                 "  --version         the program's version\n"
                 "\n"
                 "Exit status: 0 done, 1 the show or a mode ended with an error, 2 a usage error or a file\n"
                 "that is not a complete saver. TERM or INT end every mode at once, open boxes included,\n"
                 "with the normal clean-up; the exit status is then 128 + the signal's number (143, 130).\n");
}

// Goes through the arguments once from left to right and then checks how the options fit together.
// For example, "--fps=24 show.scr /p 1234" gives fps 24, the saver "show.scr" and the command line
// "/p 1234". Bad usage comes back in p.error; nothing is printed here.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine p;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
            // Single-dash words ("-s", "-5") belong to the saver's command line.
            words.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h") {
            p.help = true;
            continue;
        }
        std::string name = a.substr(2), value;
        const auto eq = name.find('=');
        const bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            // The value is copied out before the name is cut: "fps=24" has eq 3, so value becomes
            // "24" and name "fps". Only the first "=" splits, so "--export=a=b" gives "a=b".
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const Option* option = nullptr;
        for (const Option& o : Options())
            if (name == o.name) option = &o;
        if (!option) {
            Fail(p, With(Tr("starsail", "unknown option %1"), "--" + name));
            continue;
        }
        if (option->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                Fail(p, With(Tr("starsail", "%1 needs a value"), a));
                continue;
            }
            // The next argument is the value even if it begins with a dash. Moving i on keeps the
            // loop from reading it a second time as an option or a word.
            value = args[++i];
        } else if (!option->takesValue && inlineValue) {
            Fail(p, With(Tr("starsail", "%1 takes no value"), "--" + name));
            continue;
        }
        const std::string problem = option->take(p, value);
        if (!problem.empty()) Fail(p, problem);
    }
    // With --current every word is the saver's command line; otherwise the first one names the saver.
    const size_t first = p.current ? 0 : 1;
    if (!p.current && !words.empty()) p.saver = SaverPathArgument(words[0]);
    for (size_t i = first; i < words.size(); ++i) {
        // Blanks go between words only, so a line without a switch leaves commandLine empty.
        if (i > first) p.commandLine += ' ';
        p.commandLine += words[i];
    }
    // A hack only ever plays.
    if (p.hack) p.commandLine = "/s";
    // These checks wait until after the loop because the options may come in any order. A screen
    // size of 0x0, meaning none was given, passes the test for even sides and gets its default in
    // RunSaver.
    if (!p.videoFile.empty()) {
        if (p.hack) Fail(p, TrStd("starsail", "--video plays no window: it cannot go with --root or --window-id"));
        // H.264 in 4:2:0 halves both sides of the colour planes.
        if (p.screenW % 2 || p.screenH % 2)
            Fail(p, TrStd("starsail", "--video needs an even width and height for --screen"));
        if (!p.recordDir.empty()) Fail(p, TrStd("starsail", "--video and --record cannot go together"));
        // A video is the show as it plays.
        p.commandLine = "/s";
        p.virtualTime = true;
    } else if (p.progress) {
        Fail(p, TrStd("starsail", "--progress goes with --video"));
    }
    // With --root, --window-id or --current the saver may stay empty: RunCommandLine then asks
    // CurrentSaver for it.
    if (p.error.empty() && !p.help && !p.version && p.saver.empty() && !p.hack && !p.current)
        p.error = TrStd("starsail", "no saver file given");
    return p;
}

namespace {
// A file that holds no show package, or only part of one, is said so before anything else.
int ReportNotASaver(const std::string& saver, const SaverFileCheck& check)
{
    std::string message;
    if (check.kind == SaverFileCheck::NotASaver) {
        message = With(Tr("starsail", "%1 is not a saver file: it holds no show package."), saver);
    } else {
        message = Tr("starsail", "%1 is incomplete: it is cut off at byte %2 of %3.")
                      .arg(QString::fromStdString(saver))
                      .arg(QString::number(check.length), QString::number(check.needed))
                      .toStdString();
    }
    if (CanShowDialogs()) ShowMessageBox(message, "星帆图片屏幕保护", BoxButtons::Ok, BoxIcon::Critical);
    else std::fprintf(stderr, "starsail: %s\n", message.c_str());
    return 2;
}
}  // namespace

namespace {
// Everything after the application object is made: the checks of the file and the mode it asks for.
int RunSaver(const ParsedCommandLine& p, const std::string& saver)
{
    // The check has a try block of its own because its failures end with status 2, while a
    // RunError from a mode further down ends with 1.
    try {
        const SaverFileCheck check = CheckSaverFile(saver);
        if (check.kind != SaverFileCheck::Complete) {
            const int status = ReportNotASaver(saver, check);
            // A stop signal can come while the message box is open; the status then tells of the
            // signal instead of the bad file.
            return StopSignalNumber() ? SignalExitStatus(StopSignalNumber()) : status;
        }
    } catch (const RunError& e) {
        std::fprintf(stderr, "starsail: %s: 错误 %d: %s\n", saver.c_str(), e.Number(), e.Description().c_str());
        return 2;
    }

    // The context lives in this function only, so it has been destroyed by the time RunCommandLine
    // may leave through _exit.
    SaverContext ctx(p.virtualTime);
    ctx.options.screenWidth = p.screenW;
    ctx.options.screenHeight = p.screenH;
    ctx.options.virtualTime = p.virtualTime;
    ctx.options.recordDir = p.recordDir;
    ctx.options.frameEveryMs = p.frameEvery;
    ctx.options.seconds = p.seconds;
    ctx.options.hack = p.hack;
    ctx.options.hostWindow = p.hostWindow;
    try {
        // This has to come before the modes: InspectSaver, for one, takes the path and the command
        // line from ctx.start, and the lines above fill only ctx.options.
        PrepareStartup(ctx, saver, p.commandLine);
        // The order of these tests is their priority: --info only prints, even with --export or
        // --video on the line, and --export wins over --video.
        if (p.info) {
            std::fputs(InspectSaver(ctx).c_str(), stdout);
            return 0;
        }
        if (!p.exportDir.empty()) return ExportSaver(ctx, p.exportDir);
        if (!p.videoFile.empty()) {
            // ParseSize accepts two positive sides or nothing, so a width of 0 means that --screen
            // was not given, and the height needs no test.
            if (p.screenW <= 0) {
                ctx.options.screenWidth = 1920;
                ctx.options.screenHeight = 1080;
            }
            const int status = RunVideoExport(ctx, VideoRequest{p.videoFile, p.fps, p.seconds, p.progress});
            return StopSignalNumber() ? SignalExitStatus(StopSignalNumber()) : status;
        }
        const int status = SaverMain(ctx);
        return StopSignalNumber() ? SignalExitStatus(StopSignalNumber()) : status;
    } catch (const RunError& e) {
        std::fprintf(stderr, "starsail: 错误 %d: %s\n", e.Number(), e.Description().c_str());
        return 1;
    }
}
}  // namespace

int RunCommandLine(int argc, char** argv)
{
    WatchStopSignals();
    // With an argc of 0, argv + 1 would lie beyond argv + argc and the range would be invalid.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedCommandLine p = ParseCommandLine(args);
    // Help, the version and usage errors are answered before any application object exists, so
    // they need no display. --help wins even when the line also holds an error.
    if (p.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (p.version) {
        std::puts("starsail " STARSAIL_VERSION);
        return 0;
    }
    if (!p.error.empty()) {
        std::fprintf(stderr, "starsail: %s\n\n%s", p.error.c_str(), UsageText().c_str());
        return 2;
    }
    std::string saver = p.saver;
    // ParseCommandLine lets an empty saver through only for --root, --window-id and --current.
    if (saver.empty()) {
        auto recorded = CurrentSaver();
        if (!recorded) {
            std::fprintf(
                stderr, "starsail: %s\n",
                With(Tr("starsail", "no current saver: install one first (%1)"), CurrentSaverRecordPath()).c_str());
            // The menu entry runs --current: a person is there, and a line on standard error shows
            // them nothing. A daemon's --root gets only the line.
            if (!p.current || p.hack || !HasDisplay()) return 2;
            // Only one QApplication may exist at a time. This one belongs to the branch, which
            // returns before the one below is made.
            QApplication app(argc, argv);
            QApplication::setApplicationName("starsail");
            LoadTranslations();
            WatchStopSignals();
            return OfferMakerForNoCurrentSaver(CanShowDialogs());
        }
        saver = *recorded;
    }
    if (!FileExists(saver)) {
        std::fprintf(stderr, "starsail: %s\n", With(Tr("starsail", "%1: no such saver file"), saver).c_str());
        return 2;
    }

    if (!p.videoFile.empty()) {
        // A video opens no window and plays no sound: its errors go to standard error.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    // Without a display QApplication would abort the process for want of a platform. A platform or
    // audio driver that is already set in the environment is kept.
    if (!HasDisplay() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER") && !HasDisplay()) setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName("starsail");
    LoadTranslations();
    WatchStopSignals();
    const int status = RunSaver(p, saver);
    // Qt's Wayland display can wait for ever for its event thread while the application object is
    // torn down (seen under sway): everything of ours is cleaned up by now, so the process ends here.
    if (QGuiApplication::platformName() == "wayland") {
        // _exit does not flush the stdio buffers, so without this line output such as that of
        // --info could be lost when it goes to a file or a pipe.
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

}  // namespace starsail
