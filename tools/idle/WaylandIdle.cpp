/*
 * Opens its own connection to the compositor and lets it report when the seat falls idle and when
 * it is used again. Start connects, collects the globals in one roundtrip, asks for a notification
 * through one of two protocols and hands the socket to Qt's event loop. From then on Dispatch
 * reads events, and the static callbacks turn them into the watcher's signals. The listeners hold
 * a plain pointer to the watcher, so it must stay at its address while connected.
 */
#include <cstring>

#include <wayland-client.h>
#include <QSocketNotifier>

#include "IdleWatchers.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace starsail {

namespace {
class WaylandWatcher : public IdleWatcher {
public:
    ~WaylandWatcher() override
    {
        // The notifier goes first because it watches the descriptor that wl_display_disconnect
        // closes, and the protocol objects go before their display. Each pointer is tested since
        // Start may have stopped part way.
        notifier_.reset();
        if (notification_) ext_idle_notification_v1_destroy(notification_);
        if (kdeTimeout_) org_kde_kwin_idle_timeout_release(kdeTimeout_);
        if (ext_) ext_idle_notifier_v1_destroy(ext_);
        if (kde_) org_kde_kwin_idle_destroy(kde_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    QString Name() const override { return ext_ ? "ext-idle-notify-v1" : "org_kde_kwin_idle"; }

    bool Start(int64_t timeoutMs, std::string& why)
    {
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            why = "no Wayland compositor";
            return false;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistry, this);
        // Returns once the compositor has answered the requests sent so far, so Global has already
        // run for the announced globals and the pointers tested next are final.
        if (wl_display_roundtrip(display_) < 0) {
            why = "the Wayland compositor did not answer";
            return false;
        }
        // Both protocols measure idleness for a given seat, so neither is of use without one.
        if (!seat_ || (!ext_ && !kde_)) {
            why = "the Wayland compositor has no idle protocol";
            return false;
        }
        // Both requests take 32-bit milliseconds; 24 hours is 86400000, far below the limit of
        // 4294967295.
        const auto ms = uint32_t(timeoutMs);
        // With both protocols on offer the ext one is used; Name() follows the same order.
        if (ext_) {
            notification_ = ext_idle_notifier_v1_get_idle_notification(ext_, ms, seat_);
            ext_idle_notification_v1_add_listener(notification_, &kExt, this);
        } else {
            kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kde_, seat_, ms);
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &kKde, this);
        }
        // Requests wait in a client-side buffer; unsent, they would bring no events to wake the
        // notifier.
        wl_display_flush(display_);
        notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Dispatch(); });
        return true;
    }

private:
    void Dispatch()
    {
        // Reads the socket and runs the callbacks. It blocks when nothing is there to read, so it
        // is called only when the notifier reports data.
        if (wl_display_dispatch(display_) < 0) {
            // A closed socket stays readable, so an enabled notifier would fire over and over.
            notifier_->setEnabled(false);
            emit failed("the Wayland compositor went away");
            return;
        }
        wl_display_flush(display_);
    }

    static void Global(void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<WaylandWatcher*>(data);
        // The first seat announced is kept; a further one matches no branch.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
            self->ext_ =
                static_cast<ext_idle_notifier_v1*>(wl_registry_bind(r, name, &ext_idle_notifier_v1_interface, 1));
        else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
            self->kde_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(r, name, &org_kde_kwin_idle_interface, 1));
        (void)version;
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
    static void Idled(void* data, ext_idle_notification_v1*) { emit static_cast<WaylandWatcher*>(data)->idled(); }
    static void Resumed(void* data, ext_idle_notification_v1*) { emit static_cast<WaylandWatcher*>(data)->resumed(); }
    static void KdeIdle(void* data, org_kde_kwin_idle_timeout*) { emit static_cast<WaylandWatcher*>(data)->idled(); }
    static void KdeResumed(void* data, org_kde_kwin_idle_timeout*)
    {
        emit static_cast<WaylandWatcher*>(data)->resumed();
    }
    // libwayland keeps the pointer to a listener table, not a copy, so the tables must outlive the
    // connection.
    static constexpr wl_registry_listener kRegistry{Global, GlobalRemove};
    static constexpr ext_idle_notification_v1_listener kExt{Idled, Resumed};
    static constexpr org_kde_kwin_idle_timeout_listener kKde{KdeIdle, KdeResumed};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    ext_idle_notifier_v1* ext_ = nullptr;
    org_kde_kwin_idle* kde_ = nullptr;
    ext_idle_notification_v1* notification_ = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
};
}  // namespace

std::unique_ptr<IdleWatcher> WaylandIdleWatcher(int64_t timeoutMs, std::string& why)
{
    auto w = std::make_unique<WaylandWatcher>();
    if (!w->Start(timeoutMs, why)) return nullptr;
    return w;
}

}  // namespace starsail
