/*
 * Exports a video by running the player as a child process while a modal dialog shows how far it
 * is. Run starts the process and the dialog's loop; the player's output reaches ReadProgress, and
 * its exit reaches Finished, which accepts or rejects the dialog. Cancelling only asks the process
 * to end, so the dialog stays open until Finished comes.
 */
#include "ExportVideo.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include "PreviewPane.h"

namespace starsail::maker {

std::vector<VideoSize> VideoSizes(QSize screen)
{
    std::vector<VideoSize> sizes = {{"720p（1280 × 720）", QSize(1280, 720)},
                                    {"1080p（1920 × 1080）", QSize(1920, 1080)},
                                    {"4K（3840 × 2160）", QSize(3840, 2160)}};
    // H.264 in 4:2:0 wants even sides.
    const QSize even(screen.width() & ~1, screen.height() & ~1);
    // A screen of 1367 × 769 is offered as 1366 × 768; an empty or invalid size adds no entry.
    if (even.width() >= 2 && even.height() >= 2)
        sizes.push_back({QString("屏幕大小（%1 × %2）").arg(even.width()).arg(even.height()), even});
    return sizes;
}

VideoDialog::VideoDialog(const QString& saver, const QString& video, QSize size, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("正在导出视频");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("正在写入 " + QFileInfo(video).fileName(), this));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    layout->addWidget(bar_);
    shown_ = new QLabel("正在准备", this);
    left_ = new QLabel(this);
    layout->addWidget(shown_);
    layout->addWidget(left_);
    cancel_ = new QPushButton("取消", this);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, &VideoDialog::reject);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &VideoDialog::ReadProgress);
    connect(&process_, &QProcess::finished, this, &VideoDialog::Finished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // finished is never emitted for a process that did not start, so this is the one error
        // that must close the dialog here.
        if (e != QProcess::FailedToStart) return;
        error_ = "找不到播放器 starsail";
        QDialog::reject();
    });
    process_.setProgram(PlayerProgram());
    process_.setArguments({"--video", video, "--screen", QString("%1x%2").arg(size.width()).arg(size.height()),
                           "--progress", "--", saver});
    resize(380, sizeHint().height());
}

VideoDialog::~VideoDialog()
{
    if (process_.state() != QProcess::NotRunning) {
        // The player gets 10 seconds to end by itself before it is killed. The last wait makes
        // sure no process is running when process_ is destroyed.
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
}

int VideoDialog::Run()
{
    clock_.start();
    process_.start();
    return exec();
}

void VideoDialog::reject()
{
    // Escape and the window's close button come here as well as the cancel button.
    if (process_.state() == QProcess::NotRunning) return QDialog::reject();
    // TERM: the player removes what it has written and ends.
    cancelled_ = true;
    cancel_->setEnabled(false);
    left_->setText("正在取消…");
    process_.terminate();
}

void VideoDialog::ReadProgress()
{
    // Takes whole lines only; a partial one waits for the rest.
    while (process_.canReadLine()) {
        const QStringList words = QString::fromUtf8(process_.readLine()).simplified().split(' ');
        if (words.size() < 3 || words[0] != "progress") continue;
        const double seconds = words[1].toDouble(), fraction = words[2].toDouble();
        // "progress 12.5 0.25" sets the bar to 250 of 1000 and shows 12.5 seconds rendered.
        bar_->setValue(int(fraction * 1000));
        shown_->setText(QString("已渲染 %1 秒").arg(seconds, 0, 'f', 1));
        const double elapsed = clock_.elapsed() / 1000.0;
        // 30 s spent at a fraction of 0.25 means 120 s in all, so 90 s are left. Very small
        // fractions would make the estimate jump, and after a cancel the label keeps its text.
        if (!cancelled_ && fraction > 0.02 && fraction < 1)
            left_->setText(QString("剩余时间：约 %1 秒").arg(int(elapsed / fraction - elapsed + 0.5)));
    }
}

void VideoDialog::Finished(int code, QProcess::ExitStatus status)
{
    ReadProgress();
    // A cancel counts as one even if the player still ended with code 0.
    if (status == QProcess::NormalExit && code == 0 && !cancelled_) return accept();
    if (!cancelled_) {
        // The player's last line says why.
        const QStringList lines = QString::fromUtf8(process_.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        error_ = lines.isEmpty() ? QString("播放器意外结束") : lines.last();
        // 10 is the length of "starsail: ".
        if (error_.startsWith("starsail: ")) error_ = error_.mid(10);
    }
    QDialog::reject();
}

}  // namespace starsail::maker
