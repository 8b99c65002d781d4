/*
 * Derives idleness from the X server's own counter, read over one xcb connection. Start connects,
 * finds the root window and runs Check, which then sets the single-shot timer for its own next
 * run. Check compares each reading with the timeout and with the reading before, and emits a
 * signal when idle_ changes. A missing reply or a broken socket ends in Fail, which stops both the
 * timer and the notifier.
 */
#include <cstdlib>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <QSocketNotifier>
#include <QTimer>

#include "IdleWatchers.h"

namespace starsail {

namespace {
// The server counts the time since the last input; the watcher asks once when the timeout may be
// reached, and while the session is idle twice a second whether input came.
class X11Watcher : public IdleWatcher {
public:
    ~X11Watcher() override
    {
        // A connection in the error state has to be released too, so this also covers a Start that
        // failed.
        if (c_) xcb_disconnect(c_);
    }
    QString Name() const override { return "MIT-SCREEN-SAVER"; }

    bool Start(int64_t timeoutMs, std::string& why)
    {
        timeout_ = timeoutMs;
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        if (!c_ || xcb_connection_has_error(c_)) {
            why = "no X display";
            return false;
        }
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_screensaver_id);
        if (!ext || !ext->present) {
            why = "the X server has no MIT-SCREEN-SAVER";
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        // xcb_connect gave the number of the default screen, and the list can only be walked one
        // step at a time.
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        // Events are never asked for; the socket only tells when the server has gone.
        gone_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read, this);
        connect(gone_, &QSocketNotifier::activated, this, [this] {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
            // Polling for events is what makes xcb notice a closed socket, so the error is tested
            // after the loop.
            if (xcb_connection_has_error(c_)) Fail();
        });
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
        Check();
        return true;
    }

private:
    void Fail()
    {
        gone_->setEnabled(false);
        timer_.stop();
        emit failed("the X server went away");
    }

    void Check()
    {
        xcb_screensaver_query_info_reply_t* r =
            xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr);
        if (!r) {
            Fail();
            return;
        }
        const int64_t idleMs = r->ms_since_user_input;
        std::free(r);
        if (!idle_ && idleMs >= timeout_) {
            idle_ = true;
            emit idled();
        } else if (idle_ && idleMs < last_) {
            // Without input the counter only grows, so a smaller reading means input came in
            // between: 600500 at one check and 200 at the next.
            idle_ = false;
            emit resumed();
        }
        last_ = idleMs;
        // With a timeout of 600000 ms and 450000 ms idle, the next check comes in 150020 ms; the
        // extra 20 ms put it just past the moment the timeout can be reached.
        timer_.start(idle_ ? 500 : int(timeout_ - idleMs + 20));
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    QSocketNotifier* gone_ = nullptr;
    QTimer timer_;
    int64_t timeout_ = 0, last_ = 0;
    bool idle_ = false;
};
}  // namespace

std::unique_ptr<IdleWatcher> X11IdleWatcher(int64_t timeoutMs, std::string& why)
{
    auto w = std::make_unique<X11Watcher>();
    if (!w->Start(timeoutMs, why)) return nullptr;
    return w;
}

}  // namespace starsail
