/*
 * Plays a project by packing it into a temporary linked saver and running the player on it as a
 * child process. ShowChanged and PlayOnly put the wanted show in pending_ and start a timer; Start
 * moves it to current_ and has a worker call WritePreviewSaver, whose path the finished handler
 * gives to Launch. PreviewFiles turns a picture or music file into one the player opens by name
 * and remembers the result. The worker and PlayFullScreen share that memory without a lock, so
 * they must not use it at the same time.
 */
#include "PreviewPane.h"

#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "Thumbnails.h"
#include "package/PictureKind.h"
#include "platform/Convert.h"
#include "platform/Files.h"

namespace starsail::maker {

namespace {

std::string Lower(std::string s)
{
    // tolower is undefined for negative values, which bytes above 127 would be where char is
    // signed.
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

bool PlayerTakesName(const std::string& path, bool music)
{
    // Judged by the last three characters, not by the extension: photo.jpeg is looked up as "peg".
    // A picture needs a known kind, while music must not have a kind that is read in place.
    const PictureKind kind = PictureKindOfTag(path.size() >= 3 ? path.substr(path.size() - 3) : path);
    return music ? !ReadInPlace(kind) : kind != PictureKind::Other;
}

}  // namespace

QString PlayerProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + "/starsail";
    if (QFileInfo(beside).isExecutable()) return beside;
    const QString found = QStandardPaths::findExecutable("starsail");
    return found.isEmpty() ? "starsail" : found;
}

PreviewFiles::PreviewFiles(const std::string& dir) : dir_(dir)
{
    ImportOptions options;
    options.workDir = dir;
    options.threads = 2;
    import_ = std::make_unique<PictureImport>(options);
}

PreviewFiles::~PreviewFiles() = default;

std::string PreviewFiles::Playable(const SourceFile& f, bool music)
{
    // Entries of one saver share its path, so offset and size are needed to tell them apart. dir_
    // must end in a slash, as names are appended to it directly.
    const std::string key = f.path + "|" + std::to_string(f.offset) + "|" + std::to_string(f.size);
    auto known = done_.find(key);
    if (known != done_.end()) return known->second;
    std::string path;
    if (f.InSaver()) {
        path = dir_ + "entry-" + std::to_string(done_.size()) + "." + Lower(f.tag);
        const std::string bytes = ReadSourceBytes(f);
        if (bytes.empty()) throw PackError("无法读取“" + f.DisplayName() + "”");
        WriteWholeFile(path, bytes);
    } else if (music) {
        path = AbsolutePath(f.path);
    } else {
        // As the saver will hold it: upright, other formats as JPEG.
        CollectedPicture c;
        c.path = f.path;
        path = AbsolutePath(import_->PrepareOne(c, done_.size()).path);
    }
    if (!PlayerTakesName(path, music)) {
        std::string type = music ? "mus" : "jpg";
        if (!music) {
            // The first bytes of the file decide the link's extension, since its name has just
            // been turned down.
            const PictureType t = DetectPictureType(ReadFileRange(path, 0, 32));
            type = t == PictureType::Bmp ? "bmp" : t == PictureType::Gif ? "gif" : "jpg";
        }
        const std::string link = dir_ + "file-" + std::to_string(++links_) + "." + type;
        std::error_code ec;
        // A leftover link of that name would make create_symlink fail. The result of the removal
        // does not matter, because the next call sets ec anew.
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(path, link, ec);
        if (ec) throw PackError("无法准备预览：" + ec.message());
        path = link;
    }
    done_[key] = path;
    return path;
}

std::string WritePreviewSaver(const MakerProject& project, PreviewFiles& files, const std::string& name)
{
    MakerProject shown;
    shown.show = project.show;
    // A linked saver stores paths instead of the files themselves, so making one stays quick.
    // ToPackSpec refuses pictures and music inside another saver in this mode, which is why
    // Playable first brings each onto the disk.
    shown.show.linked = true;
    shown.show.stub.clear();
    for (const MakerPicture& p : project.pictures) {
        MakerPicture q = p;
        q.file = FileOnDisk(files.Playable(p.file, false));
        shown.pictures.push_back(std::move(q));
    }
    for (const SourceFile& m : project.music) shown.music.push_back(FileOnDisk(files.Playable(m, true)));
    if (project.background) shown.background = FileOnDisk(files.Playable(*project.background, false));
    const std::string path = files.Dir() + name;
    WriteSaverFile(ToPackSpec(shown), path);
    return path;
}

MakerProject OnlyThis(const MakerProject& project, ShowPart part, int code)
{
    MakerProject only = project;
    PackSpec& s = only.show;
    s.intervalSeconds = "1";
    if (part == ShowPart::Style) {
        s.styles.fill(false);
        // A code outside the array switches nothing on and leaves the styles all off.
        if (code >= 0 && code < int(s.styles.size())) s.styles[size_t(code)] = true;
        s.effects.fill(false);  // no caption comes between the transitions
        return only;
    }
    s.effects.fill(false);
    if (code >= 0 && code < int(s.effects.size())) s.effects[size_t(code)] = true;
    s.captionEvery = "1";
    if (s.captionLines.empty() || s.captionLines.front().empty()) s.captionLines = {"星帆图片屏幕保护"};
    // A show needs a transition between its captions.
    if (std::none_of(s.styles.begin(), s.styles.end(), [](bool on) { return on; })) s.styles[0] = true;
    return only;
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    holder_ = new QWidget(this);
    holder_->installEventFilter(this);
    screen_ = new QWidget(holder_);
    // The player draws by window id, so this widget needs a native window of its own; the next
    // attribute keeps Qt from making its parents native as well.
    screen_->setAttribute(Qt::WA_NativeWindow);
    screen_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    screen_->setAutoFillBackground(true);
    QPalette pal = screen_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    screen_->setPalette(pal);
    holder_->setMinimumSize(240, 180);
    layout->addWidget(holder_, 1);
    auto* row = new QHBoxLayout;
    status_ = new QLabel("添加图片后，这里播放屏保的预览", this);
    fullScreen_ = new QPushButton("全屏预览", this);
    fullScreen_->setToolTip("按任意键或移动鼠标结束");
    whole_ = new QPushButton("完整预览", this);
    whole_->setToolTip("回到整个屏保的预览");
    whole_->hide();
    row->addWidget(status_, 1);
    row->addWidget(whole_);
    row->addWidget(fullScreen_);
    layout->addLayout(row);

    player_ = new QProcess(this);
    player_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fullPlayer_ = new QProcess(this);
    fullPlayer_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Each start() begins the 500 ms anew, so a run of quick changes leads to one restart after
    // the last of them.
    restart_.setSingleShot(true);
    restart_.setInterval(500);
    connect(&restart_, &QTimer::timeout, this, &PreviewPane::Start);
    connect(fullScreen_, &QPushButton::clicked, this, &PreviewPane::PlayFullScreen);
    connect(whole_, &QPushButton::clicked, this, [this] {
        // The argument is the very object ShowChanged resets. It works because ShowChanged copies
        // the project into pending_ before it drops show_.
        if (show_) ShowChanged(*show_);
    });
    connect(&preparing_, &QFutureWatcher<QString>::finished, this, [this] {
        const QString result = preparing_.result();
        // The worker may not touch widgets, so it returns its error as text marked by a leading
        // "!".
        if (result.startsWith("!")) {
            status_->setText(result.mid(1));
            return;
        }
        // Launch calls Stop, which also stops restart_. The timer for a waiting change must
        // therefore be started after it, or that change would not be played.
        Launch(result);
        if (pending_) restart_.start();  // changed again while preparing
    });
    connect(player_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit || code != 0) status_->setText("预览已停止");
    });

    dir_ = PrivateTempDirectory() + "maker-" + std::to_string(::getpid()) + "/";
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    files_ = std::make_unique<PreviewFiles>(dir_);
}

