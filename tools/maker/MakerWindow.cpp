/*
 * Builds the main window for assembling a saver and keeps its one project_ in step with the
 * controls, the picture model, the preview and the undo history. An edit writes into project_
 * first and then calls Changed, which records a snapshot and refreshes title and preview; undo and
 * redo come back through Restore. FillFromProject carries data the other way, with filling_ set so
 * that control signals are not taken for edits. Opening a project or saver goes through Replace,
 * which starts a fresh history. Making and exporting run in modal dialogs on a copy of the
 * project.
 */
#include "MakerWindow.h"

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUndoCommand>
#include <QUrl>
#include <QVBoxLayout>

#include "ExportVideo.h"
#include "MakeSaver.h"
#include "captions/Captions.h"
#include "config/FrmSet.h"
#include "install/Install.h"
#include "package/PictureImport.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/MediaPlayer.h"
#include "player/FrameMasks.h"
#include "show/SaverContext.h"
#include "startup/SaverMain.h"
#include "transitions/Catalogue.h"

namespace starsail::maker {

namespace {

// The loader, the grid's icon size and its cell size are all derived from this box, so changing it
// here keeps the three in agreement.
constexpr QSize kThumbBox(128, 96);
// In milliseconds; it times both the stop of a music sample and the status message beside it.
constexpr int kSampleMs = 10000;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A whole number from stored text, held inside the control's range (the text itself stays).
int Shown(const std::string& text, int low, int high, int fallback)
{
    auto v = ParseDecimal(text);
    // NaN and infinities must leave here: clamping NaN gives NaN, and converting that to int is
    // undefined.
    if (!v || !std::isfinite(*v)) return fallback;
    // The clamp is done in double, before the conversion, so a huge number cannot overflow int.
    // For the interval (1 to 99, fallback 5) "120" shows as 99, "0" as 1, and text that is no
    // number as 5.
    return int(std::clamp(NearestReal(*v), double(low), double(high)));
}

// Colours are stored as one decimal number with red in the lowest byte, then green, then blue:
// "255" is pure red, "65280" pure green, "16711680" pure blue. Text that is no finite number
// becomes 0, black, and numbers outside 0 to 16777215 are clamped to black or white.
QColor ColourOf(const std::string& text)
{
    auto v = ParseDecimal(text);
    const int64_t c = v && std::isfinite(*v) ? int64_t(std::clamp(NearestReal(*v), 0.0, 16777215.0)) : 0;
    return QColor(int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255));
}

// The inverse of ColourOf, with the same byte order: red 255, green 128, blue 0 gives 255 + 256 *
// 128 = "33023".
std::string ColourText(const QColor& c) { return std::to_string(c.red() + 256 * c.green() + 65536 * c.blue()); }

// A row of buttons at the top of a tab page; the row is returned for what follows the buttons.
QHBoxLayout* ButtonRow(QVBoxLayout* layout, QWidget* page, const QStringList& texts, std::vector<QPushButton*>& buttons)
{
    auto* row = new QHBoxLayout;
    for (const QString& t : texts) {
        // Buttons are appended in the order of the texts and callers pick them out by index, so
        // reordering the texts means reordering those indexes too.
        buttons.push_back(new QPushButton(t, page));
        row->addWidget(buttons.back());
    }
    // The stretch goes in before the row is returned, so what the caller adds afterwards, such as
    // the picture count, sits at the right edge.
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

// One step of the history: the project before and after it (states shared with the neighbouring
// steps), without the opened saver's stub and records: an edit changes neither, and they are large.
using State = std::shared_ptr<const MakerProject>;
// The step does not touch the window itself: it hands a state to restore_, which Changed binds to
// Restore. States are shared pointers to const projects, so a neighbour's "after" and this step's
// "before" can be the same object.
class ProjectStep : public QUndoCommand {
public:
    ProjectStep(const QString& what, State before, State after, const QObject* typing, int run,
                std::function<void(const State&)> restore)
        : QUndoCommand(what),
          before_(std::move(before)),
          after_(std::move(after)),
          typing_(typing),
          run_(run),
          restore_(std::move(restore))
    {}
    void undo() override { restore_(before_); }
    void redo() override
    {
        // QUndoStack::push calls redo at once. Restoring then would refill the controls in the
        // middle of the user's typing, so the first call does nothing but set the flag, and later
        // calls restore.
        if (done_) restore_(after_);
        done_ = true;  // pushed: the window already shows the new state
    }
    // The stack offers a step for merging when the ids are equal and not -1. Steps without a
    // typing control therefore stay separate, and mergeWith can rely on the other command being a
    // ProjectStep.
    int id() const override { return typing_ ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* o = static_cast<const ProjectStep*>(other);
        // Two steps join when they come from the same control and the same run. Typing "abc" for
        // one picture makes three changes but one step; selecting another picture in between
        // raises the run number and starts a new step.
        if (o->typing_ != typing_ || o->run_ != run_) return false;
        // This step keeps its own before_ and takes over the newer after_, so one undo goes back
        // to the state before the first keystroke. The stack deletes the merged command.
        after_ = o->after_;
        return true;
    }

private:
    State before_, after_;
    // Used as an identity to compare and never dereferenced; null marks a step that must not
    // merge.
    const QObject* typing_;
    int run_;
    std::function<void(const State&)> restore_;
    bool done_ = false;
};

// Takes the snapshot that the history stores. What is cleared here has to be put back by Restore
// from the live project, so a further field dropped from snapshots needs the same treatment there.
State Recorded(const MakerProject& p)
{
    auto r = std::make_shared<MakerProject>(p);
    r->show.stub.clear();
    r->opened.reset();
    return r;
}

QLabel* Hint(QWidget* page, const QString& text)
{
    auto* hint = new QLabel(text, page);
    hint->setStyleSheet("color: #666");
    hint->setWordWrap(true);
    return hint;
}

// Gives an empty list for null data or data without URLs, and leaves out URLs that are not local
// files, such as a picture dragged from a web page.
QStringList LocalFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

// Each kind ("savers", "projects", "pictures", "music", "videos") has its own remembered folder. A
// folder that was never stored, or has since been removed, falls back to the home directory, so
// dialogs do not start in a place that is gone.
QString LastFolder(const QString& kind)
{
    QSettings settings(QString::fromStdString(ConfigDirectory()) + "maker.ini", QSettings::IniFormat);
    const QString dir = settings.value("folders/" + kind).toString();
    return !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QDir::homePath();
}

void RememberFolder(const QString& kind, const QString& chosen)
{
    // A cancelled file dialog gives an empty path. Returning here lets callers pass the result on
    // unchecked without losing the folder remembered earlier.
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    QSettings settings(QString::fromStdString(ConfigDirectory()) + "maker.ini", QSettings::IniFormat);
    // A chosen folder is stored itself, a chosen file by its parent. A file about to be saved need
    // not exist yet: it is then no directory, so its parent is taken as well.
    settings.setValue("folders/" + kind, info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

// The position in this list is the number stored in a picture's textPlace: the combo box and the
// context menu both write the index as text. Reordering the names would change the meaning of
// saved projects; SelectionChanged also relies on there being seven, 0 to 6.
QStringList TextPlaceNames() { return {"上方居中", "左上角", "右上角", "下方居中", "左下角", "右下角", "正中间"}; }

// As with the text places, the index is the stored frame value, and it is also the style number
// given to FrameIcon. Entry 0 is no frame, and 1 to 7 are the styles drawn with a mask.
QStringList FrameNames() { return {"无边框", "细柔边", "宽柔边", "淡柔边", "椭圆", "小椭圆", "大柔和椭圆", "菱形"}; }

// Draws a small sample picture faded into white by the frame's mask. A style outside 1 to 7 keeps
// v at 255 and shows the picture unframed.
QIcon FrameIcon(int style, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    const QColor back(255, 255, 255);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // A little landscape: sky above, field below.
            const QColor pic = y < size.height() * 3 / 5 ? QColor(90, 150, 220) : QColor(70, 150, 70);
            int v = 255;
            if (style >= 1 && style <= 7) {
                // The icon pixel is mapped to a 200 by 150 area, whose right and lower halves are
                // then mirrored onto the upper left quarter, so the mask is asked for 0 to 99 by 0
                // to 74 alone. In a 40 by 30 icon the last pixel (39, 29) maps to (195, 145) and
                // folds to (4, 4).
                int tx = x * 200 / size.width(), ty = y * 150 / size.height();
                if (tx >= 100) tx = 199 - tx;
                if (ty >= 75) ty = 149 - ty;
                v = FrameMaskValue(style, tx, ty, 100, 75);
            }
            // Blends by the mask value: v = 255 gives the picture colour p, v = 0 the background
            // b. With p = 90, b = 255 and v = 128 the result is 255 - 82 = 173.
            auto mix = [&](int p, int b) { return b + (p - b) * v / 255; };
            img.setPixelColor(
                x, y, QColor(mix(pic.red(), back.red()), mix(pic.green(), back.green()), mix(pic.blue(), back.blue())));
        }
    return QIcon(QPixmap::fromImage(img));
}

PictureGrid::PictureGrid(QWidget* parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    // Static keeps pictures in the grid's order rather than wherever they are dropped; reordering
    // goes through dropEvent and the model instead.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    // Promises the view that items are equally large, so it need not measure each one in a long
    // list.
    setUniformItemSizes(true);
    setIconSize(kThumbBox);
    // The cell is larger than the thumbnail, 152 by 136 for a box of 128 by 96, which leaves room
    // for the caption below and a gap around it.
    setGridSize(QSize(kThumbBox.width() + 24, kThumbBox.height() + 40));
    setSpacing(4);
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setLayoutMode(QListView::Batched);  // a thousand rows are laid out a batch at a time
    setBatchSize(200);
}

// The selection model gives indexes in no particular order. Sorting matters because callers take
// front() as the topmost selected picture and pass the rows on to the model's Move and Remove.
std::vector<int> PictureGrid::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PictureGrid::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that began in this grid is accepted whatever data it carries; one from elsewhere has
    // to bring URLs.
    if (event->source() == this || event->mimeData()->hasUrls()) event->acceptProposedAction();
    else event->ignore();
}

void PictureGrid::dragMoveEvent(QDragMoveEvent* event)
{
    // The same test as on entering, because move events are answered one by one and the base class
    // would apply its own rules to file drags.
    if (event->source() == this || event->mimeData()->hasUrls()) event->acceptProposedAction();
    else event->ignore();
}

void PictureGrid::dropEvent(QDropEvent* event)
{
    if (event->source() == this) {
        const QModelIndex at = indexAt(event->position().toPoint());
        // The place to insert, counted in the rows as they stand before the move. With five
        // pictures, dropping on the left half of row 2 gives 2, on its right half 3, and on the
        // empty space after the last one 5.
        int before = at.isValid() ? at.row() : model()->rowCount();
        // Dropping on the right half of a picture puts the moved ones after it.
        if (at.isValid() && event->position().x() > visualRect(at).center().x()) ++before;
        emit RowsDropped(SelectedRows(), before);
        // The model has moved the rows itself: the view must not remove them as a move would.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // Files from outside are handed over without regard to where in the grid they were dropped. A
    // drop with no local file is left unaccepted.
    const QStringList files = LocalFiles(event->mimeData());
    if (!files.isEmpty()) {
        emit FilesDropped(files);
        event->acceptProposedAction();
    }
}

// The order of construction matters: the model comes before the tabs, which attach the grid to it,
// and the tabs and preview come before FillFromProject, which writes into their controls. The undo
// baseline is recorded last, once the project is in its starting state.
MakerWindow::MakerWindow(QWidget* parent) : QMainWindow(parent), loader_(kThumbBox)
{
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    model_ = new PictureModel(project_, loader_, this);

    auto* splitter = new QSplitter(this);
    tabs_ = new QTabWidget(splitter);
    tabs_->addTab(BuildPicturesTab(), "图片");
    tabs_->addTab(BuildMusicTab(), "音乐");
    tabs_->addTab(BuildSettingsTab(), "屏保设置");
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->addWidget(new QLabel("预览", right));
    preview_ = new PreviewPane(right);
    rightLayout->addWidget(preview_, 1);
    auto* make = new QPushButton("制作屏保…", right);
    make->setMinimumHeight(36);
    rightLayout->addWidget(make);
    connect(make, &QPushButton::clicked, this, [this] {
        QString filter;
        QString path = QFileDialog::getSaveFileName(
            this, "制作屏保",
            projectPath_.isEmpty()
                ? LastFolder("savers") + "/我的屏保.scr"
                : QFileInfo(projectPath_).path() + "/" + QFileInfo(projectPath_).completeBaseName() + ".scr",
            "屏幕保护 (*.scr);;带安装的屏幕保护 (*.exe)", &filter);
        if (path.isEmpty()) return;
        RememberFolder("savers", path);
        const QString suffix = QFileInfo(path).suffix().toLower();
        // The name is completed from the filter chosen in the dialog when it lacks one of the two
        // suffixes: "show" becomes "show.scr" or "show.exe", and "show.v2" becomes "show.v2.scr"
        // because "v2" is neither.
        if (suffix != "scr" && suffix != "exe") path += filter.contains("exe") ? ".exe" : ".scr";
        MakeSaver(path);
    });
    splitter->addWidget(tabs_);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({700, 470});
    setCentralWidget(splitter);
    BuildMenus();
    statusBar();

    // The model edits project_.pictures itself and reports afterwards, so what remains here is the
    // count and the undo step.
    connect(model_, &PictureModel::ListChanged, this, [this] {
        pictureCount->setText(QString("共 %1 张图片").arg(model_->rowCount()));
        Changed("修改图片列表");
    });
    // Covers the moments when undo or redo reaches or leaves the saved state, so the star in the
    // title comes and goes with them.
    connect(&history_, &QUndoStack::cleanChanged, this, &MakerWindow::UpdateTitle);
    // The filter goes on the application because key events are delivered to the focused child,
    // not to this window. It is installed after BuildMenus, since it reads the undo and redo
    // actions created there.
    qApp->installEventFilter(this);
    // Single shot, so one start stops one sample; starting it again while it runs begins the full
    // time anew.
    sampleEnd_.setSingleShot(true);
    connect(&sampleEnd_, &QTimer::timeout, this, [this] {
        if (sample_) sample_->Stop();
    });
    resize(1180, 760);
    FillFromProject();
    // QUndoStack accepts a limit only while it is empty, so this has to come before the first
    // recorded change.
    history_.setUndoLimit(200);  // each step holds the lists as they were: enough, and bounded
    // Changed uses recorded_ as the "before" of the next step, so it must hold the starting
    // project before the user can edit anything.
    recorded_ = Recorded(project_);
    UpdateTitle();
}

// Ends what could still call into the window while its members exist. The sample was made from
// audio_->time, so it is stopped and released while audio_ is still there, and the loader is
// emptied and waited for before its own destruction.
MakerWindow::~MakerWindow()
{
    qApp->removeEventFilter(this);
    if (sample_) sample_->Stop();
    sample_.reset();
    loader_.Clear();
    loader_.WaitForDone();
}

void MakerWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu("文件(&F)");
    QToolBar* bar = addToolBar("工具栏");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds an entry to the file menu and, unless onBar is false, the same QAction to the tool bar,
    // so both share one shortcut and one handler. An empty key leaves the entry without a
    // shortcut.
    auto action = [&](const QString& text, QKeySequence key, std::function<void()> run, bool onBar = true) {
        QAction* a = file->addAction(text);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, std::move(run));
        if (onBar) bar->addAction(a);
        return a;
    };
    action("新建", QKeySequence::New, [this] {
        if (ConfirmDiscard()) NewProject();
    });
    action("打开屏保…", QKeySequence::Open, [this] {
        // Asked before the file dialog, so a user who wants to keep the work is not made to pick a
        // file first.
        if (!ConfirmDiscard()) return;
        const QString path = QFileDialog::getOpenFileName(this, "打开屏保", LastFolder("savers"),
                                                          "屏幕保护 (*.scr *.exe *.SCR *.EXE);;所有文件 (*)");
        RememberFolder("savers", path);
        if (!path.isEmpty()) OpenSaver(path);
    });
    action("打开项目…", {}, [this] {
        if (!ConfirmDiscard()) return;
        const QString path = QFileDialog::getOpenFileName(this, "打开项目", LastFolder("projects"),
                                                          "星帆屏保项目 (*.starsail.json *.json)");
        RememberFolder("projects", path);
        if (!path.isEmpty()) OpenProject(path);
    });
    action("保存项目…", QKeySequence::Save, [this] {
        QString path = QFileDialog::getSaveFileName(
            this, "保存项目",
            projectPath_.isEmpty() ? LastFolder("projects") + "/我的屏保.starsail.json" : projectPath_,
            "星帆屏保项目 (*.starsail.json)");
        RememberFolder("projects", path);
        if (path.isEmpty()) return;
        // A name that already ends in ".json" is kept as typed; "trip" becomes
        // "trip.starsail.json".
        if (!path.endsWith(".json")) path += ".starsail.json";
        SaveProject(path);
    });
    file->addSeparator();
    action(
        "退出", QKeySequence::Quit, [this] { close(); }, false);

    file->addSeparator();
    action(
        "导出视频…", QKeySequence(), [this] { ChooseAndExportVideo(); }, false);
    QMenu* edit = menuBar()->addMenu("编辑(&E)");
    // Actions made by the stack enable and disable themselves as it changes, and show the
    // description of the step after the given word, so the texts passed to Changed appear in the
    // menu.
    undo = history_.createUndoAction(this, "撤销");
    undo->setShortcut(QKeySequence::Undo);
    redo = history_.createRedoAction(this, "重做");
    // Two customary redo keys are given explicitly. eventFilter goes through this same list, so a
    // key added here also works while a text field has the focus.
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addAction(undo);
    edit->addAction(redo);

    QMenu* help = menuBar()->addMenu("帮助(&H)");
    QAction* guide = help->addAction("使用说明", this, &MakerWindow::ShowHelp);
    guide->setShortcut(QKeySequence::HelpContents);
    help->addAction("关于星帆图片屏幕保护制作", this, &MakerWindow::ShowAbout);
}

void MakerWindow::ShowHelp()
{
    QMessageBox box(QMessageBox::NoIcon, "使用说明",
                    "<h3>三步做好一个屏保</h3>"
                    "<ol>"
                    "<li><b>图片</b>：点“添加图片…”或“添加文件夹…”，也可以从文件管理器直接拖进来。"
                    "拖动图片调整顺序；右键点图片可以移除、移到最前或最后、设置边框和文字。</li>"
                    "<li><b>音乐</b>（可以不要）：添加几首音乐，屏保播放时随机排一次顺序轮流播放。</li>"
                    "<li><b>屏保设置</b>：选择切换花式和字体显示样式，双击一种可以在右边的预览里单独看它；"
                    "再设置间隔时间、屏保文字和背景。</li>"
                    "</ol>"
                    "<p>最后点“制作屏保…”保存成 .scr 文件（.exe 文件运行时先问要不要安装），做好后可以直接安装。"
                    "“保存项目…”记下这些设置和图片的位置，以后接着改；“打开屏保…”可以修改做好的屏保。</p>"
                    "<p>每一步修改都可以撤销（Ctrl+Z）和重做（Ctrl+Shift+Z）。</p>",
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void MakerWindow::ShowAbout()
{
    QMessageBox::about(this, "关于星帆图片屏幕保护制作",
                       QString("<h3>星帆图片屏幕保护制作 %1</h3>"
                               "<p>把照片和音乐做成图片屏幕保护：%2 种图片切换花式、%3 种字体显示样式，"
                               "做好的屏保文件带着自己的图片和音乐，可以复制给别人。</p>"
                               "<p>屏保由星帆图片屏幕保护播放（starsail）。</p>")
                           .arg(QCoreApplication::applicationVersion().toHtmlEscaped())
                           .arg(kStyleCount)
                           .arg(kEffectCount));
}

QWidget* MakerWindow::BuildPicturesTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    std::vector<QPushButton*> b;
    QHBoxLayout* row = ButtonRow(layout, page, {"添加图片…", "添加文件夹…", "移除", "按名称排序", "按拍摄日期排序"}, b);
    QPushButton *addFiles = b[0], *addFolder = b[1], *remove = b[2], *byName = b[3], *byDate = b[4];
    pictureCount = new QLabel("共 0 张图片", page);
    row->addWidget(pictureCount);

    grid = new PictureGrid(page);
    // Setting the model also creates the grid's selection model, so the connection to
    // selectionChanged further down has to come after this line.
    grid->setModel(model_);
    layout->addWidget(grid, 1);
    layout->addWidget(Hint(page, "可以把图片或文件夹从文件管理器拖进来；拖动图片可以调整播放顺序。"));

    auto* edit = new QGroupBox("选中图片的设置", page);
    auto* form = new QHBoxLayout(edit);
    frameStyle = new QComboBox(edit);
    frameStyle->setIconSize(QSize(40, 30));
    const QStringList frames = FrameNames();
    // Items are added in the order of FrameNames, so the combo index can be stored directly as the
    // frame number.
    for (int f = 0; f < frames.size(); ++f) frameStyle->addItem(FrameIcon(f, QSize(40, 30)), frames[f]);
    pictureText = new QLineEdit(edit);
    pictureText->setPlaceholderText("图片上显示的文字");
    textPlace = new QComboBox(edit);
    textPlace->addItems(TextPlaceNames());
    form->addWidget(new QLabel("边框：", edit));
    form->addWidget(frameStyle);
    form->addWidget(new QLabel("文字：", edit));
    form->addWidget(pictureText, 1);
    form->addWidget(new QLabel("位置：", edit));
    form->addWidget(textPlace);
    layout->addWidget(edit);
    // Disabled until something is selected, as the controls below the grid act on the selected
    // pictures.
    edit->setEnabled(false);

    connect(addFiles, &QPushButton::clicked, this, [this] {
        const QStringList files =
            QFileDialog::getOpenFileNames(this, "添加图片", LastFolder("pictures"),
                                          "图片 (*.jpg *.jpeg *.jpe *.jfif *.bmp *.gif *.png *.tif *.tiff *.webp "
                                          "*.heic *.heif *.avif *.JPG *.JPEG *.PNG *.HEIC);;所有文件 (*)");
        if (!files.isEmpty()) RememberFolder("pictures", files.front());
        AddPictureFiles(files);
    });
    connect(addFolder, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, "添加文件夹", LastFolder("pictures"));
        RememberFolder("pictures", dir);
        if (!dir.isEmpty()) AddPictureFolder(dir);
    });
    connect(remove, &QPushButton::clicked, this, [this] { model_->Remove(grid->SelectedRows()); });
    connect(byName, &QPushButton::clicked, this, [this] { model_->SortByName(); });
    connect(byDate, &QPushButton::clicked, this, [this] {
        // The override cursor is a stack: this push is matched by the one restore in the callback
        // given to the sort. A second restore, or a callback that is not called, would leave the
        // cursor wrong.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        model_->SortByDateTaken([] { QApplication::restoreOverrideCursor(); });
    });
    connect(grid, &PictureGrid::FilesDropped, this, &MakerWindow::AddPictureFiles);
    connect(grid, &PictureGrid::RowsDropped, this,
            [this](const std::vector<int>& rows, int before) { model_->Move(rows, before); });
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, edit] {
        edit->setEnabled(!grid->SelectedRows().empty());
        ++typingRun_;  // text typed for other pictures is another step
        SelectionChanged();
    });
    // A reset (undo, sorting) drops the selection without a selectionChanged signal.
    connect(model_, &QAbstractItemModel::modelReset, this, [edit] { edit->setEnabled(false); });
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = grid->indexAt(at);
        if (!index.isValid()) return;
        // A right click on an unselected picture selects just that one, as file managers do. On a
        // picture that is part of a selection the whole selection stays, and the menu acts on all
        // of it.
        if (!grid->selectionModel()->isSelected(index))
            grid->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        QMenu* menu = PictureMenu(grid->SelectedRows(), this);
        // popup returns at once, so the menu has to outlive this handler and is deleted when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(grid->viewport()->mapToGlobal(at));
    });
    // activated is sent for a choice by the user and not for setCurrentIndex. SelectionChanged can
    // therefore show another picture's values without writing them back to the selected ones.
    connect(frameStyle, &QComboBox::activated, this,
            [this](int f) { ApplyToSelected([f](MakerPicture& p) { p.frame = std::to_string(f); }); });
    connect(textPlace, &QComboBox::activated, this,
            [this](int place) { ApplyToSelected([place](MakerPicture& p) { p.textPlace = std::to_string(place); }); });
    // textEdited, unlike textChanged, stays silent on setText, for the same reason as with the
    // combo boxes. Passing pictureText as the typing control joins the keystrokes into one undo
    // step.
    connect(pictureText, &QLineEdit::textEdited, this, [this](const QString& text) {
        ApplyTo(
            grid->SelectedRows(), [text](MakerPicture& p) { p.text = S(text); }, pictureText);
    });
    return page;
}

