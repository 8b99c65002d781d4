// The session's own idle services, each telling when the session has been idle for the timeout
// and when it is in use again. Nothing here polls input devices: the compositor, Mutter or the X
// server keeps the time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace starsail {

class IdleWatcher : public QObject {
    Q_OBJECT
public:
    ~IdleWatcher() override = default;
    virtual QString Name() const = 0;  // the service, for the log
signals:
    void idled();
    void resumed();
    void failed(const QString& why);  // the service went away; nothing more comes
};

// Wayland: ext-idle-notify-v1, else org_kde_kwin_idle. Nothing (and why) without a compositor
// that has either.
std::unique_ptr<IdleWatcher> WaylandIdleWatcher(int64_t timeoutMs, std::string& why);
// GNOME: org.gnome.Mutter.IdleMonitor on the bus.
std::unique_ptr<IdleWatcher> MutterIdleWatcher(const QDBusConnection& bus, int64_t timeoutMs, std::string& why);
// Plain X11: the server's idle time (MIT-SCREEN-SAVER) through one connection kept open, since
// every new client connection counts as activity on some servers.
std::unique_ptr<IdleWatcher> X11IdleWatcher(int64_t timeoutMs, std::string& why);

}  // namespace starsail
