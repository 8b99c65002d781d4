// What holds the show back besides the compositor's own idle inhibitors: GNOME's session manager
// when an application inhibits idleness, and on X11 the org.freedesktop.ScreenSaver service that
// starsail-idle offers itself when nobody else does (video players and browsers call it).
#pragma once
#include <map>
#include <set>

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace starsail {

// org.gnome.SessionManager.IsInhibited with the idle flag; false without that service.
bool GnomeSessionInhibitsIdle(const QDBusConnection& bus);

class ScreenSaverService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit ScreenSaverService(const QDBusConnection& bus);
    ~ScreenSaverService() override;
    // Takes the name and the objects; false when someone else owns the name.
    bool Serve();
    bool Inhibited() const { return !cookies_.empty(); }
    bool active = false;  // a show of ours runs
signals:
    void released();  // the last inhibitor went

public slots:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);
    bool GetActive();
    void SimulateUserActivity();

private:
    void Drop(uint cookie);
    QDBusConnection bus_;
    QDBusServiceWatcher* callers_ = nullptr;
    std::map<uint, QString> cookies_;  // cookie → the caller's unique name
    uint next_ = 1;
    bool serving_ = false;
};

}  // namespace starsail