// rows must not be empty, since the first one supplies the shown values, and must be sorted for
// that one to be the topmost. The actions keep a copy of rows, which is right as long as the list
// is not changed while the menu is open.
QMenu* MakerWindow::PictureMenu(const std::vector<int>& rows, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto select = [this](int first, int count) {
        grid->selectionModel()->clearSelection();
        for (int r = first; r < first + count; ++r)
            grid->selectionModel()->select(model_->index(r), QItemSelectionModel::Select);
    };
    const int n = int(rows.size());
    menu->addAction("移除", this, [this, rows] { model_->Remove(rows); });
    menu->addAction("移到最前", this, [this, rows, n, select] {
        // The moved pictures end up together at the front, so the first n rows are selected again
        // and the user can carry on with the same pictures.
        model_->Move(rows, 0);
        select(0, n);
    });
    menu->addAction("移到最后", this, [this, rows, n, select] {
        model_->Move(rows, model_->rowCount());
        // After moving to the end they occupy the last n rows: with 8 pictures and 2 chosen,
        // select(6, 2) marks rows 6 and 7.
        select(model_->rowCount() - n, n);
    });
    menu->addSeparator();
    // The value all the rows share is checked; with mixed values none is.
    auto shared = [&](std::string MakerPicture::*field) {
        // Mixed values return an empty string, which equals no index written as text, so no entry
        // gets a check mark. This lambda captures by reference because it is used just while the
        // menu is built; select and apply are copied into the actions, which run later.
        std::string v = project_.pictures[size_t(rows.front())].*field;
        for (int r : rows)
            if (project_.pictures[size_t(r)].*field != v) return std::string();
        return v;
    };
    // ApplyTo records one step for all the rows. SelectionChanged then refreshes the controls
    // below the grid, which do not notice a change made through the menu.
    auto apply = [this, rows](std::string MakerPicture::*field, std::string value) {
        ApplyTo(rows, [field, value](MakerPicture& p) { p.*field = value; });
        SelectionChanged();
    };
    QMenu* frames = menu->addMenu("边框");
    const QStringList frameNames = FrameNames();
    const std::string frame = shared(&MakerPicture::frame);
    for (int f = 0; f < frameNames.size(); ++f) {
        QAction* a = frames->addAction(FrameIcon(f, QSize(40, 30)), frameNames[f], this,
                                       [apply, f] { apply(&MakerPicture::frame, std::to_string(f)); });
        a->setCheckable(true);
        a->setChecked(frame == std::to_string(f));
    }
    menu->addAction("文字…", this, [this, rows, apply] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, "图片上显示的文字", "文字：", QLineEdit::Normal,
                                                   Q(project_.pictures[size_t(rows.front())].text), &ok);
        // ok tells a cancelled box from a confirmed empty text: the latter goes through and clears
        // the text of the chosen pictures.
        if (ok) apply(&MakerPicture::text, S(text));
    });
    QMenu* places = menu->addMenu("文字位置");
    const QStringList placeNames = TextPlaceNames();
    const std::string place = shared(&MakerPicture::textPlace);
    for (int k = 0; k < placeNames.size(); ++k) {
        QAction* a =
            places->addAction(placeNames[k], this, [apply, k] { apply(&MakerPicture::textPlace, std::to_string(k)); });
        a->setCheckable(true);
        a->setChecked(place == std::to_string(k));
    }
    return menu;
}

