#include "MakeSaver.h"

#include <cmath>

#include <QFileInfo>
#include <QVBoxLayout>

namespace starsail::maker {

MakeJob::MakeJob(PackSpec spec, std::string path, QObject* parent)
    : QThread(parent), spec_(std::move(spec)), path_(std::move(path))
{
}

PackProgress MakeJob::Progress() const
{
    PackProgress p;
    p.filesDone = filesDone_;
    p.files = files_;
    p.bytesDone = bytesDone_;
    p.bytes = bytes_;
    return p;
}

void MakeJob::run()
{
    try {
        WriteSaverFile(spec_, path_, [this](const PackProgress& p) {
            filesDone_ = p.filesDone;
            files_ = p.files;
            bytesDone_ = p.bytesDone;
            bytes_ = p.bytes;
            return !cancel_.load();
        });
        ok_ = true;
    } catch (const PackCancelled&) {
        cancelled_ = true;
    } catch (const std::exception& e) {
        error_ = e.what();
    }
}

QString SizeText(int64_t bytes)
{
    if (bytes < 1024 * 1024) return QString("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QString("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString TimeLeftText(int64_t bytesDone, int64_t bytes, qint64 elapsedMs)
{
    if (bytesDone <= 0 || bytes <= 0 || elapsedMs < 300) return "正在估计…";
    const double left = double(elapsedMs) / 1000.0 * double(bytes - bytesDone) / double(bytesDone);
    if (left < 1) return "不到 1 秒";
    if (left < 60) return QString("约 %1 秒").arg(int(std::ceil(left)));
    return QString("约 %1 分 %2 秒").arg(int(left) / 60).arg(int(left) % 60);
}

MakeDialog::MakeDialog(PackSpec spec, const std::string& path, QWidget* parent)
    : QDialog(parent), job_(new MakeJob(std::move(spec), path, this))
{
    setWindowTitle("正在制作屏幕保护");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("正在写入 " + QFileInfo(QString::fromStdString(path)).fileName(), this));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    layout->addWidget(bar_);
    files_ = new QLabel(this);
    bytes_ = new QLabel(this);
    left_ = new QLabel(this);
    layout->addWidget(files_);
    layout->addWidget(bytes_);
    layout->addWidget(left_);
    cancel_ = new QPushButton("取消", this);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, &MakeDialog::ClickCancel);
    connect(job_, &QThread::finished, this, &MakeDialog::Finished);
    connect(&poll_, &QTimer::timeout, this, &MakeDialog::Update);
    resize(380, sizeHint().height());
    Update();
}

MakeDialog::~MakeDialog()
{
    job_->Cancel();
    job_->wait();
}

int MakeDialog::Run()
{
    clock_.start();
    poll_.start(100);
    job_->start();
    return exec();
}

void MakeDialog::ClickCancel()
{
    job_->Cancel();
    cancel_->setEnabled(false);
    left_->setText("正在取消…");
}

void MakeDialog::reject()
{
    if (job_->isRunning()) {
        ClickCancel();
        return;
    }
    QDialog::reject();
}

void MakeDialog::Update()
{
    const PackProgress p = job_->Progress();
    files_->setText(QString("文件：%1 / %2").arg(p.filesDone).arg(p.files));
    bytes_->setText(QString("数据：%1 / %2").arg(SizeText(p.bytesDone), SizeText(p.bytes)));
    if (cancel_->isEnabled()) left_->setText("剩余时间：" + TimeLeftText(p.bytesDone, p.bytes, clock_.elapsed()));
    bar_->setValue(p.bytes > 0 ? int(p.bytesDone * 1000 / p.bytes) : 0);
}

void MakeDialog::Finished()
{
    poll_.stop();
    Update();
    if (job_->Succeeded()) accept();
    else QDialog::reject();
}

}  // namespace starsail::maker
