// Making the saver file: on a worker thread, photos that must be converted are converted as
// starsail-pack converts them, music is checked, and the writer writes, while a dialog shows the
// files and bytes done and the time left; Cancel stops it and nothing is left behind.
#pragma once
#include <atomic>
#include <chrono>
#include <string>

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "Project.h"
#include "package/Writer.h"

namespace starsail::maker {

// The writer on a thread of its own. Progress is read by polling, so a fast writer never floods the
// window with events.
class MakeJob : public QThread {
    Q_OBJECT
public:
    MakeJob(MakerProject project, std::string path, QObject* parent = nullptr);
    void Cancel() { cancel_ = true; }
    PackProgress Progress() const;
    bool Succeeded() const { return ok_; }
    bool Cancelled() const { return cancelled_; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

protected:
    void run() override;

private:
    MakerProject project_;
    std::string path_;
    std::atomic<int> stage_{0};
    std::atomic<bool> cancel_{false};
    std::atomic<int> filesDone_{0}, files_{0};
    std::atomic<int64_t> bytesDone_{0}, bytes_{0};
    bool ok_ = false, cancelled_ = false;
    std::string error_;
};

// "12.3 MB" and "约 5 秒" as the dialog shows them.
QString SizeText(int64_t bytes);
QString TimeLeftText(int64_t bytesDone, int64_t bytes, qint64 elapsedMs);

class MakeDialog : public QDialog {
    Q_OBJECT
public:
    MakeDialog(MakerProject project, const std::string& path, QWidget* parent = nullptr);
    ~MakeDialog() override;
    // Starts the job and runs the dialog until it ends; Accepted when the saver was made.
    int Run();
    const MakeJob& Job() const { return *job_; }
    void ClickCancel();
    // Closing the window while the writer runs cancels it; the dialog stays until it has cleaned up.
    void reject() override;

private:
    void Update();
    void Finished();

    MakeJob* job_;
    QElapsedTimer clock_;
    QTimer poll_;
    QLabel* stage_;
    QLabel* files_;
    QLabel* bytes_;
    QLabel* left_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace starsail::maker