QWidget* MakerWindow::BuildMusicTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    std::vector<QPushButton*> b;
    ButtonRow(layout, page, {"添加音乐…", "移除", "试听", "停止"}, b);
    QPushButton *add = b[0], *remove = b[1], *play = b[2], *stop = b[3];
    musicList = new QListWidget(page);
    musicList->setDragDropMode(QAbstractItemView::InternalMove);
    musicList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(musicList, 1);
    layout->addWidget(Hint(page, "屏保开始时把这些音乐随机排一次顺序，然后按这个顺序轮流播放；双击试听 10 秒。"));

    connect(add, &QPushButton::clicked, this, [this] {
        const QStringList files =
            QFileDialog::getOpenFileNames(this, "添加音乐", LastFolder("music"), Q(MusicFilter()));
        if (!files.isEmpty()) RememberFolder("music", files.front());
        AddMusicFiles(files);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // Deleting an item takes it out of the list widget. MusicReordered then rebuilds the
        // project's music from the items that remain, so removing and reordering share one path.
        for (QListWidgetItem* item : musicList->selectedItems()) delete item;
        MusicReordered();
    });
    connect(play, &QPushButton::clicked, this, &MakerWindow::PlayMusicSample);
    connect(musicList, &QListWidget::itemDoubleClicked, this, &MakerWindow::PlayMusicSample);
    connect(stop, &QPushButton::clicked, this, [this] {
        if (sample_) sample_->Stop();
    });
    connect(musicList->model(), &QAbstractItemModel::rowsMoved, this, &MakerWindow::MusicReordered);
    return page;
}

