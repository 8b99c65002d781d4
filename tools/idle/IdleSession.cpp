/*
 * Starts the player as a child process when the session goes idle and follows it to its end. The
 * watcher's signals set idle_ and armed_, and TryStart decides from them whether a show may begin;
 * it clears armed_, so an idle period gets one attempt at most. While something inhibits the show,
 * recheck_ brings TryStart back later. A positive child_ means a show is running: StartShow sets
 * it, and Reap or EndShow clears it once the process has been waited for.
 */
#include "IdleSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QSocketNotifier>

#include "install/CurrentSaver.h"
#include "platform/Translations.h"

extern char** environ;

namespace starsail {

void ReportNote(const std::string& line) { std::fprintf(stderr, "starsail-idle: %s\n", line.c_str()); }

void ReportProblem(const std::string& line)
{
    ReportNote(line);
    // Under systemd standard error is the journal already.
    if (!std::getenv("JOURNAL_STREAM")) {
        openlog("starsail-idle", LOG_PID, LOG_USER);
        syslog(LOG_ERR, "%s", line.c_str());
        closelog();
    }
}

std::string FindPlayer(const std::string& selfPath)
{
    const size_t slash = selfPath.rfind('/');
    if (slash != std::string::npos) {
        const std::string beside = selfPath.substr(0, slash + 1) + "starsail";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" start goes 0, 3, 6 and the loop ends, as 6 is past the length of 5.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // An empty entry, which a shell takes as the current directory, is passed over.
        if (!dir.empty()) {
            const std::string candidate = dir + "/starsail";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

IdleSession::IdleSession(IdleSetup setup, std::unique_ptr<IdleWatcher> watcher, const QDBusConnection& bus,
                         std::unique_ptr<ScreenSaverService> service)
    : setup_(std::move(setup)), watcher_(std::move(watcher)), bus_(bus), service_(std::move(service))
{
    connect(watcher_.get(), &IdleWatcher::idled, this, &IdleSession::OnIdled);
    connect(watcher_.get(), &IdleWatcher::resumed, this, &IdleSession::OnResumed);
    connect(watcher_.get(), &IdleWatcher::failed, this, [this](const QString& why) {
        ReportProblem(why.toStdString());
        // The show ends first, so whoever handles finished finds no child left.
        EndShow();
        emit finished(1);
    });
    recheck_.setSingleShot(true);
    connect(&recheck_, &QTimer::timeout, this, [this] {
        if (idle_) TryStart();
    });
    // The idle time counts again from the moment the last inhibitor let go.
    if (service_)
        connect(service_.get(), &ScreenSaverService::released, this, [this] {
            // Starting a running timer sets it back, so this wait replaces the one TryStart began.
            // Once armed_ is false this idle period has had its attempt.
            if (idle_ && armed_) recheck_.start(int(setup_.timeoutMs));
        });
    reapPoll_.setInterval(200);
    connect(&reapPoll_, &QTimer::timeout, this, &IdleSession::Reap);
}

IdleSession::~IdleSession() { EndShow(); }

void IdleSession::OnIdled()
{
    idle_ = true;
    TryStart();
}

// Opens the way for the next idle period. A show still running is not stopped here.
void IdleSession::OnResumed()
{
    idle_ = false;
    armed_ = true;
    heldNoted_ = false;
    recheck_.stop();
}

bool IdleSession::Inhibited() const { return (service_ && service_->Inhibited()) || GnomeSessionInhibitsIdle(bus_); }

void IdleSession::TryStart()
{
    // A show can outlast the idle period that started it, so a new one may begin with the child
    // still there.
    if (child_ > 0 || !armed_ || !idle_) return;
    if (Inhibited()) {
        if (!heldNoted_)
            ReportNote(
                TrFill("starsail-idle",
                       QT_TRANSLATE_NOOP("starsail-idle", "idle, but an application inhibits the screen saver")));
        heldNoted_ = true;
        recheck_.start(int(setup_.timeoutMs));
        return;
    }
    // Cleared before the saver is looked up, so a missing saver or a failed start is reported once
    // and not tried again until the user has been back.
    armed_ = false;
    std::string saver = setup_.saver;
    if (saver.empty()) {
        const auto current = CurrentSaver();
        if (!current) {
            ReportProblem(
                TrFill("starsail-idle",
                       QT_TRANSLATE_NOOP("starsail-idle", "no current saver (%1): install a saver or name one"),
                       CurrentSaverRecordPath()));
            return;
        }
        saver = *current;
    }
    StartShow(saver);
}

void IdleSession::StartShow(const std::string& saver)
{
    // args points into these strings, so argv must stay unchanged until posix_spawn returns.
    std::vector<std::string> argv{setup_.player, saver, "/s"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, which is why rc and not errno goes to strerror.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ReportProblem(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "cannot start %1: %2"), setup_.player,
                             std::string(std::strerror(rc))));
        return;
    }
    child_ = pid;
    childSaver_ = saver;
    if (service_) service_->active = true;
    ReportNote(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "the show of %1 started"), saver));
    // The pidfd becomes readable when the child ends. A child that is already gone keeps its pid
    // until waitpid, so the number is still right here. Where the call fails, reapPoll_ asks every
    // 200 ms instead.
    pidfd_ = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd_ >= 0) {
        childGone_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(childGone_, &QSocketNotifier::activated, this, &IdleSession::Reap);
    } else {
        reapPoll_.start();
    }
}

void IdleSession::Reap()
{
    if (child_ <= 0) return;
    int status = 0;
    const pid_t r = ::waitpid(child_, &status, WNOHANG);
    // 0 means the child still runs. An error other than EINTR goes on and clears the state, since
    // there is nothing left to wait for.
    if (r == 0 || (r < 0 && errno == EINTR)) return;
    child_ = 0;
    reapPoll_.stop();
    if (childGone_) {
        childGone_->setEnabled(false);
        // Reap may be running from this notifier's own signal, so it is deleted later; it is
        // switched off before its descriptor is closed.
        childGone_->deleteLater();
        childGone_ = nullptr;
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    if (service_) service_->active = false;
    // An end by SIGTERM is an ordinary stop and gets only the note below.
    if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        ReportProblem(TrFill("starsail-idle",
                             QT_TRANSLATE_NOOP("starsail-idle", "the show of %1 did not play (status %2)"), childSaver_,
                             std::to_string(WEXITSTATUS(status))));
    else if (r > 0 && WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM)
        ReportProblem(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "the show of %1 ended by signal %2"),
                             childSaver_, std::to_string(WTERMSIG(status))));
    else ReportNote(TrFill("starsail-idle", QT_TRANSLATE_NOOP("starsail-idle", "the show ended")));
}

void IdleSession::EndShow()
{
    if (child_ <= 0) return;
    // The notifier has to go before the pidfd it watches is closed.
    delete childGone_;
    childGone_ = nullptr;
    reapPoll_.stop();
    ::kill(child_, SIGTERM);
    // The player ends at once on TERM; one that hangs is not waited for long.
    for (int i = 0; i < 50 && child_ > 0; ++i) {
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == child_) child_ = 0;
        else ::usleep(20000);
    }
    // SIGKILL cannot be caught, so the wait without WNOHANG comes to an end and leaves no zombie.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        child_ = 0;
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
}

}  // namespace starsail