PreviewPane::~PreviewPane()
{
    Stop();
    if (fullPlayer_->state() != QProcess::NotRunning) {
        fullPlayer_->terminate();
        if (!fullPlayer_->waitForFinished(2000)) fullPlayer_->kill();
        fullPlayer_->waitForFinished(1000);
    }
    // The worker holds a plain pointer to files_, so it has to end before files_ goes, and the
    // directory is removed last, when neither player nor worker uses it.
    preparing_.waitForFinished();
    files_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void PreviewPane::ShowChanged(const MakerProject& project)
{
    pending_ = std::make_unique<MakerProject>(project);
    pending_->opened.reset();  // the preview needs none of the stored records
    only_.clear();
    show_.reset();
    whole_->hide();
    restart_.start();
}

void PreviewPane::PlayOnly(const MakerProject& project, ShowPart part, int code, const QString& name)
{
    ShowChanged(OnlyThis(project, part, code));
    // Set after ShowChanged, which clears show_ and only_ and hides the button.
    show_ = std::make_unique<MakerProject>(project);
    show_->opened.reset();
    only_ = name;
    whole_->show();
    if (project.pictures.empty()) status_->setText("请先添加图片");
}

QString PreviewPane::StatusText() const { return status_->text(); }

void PreviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A copy, since current_ is still what PlayFullScreen plays until Start replaces it. A change
    // already waiting is left as it is.
    if (current_ && !pending_) pending_ = std::make_unique<MakerProject>(*current_);
    if (pending_) restart_.start();
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == holder_ && event->type() == QEvent::Resize) PlaceScreen();
    return QWidget::eventFilter(watched, event);
}