// Controls here write straight into project_ and then call Changed. Many of their signals
// (valueChanged, toggled, itemChanged) also fire when the program sets a value, so handlers that
// record a change must respect filling_, either themselves or through Changed.
QWidget* MakerWindow::BuildSettingsTab()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget(scroll);
    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* rightCol = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(rightCol, 1);

    // Transition styles and caption effects: the rows of the catalogues the player uses.
    auto checkList = [&](const QString& title, QStringList rows, QListWidget*& list, QVBoxLayout* into, int stretch) {
        auto* box = new QGroupBox(title, page);
        auto* v = new QVBoxLayout(box);
        list = new QListWidget(box);
        for (const QString& r : rows) {
            auto* item = new QListWidgetItem(r, list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The check state is set while no handler is connected to itemChanged yet, so building
            // the rows records nothing. FillFromProject later sets the real states.
            item->setCheckState(Qt::Checked);
        }
        v->addWidget(list);
        auto* h = new QHBoxLayout;
        auto* all = new QPushButton("全选", box);
        auto* none = new QPushButton("全不选", box);
        h->addWidget(all);
        h->addWidget(none);
        h->addStretch(1);
        v->addLayout(h);
        into->addWidget(box, stretch);
        // The pointer is copied because list is a reference parameter that ends with this call,
        // while setAll lives on in the button handlers.
        QListWidget* l = list;
        // Every row at once is one change.
        auto setAll = [this, l](Qt::CheckState state) {
            // With filling_ set, the itemChanged handlers ignore the rows as they switch one by
            // one. The flags are then written in a second loop, and a single Changed makes it one
            // undo step.
            filling_ = true;
            for (int i = 0; i < l->count(); ++i) l->item(i)->setCheckState(state);
            filling_ = false;
            for (int i = 0; i < l->count(); ++i) {
                const bool on = state == Qt::Checked;
                if (l == styleList) project_.show.styles[size_t(i)] = on;
                else project_.show.effects[size_t(i)] = on;
            }
            Changed(state == Qt::Checked ? "全选" : "全不选");
        };
        connect(all, &QPushButton::clicked, this, [setAll] { setAll(Qt::Checked); });
        connect(none, &QPushButton::clicked, this, [setAll] { setAll(Qt::Unchecked); });
    };
    QStringList styles, effects;
    // Row i of the list stands for styles[i] in the project and is the number given to PlayOnly,
    // so the rows have to stay in catalogue order; sorting the widget would tick the wrong styles.
    // The same holds for the effects.
    for (const StyleRow& row : StyleCatalogue()) styles << QString::fromUtf8(row.text);
    for (const EffectRow& row : EffectTable()) effects << QString::fromUtf8(row.text);
    checkList("图片切换花式：", styles, styleList, left, 1);
    checkList("字体显示样式：", effects, effectList, left, 0);
    // Tall enough for kEffectCount rows plus the frame, so the short list shows in full without a
    // scroll bar.
    effectList->setFixedHeight(effectList->sizeHintForRow(0) * kEffectCount + 2 * effectList->frameWidth() + 4);
    connect(styleList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        project_.show.styles[size_t(styleList->row(item))] = item->checkState() == Qt::Checked;
        Changed("选择切换花式");
    });
    connect(effectList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        project_.show.effects[size_t(effectList->row(item))] = item->checkState() == Qt::Checked;
        Changed("选择字体显示样式");
    });
    // A double click shows just that style or effect in the preview.
    styleList->setToolTip("双击在预览中单独播放这种花式");
    effectList->setToolTip("双击在预览中单独播放这种样式");
    connect(styleList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        preview_->PlayOnly(project_, ShowPart::Style, styleList->row(item), item->text());
    });
    connect(effectList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        preview_->PlayOnly(project_, ShowPart::Effect, effectList->row(item), item->text());
    });

    // typing: the control whose changes in a row make one step (spin boxes, text).
    auto text = [this](std::string PackSpec::*field, std::string value, const QObject* typing = nullptr) {
        // Checked before the write and not just in Changed: a spin box that clamps a stored "120"
        // to 99 while being filled would otherwise overwrite the stored text with what it shows.
        if (filling_) return;
        project_.show.*field = std::move(value);
        Changed("修改设置", typing);
    };
    // An option button that stands for one value of a field.
    auto choice = [this, text](QRadioButton* button, std::string PackSpec::*field, const char* value) {
        // Choosing one button toggles two, the new one on and the old one off. Acting on the one
        // turned on gives one change per choice. value is kept as a pointer, so it must be a
        // string literal or something else that lasts.
        connect(button, &QRadioButton::toggled, this, [text, field, value](bool on) {
            if (on) text(field, value);
        });
    };

    auto* show = new QGroupBox("播放", page);
    auto* showForm = new QFormLayout(show);
    auto* orderRow = new QHBoxLayout;
    inOrder = new QRadioButton("按顺序", show);
    randomOrder = new QRadioButton("随机的", show);
    orderRow->addWidget(inOrder);
    orderRow->addWidget(randomOrder);
    orderRow->addStretch(1);
    showForm->addRow("图片显示顺序：", orderRow);
    interval = new QSpinBox(show);
    interval->setRange(1, 99);
    interval->setSuffix(" 秒");
    showForm->addRow("图片切换间隔时间：", interval);
    speed = new QSpinBox(show);
    speed->setRange(1, 300);
    speed->setSuffix(" %");
    speed->setToolTip("100% 为正常速度，数字越大切换越慢");
    showForm->addRow("图片花式切换时间：", speed);
    fit = new QComboBox(show);
    fit->addItems({"只缩小大图片", "放大图片填满屏幕"});
    showForm->addRow("图片大小：", fit);
    exportAllowed = new QCheckBox("允许在设置中导出图片和音乐", show);
    showForm->addRow(exportAllowed);
    rightCol->addWidget(show);
    choice(inOrder, &PackSpec::pictureOrder, "1");
    choice(randomOrder, &PackSpec::pictureOrder, "2");
    connect(interval, &QSpinBox::valueChanged, this,
            [this, text](int v) { text(&PackSpec::intervalSeconds, std::to_string(v), interval); });
    connect(speed, &QSpinBox::valueChanged, this,
            [this, text](int v) { text(&PackSpec::timePercent, std::to_string(v), speed); });
    connect(fit, &QComboBox::activated, this, [text](int v) { text(&PackSpec::pictureFit, std::to_string(v)); });
    // The box says "allowed" while the field says "forbidden", hence the swap: checked stores "0".
    connect(exportAllowed, &QCheckBox::toggled, this,
            [text](bool on) { text(&PackSpec::exportForbidden, on ? "0" : "1"); });

    auto* caption = new QGroupBox("屏保中显示的文字", page);
    auto* capForm = new QFormLayout(caption);
    captions = new QPlainTextEdit(caption);
    captions->setPlaceholderText("每行一句，轮流显示");
    captions->setMaximumHeight(64);
    captions->setUndoRedoEnabled(false);  // the window's history undoes typing too
    capForm->addRow(captions);
    captionEvery = new QSpinBox(caption);
    captionEvery->setRange(1, 9999);
    captionEvery->setPrefix("循环 ");
    captionEvery->setSuffix(" 张图片显示一次");
    capForm->addRow(captionEvery);
    auto* fontRow = new QHBoxLayout;
    fontFace = new QFontComboBox(caption);
    fontSize = new QSpinBox(caption);
    fontSize->setRange(10, 50);
    fontSize->setSuffix(" 点");
    fontBold = new QCheckBox("粗体", caption);
    fontRow->addWidget(fontFace, 1);
    fontRow->addWidget(fontSize);
    fontRow->addWidget(fontBold);
    capForm->addRow("字体：", fontRow);
    auto* colourRow = new QHBoxLayout;
    textColour = new QPushButton(caption);
    shadow = new QCheckBox("字体阴影", caption);
    shadowColour = new QPushButton(caption);
    textColour->setToolTip("点击设置颜色");
    shadowColour->setToolTip("点击设置颜色");
    colourRow->addWidget(new QLabel("颜色", caption));
    colourRow->addWidget(textColour);
    colourRow->addSpacing(12);
    colourRow->addWidget(shadow);
    colourRow->addWidget(shadowColour);
    colourRow->addStretch(1);
    capForm->addRow(colourRow);
    rightCol->addWidget(caption);
    connect(captions, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_) return;
        // An empty line between captions is kept, but empty ones at the end are dropped: "a", "",
        // "b", "", "" is stored as three lines. A newline just typed at the end thus adds no blank
        // caption.
        std::vector<std::string> lines;
        for (const QString& l : captions->toPlainText().split('\n')) lines.push_back(S(l));
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        project_.show.captionLines = lines;
        Changed("修改屏保文字", captions);
    });
    connect(captionEvery, &QSpinBox::valueChanged, this,
            [this, text](int v) { text(&PackSpec::captionEvery, std::to_string(v), captionEvery); });
    connect(fontFace, &QFontComboBox::currentFontChanged, this,
            [text](const QFont& f) { text(&PackSpec::fontName, S(f.family())); });
    connect(fontSize, &QSpinBox::valueChanged, this,
            [this, text](int v) { text(&PackSpec::fontSize, std::to_string(v), fontSize); });
    connect(fontBold, &QCheckBox::toggled, this, [text](bool on) { text(&PackSpec::fontBold, on ? "1" : "0"); });
    connect(shadow, &QCheckBox::toggled, this, [this, text](bool on) {
        // The colour button follows the box even while the controls are being filled; it is the
        // recording in the next line that filling_ holds back.
        shadowColour->setEnabled(on);
        // "4" and "1" are the values written for on and off. FillFromProject shows the box checked
        // for exactly 4, so the two places have to agree.
        text(&PackSpec::shadowLayers, on ? "4" : "1");
    });
    connect(textColour, &QPushButton::clicked, this, [this] { PickColour(textColour, &PackSpec::textColor); });
    connect(shadowColour, &QPushButton::clicked, this, [this] { PickColour(shadowColour, &PackSpec::shadowColor); });

    auto* back = new QGroupBox("背景", page);
    auto* backForm = new QFormLayout(back);
    auto* modeRow = new QHBoxLayout;
    backgroundSolid = new QRadioButton("纯色", back);
    backgroundGradient = new QRadioButton("渐变", back);
    backgroundPicture = new QRadioButton("图片", back);
    for (QRadioButton* r : {backgroundSolid, backgroundGradient, backgroundPicture}) modeRow->addWidget(r);
    backgroundFile = new QPushButton("选择背景图片…", back);
    modeRow->addWidget(backgroundFile, 1);  // beside its option: the page fits the window's height
    backForm->addRow(modeRow);
    backgroundColour = new QPushButton(back);
    gradientTopColour = new QPushButton(back);
    backForm->addRow("背景颜色（渐变的下部）：", backgroundColour);
    backForm->addRow("渐变的上部：", gradientTopColour);
    rightCol->addWidget(back);
    choice(backgroundSolid, &PackSpec::backgroundMode, "1");
    choice(backgroundGradient, &PackSpec::backgroundMode, "2");
    connect(backgroundPicture, &QRadioButton::toggled, this, [this, text](bool on) {
        if (!on) return;
        // Choosing the picture option with no picture yet opens the file chooser. click() runs the
        // handler below to its end before returning, so project_.background already tells in the
        // next line whether a file was picked.
        if (!filling_ && !project_.background) backgroundFile->click();
        text(&PackSpec::backgroundMode, project_.background ? "3" : project_.show.backgroundMode);
        // The chooser was cancelled, so there is still no picture: refilling moves the mark back
        // to the option that matches the stored mode.
        if (!project_.background) FillFromProject();
    });
    connect(backgroundColour, &QPushButton::clicked, this,
            [this] { PickColour(backgroundColour, &PackSpec::backgroundColor); });
    connect(gradientTopColour, &QPushButton::clicked, this,
            [this] { PickColour(gradientTopColour, &PackSpec::gradientTopColor); });
    connect(backgroundFile, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, "选择背景图片", LastFolder("pictures"),
                                         "图片 (*.jpg *.jpeg *.jpe *.jfif *.bmp *.gif *.png *.tif *.tiff *.webp *.heic "
                                         "*.heif *.avif *.JPG *.JPEG *.PNG *.HEIC);;所有文件 (*)");
        if (path.isEmpty()) return;
        RememberFolder("pictures", path);
        SourceFile f;
        f.path = S(path);
        project_.background = f;
        // Picking a file also switches the mode, so the button works even while a plain colour or
        // gradient is selected. The refill that follows moves the radio button and shows the
        // file's name.
        project_.show.backgroundMode = "3";
        FillFromProject();
        Changed("选择背景图片");
    });

    auto* out = new QGroupBox("制作方式", page);
    auto* outForm = new QVBoxLayout(out);
    embedded = new QRadioButton("图片和音乐放进屏保文件（可以单独复制给别人）", out);
    linked = new QRadioButton("只记住图片和音乐的位置（文件小，但不能移动图片）", out);
    keepStub = new QCheckBox("保留打开的屏保原来的播放程序", out);
    for (QWidget* w : std::initializer_list<QWidget*>{embedded, linked, keepStub}) outForm->addWidget(w);
    rightCol->addWidget(out);
    rightCol->addStretch(1);
    // One connection serves both buttons: they share a parent and exclude each other, so choosing
    // embedded toggles linked off and arrives here with false.
    connect(linked, &QRadioButton::toggled, this, [this](bool on) {
        if (filling_) return;
        project_.show.linked = on;
        Changed("修改制作方式");
    });
    connect(keepStub, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        project_.keepStub = on;
        Changed("修改制作方式");
    });

    scroll->setWidget(page);
    return scroll;
}

