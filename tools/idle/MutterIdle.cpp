/*
 * Learns of idleness and of its end from Mutter over D-Bus, by signals instead of polling. Start
 * adds one idle watch that stays until the destructor; each time it fires, OnWatchFired adds a
 * user-active watch, whose firing means the session is in use again. WatchFired carries just an
 * id, so the two stored ids decide which signal goes out.
 */
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>

#include "IdleWatchers.h"

namespace starsail {

namespace {
constexpr const char* kService = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kInterface = "org.gnome.Mutter.IdleMonitor";

// An idle watch fires each time the idle time reaches its interval; a user-active watch fires
// once, at the next input, and is added again after each idle period.
class MutterWatcher : public IdleWatcher {
    Q_OBJECT
public:
    explicit MutterWatcher(const QDBusConnection& bus) : bus_(bus), monitor_(kService, kPath, kInterface, bus_) {}
    ~MutterWatcher() override
    {
        // An id of 0 stands for no watch, so only watches still held are taken back.
        if (idleWatch_) monitor_.call("RemoveWatch", idleWatch_);
        if (activeWatch_) monitor_.call("RemoveWatch", activeWatch_);
    }
    QString Name() const override { return kService; }

    bool Start(int64_t timeoutMs, std::string& why)
    {
        if (!monitor_.isValid()) {
            why = "no " + std::string(kService) + " on the session bus";
            return false;
        }
        // Listening before the watch exists, so no firing is missed.
        bus_.connect(kService, kPath, kInterface, "WatchFired", this, SLOT(OnWatchFired(uint)));
        // The C++ type picks the D-Bus type: quint64 goes out as an unsigned 64-bit number of
        // milliseconds.
        QDBusReply<uint> id = monitor_.call("AddIdleWatch", quint64(timeoutMs));
        if (!id.isValid()) {
            why = kService + std::string(": ") + id.error().message().toStdString();
            return false;
        }
        idleWatch_ = id.value();
        gone_ = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(gone_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { emit failed(QString(kService) + " went away"); });
        return true;
    }

private slots:
    void OnWatchFired(uint id)
    {
        // Without this test an id of 0 would match activeWatch_ while no such watch is set.
        if (id == 0) return;
        if (id == idleWatch_) {
            // Added before idled goes out, so the next input is already being watched for while
            // the receivers run.
            QDBusReply<uint> active = monitor_.call("AddUserActiveWatch");
            activeWatch_ = active.isValid() ? active.value() : 0;
            emit idled();
        } else if (id == activeWatch_) {
            // This watch fires once, so the destructor has nothing left to remove for it.
            activeWatch_ = 0;
            emit resumed();
        }
    }

private:
    QDBusConnection bus_;
    QDBusInterface monitor_;
    QDBusServiceWatcher* gone_ = nullptr;
    uint idleWatch_ = 0, activeWatch_ = 0;
};
}  // namespace

std::unique_ptr<IdleWatcher> MutterIdleWatcher(const QDBusConnection& bus, int64_t timeoutMs, std::string& why)
{
    if (!bus.isConnected()) {
        why = "no session bus";
        return nullptr;
    }
    auto w = std::make_unique<MutterWatcher>(bus);
    if (!w->Start(timeoutMs, why)) return nullptr;
    return w;
}

}  // namespace starsail

#include "MutterIdle.moc"
