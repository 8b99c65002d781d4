// The maker's window "星帆图片屏幕保护制作": pictures, music and show settings on the left, the
// live preview on the right; it makes, opens and saves savers and projects.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QUndoStack>

#include "PictureModel.h"
#include "PreviewPane.h"
#include "Project.h"
#include "Thumbnails.h"

namespace starsail {
class MediaPlayer;
struct SaverContext;
}  // namespace starsail

namespace starsail::maker {

// The picture grid: thumbnails in show order, reordered by dragging, files dropped from a file
// manager added.
class PictureGrid : public QListView {
    Q_OBJECT
public:
    explicit PictureGrid(QWidget* parent = nullptr);
    std::vector<int> SelectedRows() const;

signals:
    void FilesDropped(const QStringList& paths);
    void RowsDropped(const std::vector<int>& rows, int before);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// A small drawing of a frame shape (the mask of style 1..7 over a picture-coloured rectangle).
QIcon FrameIcon(int style, QSize size);
// The names of the seven text places and the eight frame choices, as the lists show them.
QStringList TextPlaceNames();
QStringList FrameNames();
// The folder a file dialog of this kind ("pictures", "music", "savers", "projects") opens in: where
// the last one chose, else the home folder.
QString LastFolder(const QString& kind);
void RememberFolder(const QString& kind, const QString& chosen);

class MakerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MakerWindow(QWidget* parent = nullptr);
    ~MakerWindow() override;

    // What the menus and buttons do; the dialogs that choose files are replaceable by tests.
    void AddPictureFiles(const QStringList& paths);  // folders are walked, in name order
    void AddPictureFolder(const QString& folder);
    void AddMusicFiles(const QStringList& paths);
    bool OpenSaver(const QString& path);
    bool OpenProject(const QString& path);
    bool SaveProject(const QString& path);
    // Makes the saver with the progress dialog; true when it was made.
    bool MakeSaver(const QString& path);
    // Renders the show into an MP4 of that size with the progress dialog; true when it was written.
    bool ExportVideo(const QString& path, QSize size);
    // The player's own install flow for a made saver, as "安装" after a make runs it.
    void InstallSaver(const QString& path);
    void NewProject();

    MakerProject& Project() { return project_; }
    QUndoStack& History() { return history_; }
    // The menu a right click on the pictures opens, for the given rows (shown or tested).
    QMenu* PictureMenu(const std::vector<int>& rows, QWidget* parent);
    PictureModel& Pictures() { return *model_; }
    PreviewPane& Preview() { return *preview_; }
    // The fields show the project again (after it was replaced).
    void FillFromProject();
    // Messages go here instead of a box when set (tests).
    std::function<void(const QString&)> report;
    // Called with the made saver's path instead of the question what to do next (tests).
    std::function<void(const QString&)> afterMake;
    // Called with the video's path instead of the question what to do with it (tests).
    std::function<void(const QString&)> afterExport;

    // The controls, for tests and screenshots.
    PictureGrid* grid;
    QListWidget* musicList;
    QListWidget* styleList;
    QListWidget* effectList;
    QSpinBox* interval;
    QSpinBox* speed;
    QRadioButton* inOrder;
    QRadioButton* randomOrder;
    QPlainTextEdit* captions;
    QSpinBox* captionEvery;
    QFontComboBox* fontFace;
    QSpinBox* fontSize;
    QCheckBox* fontBold;
    QPushButton* textColour;
    QCheckBox* shadow;
    QPushButton* shadowColour;
    QRadioButton* backgroundSolid;
    QRadioButton* backgroundGradient;
    QRadioButton* backgroundPicture;
    QPushButton* backgroundColour;
    QPushButton* gradientTopColour;
    QPushButton* backgroundFile;
    QComboBox* fit;
    QCheckBox* exportAllowed;
    QRadioButton* embedded;
    QRadioButton* linked;
    QCheckBox* keepStub;
    QComboBox* frameStyle;
    QLineEdit* pictureText;
    QComboBox* textPlace;
    QLabel* pictureCount;
    QAction* undo;
    QAction* redo;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildPicturesTab();
    QWidget* BuildMusicTab();
    QWidget* BuildSettingsTab();
    void BuildMenus();
    // The show changed: one step on the undo history, preview again, title marked. Changes made
    // one after another through the same typing control join into one step.
    void Changed(const QString& what = "修改设置", const QObject* typing = nullptr);
    // Goes back to a state of the history.
    void Restore(const MakerProject& state);
    void ShowHelp();
    void ShowAbout();
    void Tell(const QString& text);
    void FillMusic();
    void MusicReordered();
    void PlayMusicSample();
    void SelectionChanged();
    void ApplyToSelected(const std::function<void(MakerPicture&)>& change);
    void ApplyTo(const std::vector<int>& rows, const std::function<void(MakerPicture&)>& change,
                 const QObject* typing = nullptr);
    void PickColour(QPushButton* button, std::string PackSpec::*field);
    void ShowColour(QPushButton* button, const std::string& value);
    void UpdateTitle();
    void AfterMake(const QString& path);
    bool CanMake();
    bool AskWhatNext(const QString& title, const QString& text, const QString& first, const QString& path);
    void ChooseAndExportVideo();
    void AfterExport(const QString& path);
    bool ConfirmDiscard();
    // The window shows another project from now on.
    void Replace(MakerProject project, const QString& projectPath);

    MakerProject project_;
    std::shared_ptr<const MakerProject> recorded_;  // the project as the last step of the history left it
    QUndoStack history_;
    int typingRun_ = 0;  // a new run of typing begins when the selection changes
    ThumbnailLoader loader_;
    PictureModel* model_;
    PreviewPane* preview_;
    QTabWidget* tabs_;
    QString projectPath_;
    bool filling_ = false;  // fields are being set from the project: no change to write back
    std::unique_ptr<SaverContext> audio_;
    std::unique_ptr<MediaPlayer> sample_;
    QTimer sampleEnd_;
    std::string sampleFile_;
};

}  // namespace starsail::maker