// Shows the whole project in the controls without altering it. It runs after project_ has been
// replaced or changed from outside the controls, and needs the tabs built and the model up to
// date, as it reads the row count.
void MakerWindow::FillFromProject()
{
    // Setting values below fires the same signals as the user's own edits. Until the flag is
    // cleared they would each be recorded, and values clamped for display would be written over
    // the stored text.
    filling_ = true;
    const PackSpec& s = project_.show;
    for (int k = 0; k < styleList->count(); ++k)
        styleList->item(k)->setCheckState(s.styles[size_t(k)] ? Qt::Checked : Qt::Unchecked);
    for (int k = 0; k < effectList->count(); ++k)
        effectList->item(k)->setCheckState(s.effects[size_t(k)] ? Qt::Checked : Qt::Unchecked);
    (s.pictureOrder == "2" ? randomOrder : inOrder)->setChecked(true);
    interval->setValue(Shown(s.intervalSeconds, 1, 99, 5));
    // Empty means the normal speed here and is shown as 100, while the project keeps the empty
    // text until the user changes the box.
    speed->setValue(Shown(s.timePercent.empty() ? "100" : s.timePercent, 1, 300, 100));
    // "0" selects the first entry; other text, an empty one included, shows as filling the screen.
    fit->setCurrentIndex(s.pictureFit == "0" ? 0 : 1);
    exportAllowed->setChecked(s.exportForbidden != "1");
    QStringList lines;
    for (const std::string& l : s.captionLines) lines << Q(l);
    captions->setPlainText(lines.join('\n'));
    captionEvery->setValue(Shown(s.captionEvery, 1, 9999, 3));
    fontFace->setCurrentFont(QFont(Q(s.fontName)));
    fontFace->setEditText(Q(s.fontName));  // the saver's own face name, even one this machine maps to another
    fontSize->setValue(Shown(s.fontSize, 10, 50, 24));
    fontBold->setChecked(s.fontBold == "1");
    // The range is wide so that other layer counts are not clamped to 4: "4" and text that is no
    // number show as on, "1" or "3" as off.
    const bool shadowOn = Shown(s.shadowLayers, 0, 1000, 4) == 4;
    shadow->setChecked(shadowOn);
    // Set explicitly because toggled does not fire when the box already had this state, and the
    // button would then keep its old enabling.
    shadowColour->setEnabled(shadowOn);
    ShowColour(textColour, s.textColor);
    ShowColour(shadowColour, s.shadowColor);
    ShowColour(backgroundColour, s.backgroundColor);
    ShowColour(gradientTopColour, s.gradientTopColor);
    // Mode "3" counts only together with a picture. Without one, or with a mode other than "2",
    // the plain colour is shown.
    if (s.backgroundMode == "3" && project_.background) backgroundPicture->setChecked(true);
    else if (s.backgroundMode == "2") backgroundGradient->setChecked(true);
    else backgroundSolid->setChecked(true);
    backgroundFile->setText(project_.background ? Q(project_.background->DisplayName()) : "选择背景图片…");
    (s.linked ? linked : embedded)->setChecked(true);
    // Keeping the original player makes sense only for a saver that was opened, so without one the
    // box is disabled and shown unchecked, whatever keepStub holds.
    keepStub->setEnabled(project_.opened.has_value());
    keepStub->setChecked(project_.opened && project_.keepStub);
    pictureCount->setText(QString("共 %1 张图片").arg(model_->rowCount()));
    FillMusic();
    filling_ = false;
    // Called after the flag is cleared, which is harmless because the controls it fills are
    // connected to signals sent for user input alone.
    SelectionChanged();
}

