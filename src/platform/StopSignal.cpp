#include "platform/StopSignal.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

namespace starsail {

namespace {
volatile std::sig_atomic_t gSignal = 0;
int gPipe[2] = {-1, -1};
bool gHandlersInstalled = false;
QPointer<QSocketNotifier> gNotifier;

void OnStopSignal(int n)
{
    const int saved = errno;
    if (gSignal == 0) gSignal = n;
    if (gPipe[1] >= 0) {
        const char byte = char(n);
        (void)!::write(gPipe[1], &byte, 1);
    }
    errno = saved;
}

void InstallHandlers()
{
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // The first signal asks for the clean end; the next one finds the default action again.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// Every dialog and box closes as if cancelled; their callers see the stop and end their mode.
void CloseOpenDialogs()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible()) dialog->reject();
    }
}

void OnPipeReadable()
{
    char buffer[64];
    while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (gSignal != 0) CloseOpenDialogs();
}
}  // namespace

void WatchStopSignals()
{
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
    if (!gHandlersInstalled) {
        InstallHandlers();
        gHandlersInstalled = true;
    }
    if (!gNotifier && gPipe[0] >= 0 && QCoreApplication::instance()) {
        gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(gNotifier.data(), &QSocketNotifier::activated, [] { OnPipeReadable(); });
    }
    // A signal that came before the notifier existed still closes what is open.
    if (gSignal != 0 && gPipe[1] >= 0) {
        const char byte = char(gSignal);
        (void)!::write(gPipe[1], &byte, 1);
    }
}

int StopSignalNumber() { return gSignal; }

void ForgetStopSignal()
{
    if (gPipe[0] >= 0) {
        char buffer[64];
        while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
        }
    }
    gSignal = 0;
    InstallHandlers();
    gHandlersInstalled = true;
}

}  // namespace starsail
