/*
 * Builds a saver file on a worker thread while a modal dialog polls it for progress. MakeJob::run
 * turns the project into a pack, imports the pictures and music that are still loose files, and
 * writes the result; what it reports is stored in members that Progress reads back. The dialog
 * asks for that on a timer and closes when the thread finishes. Cancel only sets a flag, which the
 * job sees at its next report.
 */
#include "MakeSaver.h"

#include <cmath>

#include <QFileInfo>
#include <QVBoxLayout>

#include "package/PictureImport.h"
#include "platform/Files.h"
#include "platform/MediaPlayer.h"
#include "platform/RunError.h"

namespace starsail::maker {

namespace {
CollectedPicture Collected(const std::string& path)
{
    CollectedPicture c;
    c.path = path;
    std::string head;
    try {
        head = ReadFileRange(path, 0, 32);
        c.size = FileLength(path);
    } catch (const RunError&) {
        // PictureImport names the file that cannot be read.
    }
    // When the first read throws, head is still empty and c.size untouched; the file stays in the
    // list so that the import can report it.
    c.type = DetectPictureType(head);
    return c;
}
}  // namespace

MakeJob::MakeJob(MakerProject project, std::string path, QObject* parent)
    : QThread(parent), project_(std::move(project)), path_(std::move(path))
{}

PackProgress MakeJob::Progress() const
{
    // Called from the dialog's thread while run() stores new values. The fields are copied one by
    // one, so one snapshot may mix two reports.
    PackProgress p;
    p.stage = stage_ ? PackProgress::Stage::Writing : PackProgress::Stage::Preparing;
    p.filesDone = filesDone_;
    p.filesTotal = files_;
    p.bytesDone = bytesDone_;
    p.bytesTotal = bytes_;
    return p;
}

void MakeJob::run()
{
    auto report = [this](const PackProgress& p) {
        stage_ = p.stage == PackProgress::Stage::Writing;
        filesDone_ = int(p.filesDone);
        files_ = int(p.filesTotal);
        bytesDone_ = p.bytesDone;
        bytes_ = p.bytesTotal;
        // false asks the import or the writer to stop, which comes back to run() as PackCancelled.
        return !cancel_.load();
    };
    // An exception that left run() would end the whole program, so failures are turned into
    // members the dialog can read after the thread has finished.
    try {
        PackSpec pack = ToPackSpec(project_);
        // Photos on disk go in as starsail-pack takes them: turned upright, other formats as JPEG.
        ImportOptions options;
        options.linked = pack.linked;
        PictureImport import(options);
        std::vector<CollectedPicture> found;
        std::vector<size_t> where;
        for (size_t i = 0; i < project_.pictures.size(); ++i) {
            const SourceFile& f = project_.pictures[i].file;
            // Pictures already in a saver are not imported again; their entries stay as ToPackSpec
            // made them.
            if (f.InSaver()) continue;
            // found and where grow together: where[k] is the picture that found[k] belongs to, and
            // SIZE_MAX stands for the background. With pictures 0 and 2 on disk, picture 1 in a
            // saver and a background on disk, where is {0, 2, SIZE_MAX}.
            found.push_back(Collected(f.path));
            where.push_back(i);
        }
        if (project_.background && pack.background && !project_.background->InSaver()) {
            found.push_back(Collected(project_.background->path));
            where.push_back(SIZE_MAX);
        }
        // The results must come back in the order of found, since the loop below pairs them with
        // where by index.
        const std::vector<PackFile> prepared = import.Prepare(found, report);
        for (size_t k = 0; k < prepared.size(); ++k)
            (where[k] == SIZE_MAX ? *pack.background : pack.pictures[where[k]].file) = prepared[k];
        for (size_t k = 0; k < project_.music.size(); ++k)
            if (!project_.music[k].InSaver()) pack.music[k] = CheckMusicFile(project_.music[k].path, pack.linked);
        KeepStoredRecords(project_, pack);
        WriteSaverFile(pack, path_, report);
        // Reached only when nothing above threw.
        ok_ = true;
    } catch (const PackCancelled&) {
        // Caught ahead of the general handler, so a cancel leaves no error text.
        cancelled_ = true;
    } catch (const std::exception& e) {
        error_ = e.what();
    }
    // The music check used the sound library on this thread, which it did not start: its
    // per-thread state is freed here, before the thread ends.
    ReleaseAudioThreadState();
}

QString SizeText(int64_t bytes)
{
    // 1536 bytes show as 1.5 KB, and 1048576 bytes as 1.0 MB.
    if (bytes < 1024 * 1024) return QString("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QString("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString TimeLeftText(int64_t bytesDone, int64_t bytes, qint64 elapsedMs)
{
    // Too early for a useful estimate; this also keeps the division below from dividing by zero.
    if (bytesDone <= 0 || bytes <= 0 || elapsedMs < 300) return "正在估计…";
    // Assumes the speed so far goes on: 25 of 100 bytes in 2000 ms leaves 2 × 75 / 25 = 6 seconds.
    const double left = double(elapsedMs) / 1000.0 * double(bytes - bytesDone) / double(bytesDone);
    if (left < 1) return "不到 1 秒";
    if (left < 60) return QString("约 %1 秒").arg(int(std::ceil(left)));
    // Whole seconds, cut off: 125.9 gives 2 minutes and 5 seconds.
    return QString("约 %1 分 %2 秒").arg(int(left) / 60).arg(int(left) % 60);
}

MakeDialog::MakeDialog(MakerProject project, const std::string& path, QWidget* parent)
    : QDialog(parent), job_(new MakeJob(std::move(project), path, this))
{
    setWindowTitle("正在制作屏幕保护");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("正在写入 " + QFileInfo(QString::fromStdString(path)).fileName(), this));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    layout->addWidget(bar_);
    stage_ = new QLabel(this);
    files_ = new QLabel(this);
    bytes_ = new QLabel(this);
    layout->addWidget(stage_);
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
    // A QThread must not be destroyed while it runs, and job_ is deleted as a child of this
    // dialog, so the destructor waits until the job has seen the cancel.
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
    // Closing the window during the work becomes a cancel; the dialog itself closes in Finished,
    // once the thread has ended.
    if (job_->isRunning()) {
        ClickCancel();
        return;
    }
    QDialog::reject();
}

void MakeDialog::Update()
{
    const PackProgress p = job_->Progress();
    stage_->setText(p.stage == PackProgress::Stage::Writing ? "正在写入屏保文件" : "正在准备图片");
    files_->setText(QString("文件：%1 / %2").arg(p.filesDone).arg(p.filesTotal));
    bytes_->setText(QString("数据：%1 / %2").arg(SizeText(p.bytesDone), SizeText(p.bytesTotal)));
    // A disabled button means a cancel was asked for, and its message must not be overwritten by
    // the next poll.
    if (cancel_->isEnabled()) left_->setText("剩余时间：" + TimeLeftText(p.bytesDone, p.bytesTotal, clock_.elapsed()));
    // Thousandths, to match the bar's range: 250 of 1000 bytes gives 250. A total of 0 shows an
    // empty bar.
    bar_->setValue(p.bytesTotal > 0 ? int(p.bytesDone * 1000 / p.bytesTotal) : 0);
}

void MakeDialog::Finished()
{
    poll_.stop();
    // The last poll may be 100 ms old, so the final numbers are fetched once more.
    Update();
    if (job_->Succeeded()) accept();
    else QDialog::reject();
}

}  // namespace starsail::maker