void MakerWindow::ShowColour(QPushButton* button, const std::string& value)
{
    const QColor c = ColourOf(value);
    button->setFixedSize(48, 22);
    button->setStyleSheet(QString("background-color: %1; border: 1px solid #555;").arg(c.name()));
}

void MakerWindow::PickColour(QPushButton* button, std::string PackSpec::*field)
{
    const QColor chosen = QColorDialog::getColor(ColourOf(project_.show.*field), this, "选择颜色");
    // A cancelled colour dialog returns an invalid colour; leaving here keeps the stored text,
    // even one that ColourOf had to clamp.
    if (!chosen.isValid()) return;
    project_.show.*field = ColourText(chosen);
    ShowColour(button, project_.show.*field);
    Changed("修改颜色");
}

void MakerWindow::FillMusic()
{
    musicList->clear();
    for (size_t k = 0; k < project_.music.size(); ++k) {
        const SourceFile& m = project_.music[k];
        auto* item = new QListWidgetItem(Q(m.DisplayName()), musicList);
        // Each row remembers its index in project_.music. Names can repeat, so this number is what
        // ties a row to its file when rows are dragged or removed.
        item->setData(Qt::UserRole, int(k));
        item->setToolTip(Q(m.InSaver() ? m.DisplayName() : m.path));
    }
}

// Rebuilds project_.music in the order of the rows, through the index each row carries. With A, B,
// C and C dragged to the top, the rows carry 2, 0, 1 and the result is C, A, B. FillMusic must
// follow, as those indexes point into the old list; for the same reason other changes to the music
// have to call it as well.
void MakerWindow::MusicReordered()
{
    std::vector<SourceFile> music;
    for (int i = 0; i < musicList->count(); ++i)
        music.push_back(project_.music[size_t(musicList->item(i)->data(Qt::UserRole).toInt())]);
    project_.music = std::move(music);
    FillMusic();
    Changed("修改音乐列表");
}

void MakerWindow::PlayMusicSample()
{
    QListWidgetItem* item = musicList->currentItem();
    if (!item) return;
    const SourceFile& m = project_.music[size_t(item->data(Qt::UserRole).toInt())];
    try {
        // The audio device is opened on the first sample and kept for later ones. audio_ is set
        // last, so if opening throws, the next attempt starts over.
        if (!audio_) {
            OpenAudio();
            audio_ = std::make_unique<SaverContext>();
        }
        if (sample_) sample_->Stop();
        // Assigning destroys the previous player, which was stopped just before. This happens
        // ahead of rewriting the sample file that it may have been playing from.
        sample_ = std::make_unique<MediaPlayer>(audio_->time);
        std::string path = m.path;
        if (m.InSaver()) {
            // The media player opens files by name: an entry of a saver goes to a private file first.
            if (sampleFile_.empty())
                sampleFile_ =
                    PrivateTempDirectory() + "maker-sample-" + std::to_string(QCoreApplication::applicationPid());
            // The file name contains the process id, so two running makers do not overwrite each
            // other's sample. It is chosen once, and later samples from a saver reuse the same
            // file.
            WriteWholeFile(sampleFile_, ReadSourceBytes(m));
            path = sampleFile_;
        }
        sample_->RenderFile(path);
        sample_->Run();
        sampleEnd_.start(kSampleMs);
        statusBar()->showMessage("正在试听：" + Q(m.DisplayName()), kSampleMs);
    } catch (const std::exception& e) {
        Tell("无法播放“" + Q(m.DisplayName()) + "”：" + Q(e.what()));
    }
}

// Shows the values of the topmost selected picture, also when several are selected; nothing is
// written to the others until the user edits a control. An empty selection leaves the controls as
// they were.
void MakerWindow::SelectionChanged()
{
    const std::vector<int> rows = grid->SelectedRows();
    if (rows.empty()) return;
    const MakerPicture& p = project_.pictures[size_t(rows.front())];
    frameStyle->setCurrentIndex(Shown(p.frame, 0, 7, 0));
    // The range is one wider than the valid 0 to 6 on both sides, so a stored "9" becomes 7 and
    // then -1, which shows no entry, instead of passing for the last place. Text that is no number
    // shows as 0.
    const int place = Shown(p.textPlace, -1, 7, 0);
    textPlace->setCurrentIndex(place >= 0 && place <= 6 ? place : -1);
    pictureText->setText(Q(p.text));
}

void MakerWindow::ApplyToSelected(const std::function<void(MakerPicture&)>& change)
{
    ApplyTo(grid->SelectedRows(), change);
}