// The screen is in no layout and is placed by hand, at the top and centred across. A 1920 × 1080
// display in an 800 × 300 holder gives 533 × 300 at x = 133.
void PreviewPane::PlaceScreen()
{
    QSize screen(4, 3);
    if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
    const QSize fitted = screen.scaled(holder_->size(), Qt::KeepAspectRatio);
    screen_->setGeometry(QRect(QPoint((holder_->width() - fitted.width()) / 2, 0), fitted));
}

// Asks the player to end and kills it after two seconds. It blocks the caller meanwhile, and
// pending_ is kept.
void PreviewPane::Stop()
{
    restart_.stop();
    if (player_->state() != QProcess::NotRunning) {
        player_->terminate();
        if (!player_->waitForFinished(2000)) player_->kill();
        player_->waitForFinished(1000);
    }
}

void PreviewPane::SetLive(bool live)
{
    live_ = live;
    if (!live_) Stop();
}

void PreviewPane::Start()
{
    // A return here loses nothing: pending_ stays, and the finished handler starts the timer again
    // after launching.
    if (!live_ || !pending_ || preparing_.isRunning()) return;
    if (pending_->pictures.empty()) {
        Stop();
        current_ = std::move(pending_);
        status_->setText("添加图片后，这里播放屏保的预览");
        screen_->update();
        return;
    }
    current_ = std::move(pending_);
    // The worker gets its own copy of the show, as current_ belongs to the window's thread.
    const MakerProject snapshot = *current_;
    PreviewFiles* files = files_.get();
    // Names alternate between preview-1.scr and preview-0.scr, so the new saver is not written
    // over the one still playing.
    const std::string name = "preview-" + std::to_string(++serial_ % 2) + ".scr";
    status_->setText("正在准备预览…");
    preparing_.setFuture(QtConcurrent::run([snapshot, files, name]() -> QString {
        try {
            return QString::fromStdString(WritePreviewSaver(snapshot, *files, name));
        } catch (const std::exception& e) {
            return "!无法预览：" + QString::fromStdString(e.what());
        }
    }));
}

void PreviewPane::Launch(const QString& saver)
{
    Stop();
    const QString id = QString::number(quint64(screen_->winId()));
    // Hack mode: the whole show (captions, frames, music) at the size of the pane.
    player_->start(PlayerProgram(), {"--window-id", id, saver});
    // Set last, because ending the old player in Stop can make the finished handler write its own
    // text.
    status_->setText(only_.isEmpty() ? QString("正在预览：%1 × %2").arg(screen_->width()).arg(screen_->height())
                                     : "只播放“" + only_ + "”");
}

void PreviewPane::PlayFullScreen()
{
    if (!current_ || current_->pictures.empty()) {
        status_->setText("请先添加图片");
        return;
    }
    if (fullPlayer_->state() != QProcess::NotRunning) return;
    try {
        // Waits for the worker because both use files_. The separate name full.scr leaves the
        // pane's saver alone.
        if (preparing_.isRunning()) preparing_.waitForFinished();
        const std::string saver = WritePreviewSaver(*current_, *files_, "full.scr");
        fullPlayer_->start(PlayerProgram(), {QString::fromStdString(saver), "/s"});
    } catch (const std::exception& e) {
        status_->setText("无法预览：" + QString::fromStdString(e.what()));
    }
}

}  // namespace starsail::maker
