// starsail-idle [--timeout TIME] [SAVER]: starts the show once the session has been idle for TIME.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>

#include "IdleConfig.h"
#include "IdleSession.h"
#include "IdleWatchers.h"
#include "Inhibitors.h"
#include "platform/Files.h"
#include "platform/Translations.h"

using namespace starsail;

namespace {
const char* const kUsage =
    QT_TRANSLATE_NOOP("starsail-idle",
                      "Usage: starsail-idle [--timeout TIME] [SAVER]\n"
                      "Starts `starsail SAVER /s` once the session has been idle for TIME, then waits for the show to\n"
                      "end and for the next idle period. Without SAVER it plays the current saver.\n"
                      "TIME is Ns, Nm or a number of minutes; the default is the line timeout=... of\n"
                      "$XDG_CONFIG_HOME/starsail/idle.conf, else 10m.\n"
                      "Idleness comes from the Wayland compositor (ext-idle-notify-v1, org_kde_kwin_idle), GNOME's\n"
                      "IdleMonitor or the X server.");

// The signal handler writes to [1] and the event loop watches [0]; both are -1 until main makes
// the pipe.
int signalPipe[2] = {-1, -1};
// A handler may call only async-signal-safe functions, so it does no more than write a byte. The
// notifier in main sees it and does the real work in the event loop.
void OnSignal(int)
{
    const char b = 1;
    // The pipe does not block, so a full one drops the byte instead of hanging the handler; the
    // bytes already waiting wake the loop just as well.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
}

std::string SelfPath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the length comes from its return value. A failure
    // gives an empty string.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// One starsail-idle per session: a lock named after the display.
bool TakeSessionLock()
{
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    // WAYLAND_DISPLAY=wayland-0 gives "wayland-wayland-0"; without it DISPLAY=:0 gives "x11-:0". A
    // variable that is set but empty counts as unset.
    std::string session = wl && *wl ? std::string("wayland-") + wl : x && *x ? std::string("x11-") + x : "none";
    // WAYLAND_DISPLAY may be an absolute path, whose slashes would otherwise name directories in
    // the lock's path.
    for (char& c : session)
        if (c == '/') c = '_';
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = run && *run ? std::string(run) : "/tmp";
    // The user id keeps users apart when the directory is the shared /tmp.
    const std::string path = dir + "/starsail-idle-" + std::to_string(::getuid()) + "-" + session + ".lock";
    // An flock belongs to the open file and would live on in a child that inherits the descriptor;
    // O_CLOEXEC keeps programs started later from holding the lock after this one ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;                     // no lock can be had: run anyway
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;  // kept open until the end
}
}  // namespace

int main(int argc, char** argv)
{
    std::string timeText, saver;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s\n", TrStd("starsail-idle", kUsage).c_str());
            return 0;
        }
        // A trailing --timeout without a value fails this test and ends in the usage branch with
        // status 2.
        if (a == "--timeout" && i + 1 < argc) {
            timeText = argv[++i];
        } else if (a.rfind("--timeout=", 0) == 0) {
            // Skips the 10 characters of "--timeout=", so "--timeout=30s" leaves "30s".
            timeText = a.substr(10);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            // A lone "-" does not come here; it is taken as the saver's name.
            std::fprintf(stderr, "%s\n", TrStd("starsail-idle", kUsage).c_str());
            return 2;
        } else if (saver.empty()) {
            saver = a;
        } else {
            std::fprintf(stderr, "%s\n", TrStd("starsail-idle", kUsage).c_str());
            return 2;
        }
    }

    int64_t timeoutMs = kDefaultIdleMs;
    if (!timeText.empty()) {
        // A bad time on the command line ends the program, while a bad one in the configuration is
        // only reported and the default stays.
        const auto t = ParseIdleTime(timeText);
        if (!t) {
            ReportProblem(TrFill("starsail-idle",
                                 QT_TRANSLATE_NOOP("starsail-idle", "not a time: %1 (Ns, Nm or minutes, 1s to 24h)"),
                                 timeText));
            return 2;
        }
        timeoutMs = *t;
    } else {
        std::string bad;
        const std::string conf = IdleConfigPath();
        if (const auto t = IdleTimeFromConfig(conf, bad)) timeoutMs = *t;
        else if (!bad.empty())
            ReportProblem(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "%1: not a time: %2; 10m it is"),
                                 conf, bad));
    }
    if (!saver.empty()) {
        if (!FileExists(saver)) {
            ReportProblem(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "no such saver: %1"), saver));
            return 1;
        }
        char buf[PATH_MAX];
        // Made absolute so the path no longer depends on the working directory; if that fails it
        // stays as typed.
        if (::realpath(saver.c_str(), buf)) saver = buf;
    }
    const std::string player = FindPlayer(SelfPath());
    if (player.empty()) {
        ReportProblem(TrFill(
            "starsail-idle",
            QT_TRANSLATE_NOOP("starsail-idle", "the player starsail is neither beside this program nor on PATH")));
        return 1;
    }
    if (!TakeSessionLock()) {
        ReportNote(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "already running in this session")));
        // Status 0, since the session is already being watched and nothing is wrong.
        return 0;
    }

    QCoreApplication app(argc, argv);
    LoadTranslations();
    // The pipe comes before the handlers, which would otherwise write to descriptor -1.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    // The session's idle service, in this order.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Each attempt that fails leaves its reason here, and the message shown when all three fail
    // lists them together.
    std::string whyWayland, whyGnome, whyX;
    std::unique_ptr<IdleWatcher> watcher;
    std::unique_ptr<ScreenSaverService> service;
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (wl && *wl) watcher = WaylandIdleWatcher(timeoutMs, whyWayland);
    else whyWayland = "no Wayland compositor";
    if (!watcher) watcher = MutterIdleWatcher(bus, timeoutMs, whyGnome);
    if (!watcher) {
        watcher = X11IdleWatcher(timeoutMs, whyX);
        // Only on the X11 path, and only while nobody owns the name. Serve can still fail if
        // another program takes the name after this test; then the watcher runs without the
        // service.
        if (watcher && bus.isConnected() && !bus.interface()->isServiceRegistered("org.freedesktop.ScreenSaver")) {
            service = std::make_unique<ScreenSaverService>(bus);
            if (!service->Serve()) service.reset();
        }
    }
    if (!watcher) {
        ReportProblem(TrFill("starsail-idle",
                             QT_TRANSLATE_NOOP("starsail-idle", "no idle service in this session (%1; %2; %3)"),
                             whyWayland, whyGnome, whyX));
        return 1;
    }
    // Must come before the session is made: watcher and service are moved into it and are null
    // afterwards.
    ReportNote(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "watching %1, timeout %2 s%3"),
                      watcher->Name().toStdString(), std::to_string(timeoutMs / 1000),
                      service ? std::string(", org.freedesktop.ScreenSaver served") : std::string()));

    IdleSession session(IdleSetup{timeoutMs, saver, player}, std::move(watcher), bus, std::move(service));
    int status = 0;
    QObject::connect(&session, &IdleSession::finished, &app, [&](int s) {
        status = s;
        app.quit();
    });
    QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
    // The byte is left in the pipe, since the first wake-up already quits the loop.
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [&] {
        session.EndShow();
        app.quit();
    });
    app.exec();
    // Covers the ends that did not come from a signal. After a signal this is the second call, so
    // EndShow has to bear being called twice.
    session.EndShow();
    return status;
}