// Applies one change to the given rows and records it as one step, however many rows there are.
// Pass the control as typing when the call comes from a keystroke, so that successive calls can
// merge.
void MakerWindow::ApplyTo(const std::vector<int>& rows, const std::function<void(MakerPicture&)>& change,
                          const QObject* typing)
{
    bool any = false;
    for (int row : rows) {
        // Rows may come from a menu built earlier, so those outside the present list are skipped.
        if (row < 0 || row >= int(project_.pictures.size())) continue;
        MakerPicture& p = project_.pictures[size_t(row)];
        const MakerPicture before = p;
        change(p);
        // These three fields are what counts as a change. A callback that edits something else in
        // a picture would be neither redrawn nor recorded unless the comparison is extended.
        if (p.text == before.text && p.textPlace == before.textPlace && p.frame == before.frame) continue;
        any = true;
        model_->Changed(row);
    }
    // Choosing what a picture already has is no step.
    if (any) Changed("修改图片的设置", typing);
}

// Call it after project_ has been edited: it snapshots the project as it is now and takes
// recorded_ as the state before. While the controls are being filled it does nothing.
void MakerWindow::Changed(const QString& what, const QObject* typing)
{
    if (filling_) return;
    State now = Recorded(project_);
    history_.push(new ProjectStep(what, recorded_, now, typing, typingRun_, [this](const State& state) {
        // Runs on undo and redo. recorded_ has to follow the restored state, or the next edit
        // would store the undone state as its "before" and a later undo would jump to the wrong
        // place.
        Restore(*state);
        recorded_ = state;
    }));
    // Moved on after the push, since the new step needed the old value as its starting point. From
    // here the step and the window share one snapshot.
    recorded_ = std::move(now);
    UpdateTitle();
    preview_->ShowChanged(project_);
}

void MakerWindow::Restore(const MakerProject& state)
{
    // Snapshots carry neither the stub nor the opened saver, so both are taken out before the
    // assignment, which would otherwise erase them, and put back afterwards.
    std::string stub = std::move(project_.show.stub);
    std::optional<OpenedSaver> opened = std::move(project_.opened);
    project_ = state;
    project_.show.stub = std::move(stub);
    project_.opened = std::move(opened);
    // Typing after an undo must start its own step, even in the same text field, rather than merge
    // into one made before the undo.
    ++typingRun_;
    // The model goes first, because FillFromProject reads the row count and the selection from
    // what the model now presents.
    model_->Restored();
    FillFromProject();
    UpdateTitle();
    preview_->ShowChanged(project_);
}

void MakerWindow::UpdateTitle()
{
    QString title = "星帆图片屏幕保护制作";
    QString name;
    // The project file's name wins over that of an opened saver. A new project has neither, so its
    // title is the plain program name and shows no star even with unsaved changes.
    if (!projectPath_.isEmpty()) name = QFileInfo(projectPath_).fileName();
    else if (project_.opened) name = QFileInfo(Q(project_.opened->path)).fileName();
    if (!name.isEmpty()) title = name + (history_.isClean() ? "" : " *") + " - " + title;
    setWindowTitle(title);
}

void MakerWindow::Tell(const QString& text)
{
    // When report is set it receives the message in place of the box, so nothing waits for a
    // click.
    if (report) report(text);
    else QMessageBox::warning(this, "星帆图片屏幕保护制作", text);
}

// Sorts a mix of files and folders into pictures, music and the rest. Single files count as
// pictures by their first bytes and as music by their name. Pictures and music are gathered first
// and added once each, and the rejects end in one message instead of one per file.
void MakerWindow::AddPictureFiles(const QStringList& paths)
{
    std::vector<std::string> files;
    int64_t skipped = 0;
    QStringList music;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isDir()) {
            // Every picture below the folder, by its content, in name order (numbers by value).
            try {
                int64_t notPictures = 0;
                for (const CollectedPicture& c : CollectPictures({S(p)}, PictureSort::Name, nullptr, &notPictures))
                    files.push_back(c.path);
                // Songs in the folder become the show's music.
                QStringList songs;
                QDirIterator it(p, QDir::Files, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QString f = it.next();
                    if (IsMusicName(S(f)) && !QFileInfo(f).fileName().startsWith('.')) songs << f;
                }
                std::sort(songs.begin(), songs.end(),
                          [](const QString& a, const QString& b) { return NaturalLess(S(a), S(b)); });
                music << songs;
                // Songs are also among the files counted as not being pictures, so they are taken
                // off: 10 such files with 4 songs leave 6 skipped. The lower bound of 0 covers the
                // case where the two walks through the folder count differently.
                skipped += std::max<int64_t>(0, notPictures - songs.size());
            } catch (const std::exception& e) {
                // A folder that cannot be read is reported, and the loop goes on with the
                // remaining paths.
                Tell(Q(e.what()));
            }
            continue;
        }
        // Stays empty if the file cannot be read. The file is then judged by its name as music or
        // counted as skipped, without stopping the others.
        std::string head;
        try {
            head = ReadFileRange(S(p), 0, 32);
        } catch (const std::exception&) {
        }
        const PictureType type = DetectPictureType(head);
        // A type can be recognised and still not be readable on this machine, so both tests are
        // needed before the file goes into the list.
        if (type != PictureType::Unknown && CanReadPictureType(type)) files.push_back(S(p));
        else if (IsMusicName(S(p))) music << p;
        else ++skipped;
    }
    model_->AddFiles(files);
    AddMusicFiles(music);
    if (!files.empty()) statusBar()->showMessage(QString("添加了 %1 张图片").arg(files.size()), 5000);
    if (skipped)
        Tell(
            QString("有 %1 个文件不是能放进屏保的图片（%2），没有添加。").arg(skipped).arg(Q(PictureTypesText(false))));
}

void MakerWindow::AddPictureFolder(const QString& folder) { AddPictureFiles({folder}); }

void MakerWindow::AddMusicFiles(const QStringList& paths)
{
    bool added = false;
    QStringList refused;
    for (const QString& p : paths) {
        // Folders and paths that do not exist are passed over without a message; AddPictureFiles
        // is where folders are searched for songs.
        if (!QFileInfo(p).isFile()) continue;
        // Only what the player can play goes in, so the make cannot fail on it later.
        try {
            CheckMusicFile(S(p), project_.show.linked);
        } catch (const PackError&) {
            refused << QFileInfo(p).fileName();
            continue;
        }
        SourceFile f;
        f.path = S(p);
        project_.music.push_back(f);
        added = true;
    }
    if (!refused.isEmpty()) Tell("“" + refused.join("”、“") + "”不是可以播放的音乐文件，没有添加。");
    // When no file was accepted, no undo step is made.
    if (!added) return;
    FillMusic();
    Changed("添加音乐");
}

// The one way to put a different project in the window. The argument is complete before anything
// here runs, so a file that fails to load leaves the current project in place.
void MakerWindow::Replace(MakerProject project, const QString& projectPath)
{
    preview_->Stop();
    project_ = std::move(project);
    projectPath_ = projectPath;
    model_->Reset();
    FillFromProject();
    // Steps of the old project must not survive: Restore would combine its pictures with the new
    // project's stub and opened saver. Clearing comes after the model and controls are refreshed,
    // and also marks the history clean.
    history_.clear();
    // The snapshot has to be of the new project, or the first undo would bring back the previous
    // one.
    recorded_ = Recorded(project_);
    UpdateTitle();
    preview_->ShowChanged(project_);
}

void MakerWindow::NewProject() { Replace(MakerProject(), {}); }

bool MakerWindow::OpenSaver(const QString& path)
{
    try {
        // The project path is emptied: saving a project asks for a new name, and the title falls
        // back to the name of the opened saver.
        Replace(OpenSaverFile(S(path)), {});
        statusBar()->showMessage(
            QString("已打开屏保：%1 张图片，%2 首音乐").arg(project_.pictures.size()).arg(project_.music.size()), 8000);
        return true;
    } catch (const std::exception& e) {
        Tell(Q(e.what()));
        return false;
    }
}

bool MakerWindow::OpenProject(const QString& path)
{
    try {
        Replace(ProjectFromJson(ReadWholeFile(S(path))), path);
        int missing = 0;
        // Missing files are counted and told but stay in the project, so it opens complete and
        // works again once they are back in place.
        for (const MakerPicture& p : project_.pictures) missing += !FileExists(p.file.path);
        if (missing) Tell(QString("有 %1 张图片找不到了，它们显示为“无法读取”。").arg(missing));
        return true;
    } catch (const std::exception& e) {
        Tell("无法打开项目：" + Q(e.what()));
        return false;
    }
}

bool MakerWindow::SaveProject(const QString& path)
{
    try {
        // Writing comes first. If it throws, the path, the title and the unsaved mark stay as they
        // were.
        ReplaceFileAtomically(S(path), ProjectJson(project_));
        projectPath_ = path;
        history_.setClean();
        UpdateTitle();
        statusBar()->showMessage("项目已保存：" + path, 5000);
        return true;
    } catch (const std::exception& e) {
        Tell("无法保存项目：" + Q(e.what()));
        return false;
    }
}

