// "导出视频…": the show as an MP4 with its music, for phones, TVs and the web. The project is made
// into a saver in a private folder, the player renders it (`starsail --video … --progress`) while a
// dialog shows how far it is, and "取消" stops it with nothing left behind.
#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSize>
#include <QString>

namespace starsail::maker {

// The sizes offered: 720p, 1080p, 4K and the screen's own (even), as the list shows them.
struct VideoSize {
    QString label;
    QSize size;
};
std::vector<VideoSize> VideoSizes(QSize screen);

class VideoDialog : public QDialog {
    Q_OBJECT
public:
    VideoDialog(const QString& saver, const QString& video, QSize size, QWidget* parent = nullptr);
    ~VideoDialog() override;
    // Runs the player and the dialog until it ends; Accepted when the video was written.
    int Run();
    bool Cancelled() const { return cancelled_; }
    // The player's own words when it failed.
    QString Error() const { return error_; }

protected:
    void reject() override;

private:
    void ReadProgress();
    void Finished(int code, QProcess::ExitStatus status);
    QProcess process_;
    QProgressBar* bar_;
    QLabel* shown_;
    QLabel* left_;
    QPushButton* cancel_;
    QElapsedTimer clock_;
    QString error_;
    bool cancelled_ = false;
};

}  // namespace starsail::maker
