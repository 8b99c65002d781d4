// starsail-idle's work: once the session has been idle for the timeout, the show starts
// (`starsail SAVER /s`); it waits for that show to end, then for the next idle period.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include "IdleWatchers.h"
#include "Inhibitors.h"

class QSocketNotifier;

namespace starsail {

// One line on standard error, and in the journal when standard error does not go there already.
void ReportProblem(const std::string& line);
void ReportNote(const std::string& line);  // standard error only

struct IdleSetup {
    int64_t timeoutMs = 0;
    std::string saver;   // empty: the current saver at each start
    std::string player;  // the starsail program
};

class IdleSession : public QObject {
    Q_OBJECT
public:
    IdleSession(IdleSetup setup, std::unique_ptr<IdleWatcher> watcher, const QDBusConnection& bus,
                std::unique_ptr<ScreenSaverService> service);
    ~IdleSession() override;
    // Ends the show it started, at once, and waits for it.
    void EndShow();
    bool ShowRunning() const { return child_ > 0; }

signals:
    void finished(int status);  // the idle service went away

private:
    void OnIdled();
    void OnResumed();
    void TryStart();
    bool Inhibited() const;
    void StartShow(const std::string& saver);
    void Reap();

    IdleSetup setup_;
    std::unique_ptr<IdleWatcher> watcher_;
    QDBusConnection bus_;
    std::unique_ptr<ScreenSaverService> service_;
    QTimer recheck_;  // an inhibited idle period is looked at again after another timeout
    bool idle_ = false;
    bool armed_ = true;       // no show yet in this idle period
    bool heldNoted_ = false;  // the inhibitor was named in this idle period
    pid_t child_ = 0;
    int pidfd_ = -1;
    QSocketNotifier* childGone_ = nullptr;
    QTimer reapPoll_;  // where there is no pidfd
    std::string childSaver_;
};

// The player: `starsail` beside this program, else on PATH; empty when there is none.
std::string FindPlayer(const std::string& selfPath);

}  // namespace starsail