// What is told before any work starts: a show needs pictures and a style.
bool MakerWindow::CanMake()
{
    // Checked here so that the make and the export give the same messages and start no dialog in
    // vain.
    if (project_.pictures.empty()) {
        Tell("请先添加图片。");
        return false;
    }
    if (std::none_of(project_.show.styles.begin(), project_.show.styles.end(), [](bool b) { return b; })) {
        Tell("请最少选中一种切换花式！");
        return false;
    }
    return true;
}

bool MakerWindow::MakeSaver(const QString& path)
{
    if (!CanMake()) return false;
    try {
        // The result is thrown away; the call is there for the exceptions, which are told before a
        // progress dialog appears.
        ToPackSpec(project_);  // what can be told before the work starts
    } catch (const std::exception& e) {
        Tell(Q(e.what()));
        return false;
    }
    MakeDialog dialog(project_, S(path), this);
    const int result = dialog.Run();
    if (result != QDialog::Accepted) {
        // Cancelling and failing both end the dialog without Accepted. The job tells them apart,
        // so a cancel gives a quiet status message and no error box.
        if (!dialog.Job().Cancelled()) Tell("屏保没有做成：" + Q(dialog.Job().Error()));
        else statusBar()->showMessage("已取消，没有写入文件", 5000);
        return false;
    }
    try {
        // The entries now lie elsewhere in the file the history's states point into.
        if (RepointAfterMake(project_, S(path))) {
            // The old states refer to places in a file that has been rewritten, so undoing to them
            // would read the wrong bytes. The history is given up and starts again from the
            // repointed project.
            history_.clear();
            recorded_ = Recorded(project_);
        }
    } catch (const std::exception& e) {
        // The saver is already written at this point, so a failure here is told but the make still
        // counts as successful.
        Tell(Q(e.what()));
    }
    history_.setClean();  // a made saver holds the work: nothing to lose
    FillFromProject();
    UpdateTitle();
    AfterMake(path);
    return true;
}

void MakerWindow::AfterMake(const QString& path)
{
    // A callback set by the owner replaces the question box and the offer to install.
    if (afterMake) {
        afterMake(path);
        return;
    }
    if (AskWhatNext("屏保已做好", "屏幕保护已经做好：\n" + path, "安装", path)) InstallSaver(path);
}

// The box at the end of a make or an export: `first` (true when chosen), the file's folder in the
// file manager, or close.
bool MakerWindow::AskWhatNext(const QString& title, const QString& text, const QString& first, const QString& path)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, this);
    QPushButton* chosen = box.addButton(first, QMessageBox::AcceptRole);
    QPushButton* show = box.addButton("在文件管理器中显示", QMessageBox::ActionRole);
    box.addButton("关闭", QMessageBox::RejectRole);
    box.exec();
    // Opens the containing folder, not the file. This choice returns false, as does closing the
    // box, so the caller acts only on its first button.
    if (box.clickedButton() == show) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    return box.clickedButton() == chosen;
}

void MakerWindow::ChooseAndExportVideo()
{
    if (project_.pictures.empty()) {
        Tell("请先添加图片。");
        return;
    }
    const QScreen* shown = screen();
    // Screen geometry is in device-independent pixels, so it is multiplied by the ratio to get
    // real ones: 1280 x 720 at 1.5 gives 1920 x 1080. Without a screen an empty size is passed.
    const std::vector<VideoSize> sizes =
        VideoSizes(shown ? shown->geometry().size() * shown->devicePixelRatio() : QSize());
    QStringList labels;
    for (const VideoSize& v : sizes) labels << v.label;
    bool ok = false;
    // The list is not editable and starts on its second entry, index 1.
    const QString chosen = QInputDialog::getItem(this, "导出视频", "视频大小：", labels, 1, false, &ok);
    if (!ok) return;
    const QString name = projectPath_.isEmpty() ? "我的屏保" : QFileInfo(projectPath_).completeBaseName();
    QString path =
        QFileDialog::getSaveFileName(this, "导出视频", LastFolder("videos") + "/" + name + ".mp4", "MP4 视频 (*.mp4)");
    if (path.isEmpty()) return;
    RememberFolder("videos", path);
    if (QFileInfo(path).suffix().toLower() != "mp4") path += ".mp4";
    // The dialog returns the label, not its index, so it is looked up again; a label that is not
    // found gives -1, which becomes the first size.
    ExportVideo(path, sizes[size_t(std::max<qsizetype>(0, labels.indexOf(chosen)))].size);
}

// The show is made into a saver in a private folder first: the player renders what it would play.
bool MakerWindow::ExportVideo(const QString& path, QSize size)
{
    if (!CanMake()) return false;
    // Removes the folder and the saver in it when this function returns, on success, failure or
    // cancel alike. The video dialog must therefore be finished by then, which Run sees to.
    QTemporaryDir work;
    if (!work.isValid()) {
        Tell("视频没有导出：无法建立临时文件夹");
        return false;
    }
    const QString saver = work.filePath("show.scr");
    try {
        // Unlike MakeSaver this neither repoints the project nor marks the history clean: the
        // saver is temporary, and an export does not save the user's work. The dialog ends with
        // the try block, before rendering starts.
        MakeDialog make(project_, S(saver), this);
        if (make.Run() != QDialog::Accepted) {
            if (!make.Job().Cancelled()) Tell("视频没有导出：" + Q(make.Job().Error()));
            else statusBar()->showMessage("已取消，没有写入文件", 5000);
            return false;
        }
    } catch (const std::exception& e) {
        Tell("视频没有导出：" + Q(e.what()));
        return false;
    }
    VideoDialog video(saver, path, size, this);
    if (video.Run() != QDialog::Accepted) {
        // The cancel test comes first, so that stopping the export is not reported as an error.
        if (video.Cancelled()) statusBar()->showMessage("已取消，没有写入文件", 5000);
        else Tell("视频没有导出：" + video.Error());
        return false;
    }
    AfterExport(path);
    return true;
}

void MakerWindow::AfterExport(const QString& path)
{
    if (afterExport) {
        afterExport(path);
        return;
    }
    if (AskWhatNext("视频已导出", "视频已经导出：\n" + path, "打开", path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The player's own install flow, as a saver run under an .exe name would take after "安装".
void MakerWindow::InstallSaver(const QString& path)
{
    SaverContext ctx;
    PrepareStartup(ctx, S(path), "");
    // The namespace is needed: inside the class the plain name finds this member function, not the
    // installer's.
    starsail::InstallSaver(ctx);
}

bool MakerWindow::ConfirmDiscard()
{
    // With no pictures in the list, changes to the settings alone are dropped without a question.
    // An unchanged history needs none either, whether it was saved, made into a saver or just
    // opened.
    if (history_.isClean() || project_.pictures.empty()) return true;
    return QMessageBox::question(this, "星帆图片屏幕保护制作", "当前的修改还没有保存成项目或屏保，要放弃吗？") ==
           QMessageBox::Yes;
}

void MakerWindow::closeEvent(QCloseEvent* event)
{
    // With report set the window closes without asking, since a question box would wait for a
    // click.
    if (!report && !ConfirmDiscard()) {
        event->ignore();
        return;
    }
    preview_->Stop();
    event->accept();
}

bool MakerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Undo and redo keys typed in a text field go to the window's history, not the field's own.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        isAncestorOf(static_cast<QWidget*>(watched))) {
        // Qt sends ShortcutOverride before the key itself, to let the focused widget claim it. The
        // test above limits this to widgets inside this window, so separate dialogs keep their own
        // undo keys.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination k = key->keyCombination();
        // The keys are read from the actions rather than written out again, so they follow the
        // platform's undo key and changes made in BuildMenus.
        for (const QAction* a : {undo, redo})
            for (const QKeySequence& s : a->shortcuts())
                if (s.count() == 1 && s[0] == k) {
                    // Left ignored and stopped here, the event never reaches the text field, so
                    // the field cannot claim the key and Qt goes on to trigger the window's
                    // action. Single-key sequences are the ones compared, as one event carries one
                    // combination.
                    event->ignore();
                    return true;
                }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MakerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts files over the parts of the window that do not take the drop themselves; the grid
    // handles its own and reports through FilesDropped.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MakerWindow::dropEvent(QDropEvent* event)
{
    const QStringList files = LocalFiles(event->mimeData());
    // URLs that are not local files end here unaccepted.
    if (files.isEmpty()) return;
    // Music dropped anywhere goes to the music list, pictures and folders to the pictures.
    AddPictureFiles(files);
    event->acceptProposedAction();
}

}  // namespace starsail::maker
