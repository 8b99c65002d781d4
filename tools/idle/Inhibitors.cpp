/*
 * Asks GNOME's session manager whether idleness is inhibited, and serves
 * org.freedesktop.ScreenSaver for applications that want to hold the show back. Each Inhibit call
 * stores a cookie with the caller's bus name. The cookie goes through UnInhibit or when that name
 * leaves the bus; both ways end in Drop, which emits released once no cookie is left.
 */
#include "Inhibitors.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace starsail {

bool GnomeSessionInhibitsIdle(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered("org.gnome.SessionManager")) return false;
    QDBusInterface sm("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", bus);
    constexpr uint kInhibitIdle = 8;
    QDBusReply<bool> r = sm.call("IsInhibited", kInhibitIdle);
    // An error reply counts as not inhibited.
    return r.isValid() && r.value();
}

ScreenSaverService::ScreenSaverService(const QDBusConnection& bus) : bus_(bus)
{
    callers_ = new QDBusServiceWatcher(this);
    callers_->setConnection(bus_);
    callers_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // A caller that leaves the bus (it ended or crashed) takes its inhibitions along.
    connect(callers_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
        for (auto it = cookies_.begin(); it != cookies_.end();) {
            // The iterator moves on before Drop erases its entry; in a std::map only the erased
            // element's iterator becomes invalid.
            if (it->second == name) Drop((it++)->first);
            else ++it;
        }
        callers_->removeWatchedService(name);
    });
}

ScreenSaverService::~ScreenSaverService()
{
    // Without a successful Serve the name may belong to another program, so there is nothing to
    // give back.
    if (!serving_) return;
    bus_.unregisterObject("/org/freedesktop/ScreenSaver");
    bus_.unregisterObject("/ScreenSaver");
    bus_.unregisterService("org.freedesktop.ScreenSaver");
}

bool ScreenSaverService::Serve()
{
    if (!bus_.isConnected()) return false;
    if (!bus_.registerService("org.freedesktop.ScreenSaver")) return false;
    bus_.registerObject("/org/freedesktop/ScreenSaver", this, QDBusConnection::ExportAllSlots);
    bus_.registerObject("/ScreenSaver", this, QDBusConnection::ExportAllSlots);
    serving_ = true;
    return true;
}

uint ScreenSaverService::Inhibit(const QString& application, const QString& reason)
{
    (void)application;
    (void)reason;
    const QString caller = calledFromDBus() ? message().service() : QString();
    uint cookie = next_++;
    // Skips 0 when the counter wraps: after 4294967295 comes 1.
    if (next_ == 0) next_ = 1;
    cookies_[cookie] = caller;
    if (!caller.isEmpty()) callers_->addWatchedService(caller);
    return cookie;
}

void ScreenSaverService::UnInhibit(uint cookie)
{
    auto it = cookies_.find(cookie);
    // Only the caller that took it may give it back.
    if (it == cookies_.end() || (calledFromDBus() && it->second != message().service())) return;
    Drop(cookie);
}

bool ScreenSaverService::GetActive() { return active; }

void ScreenSaverService::SimulateUserActivity() {}

void ScreenSaverService::Drop(uint cookie)
{
    // erase returns 0 for an unknown cookie, so released comes only when a real removal empties
    // the map.
    if (cookies_.erase(cookie) && cookies_.empty()) emit released();
}

}  // namespace starsail
