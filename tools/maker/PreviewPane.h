// The live preview: the real player runs as a child process and draws the show into this pane's
// own native window, fed a temporary linked saver of the project (pictures that live inside a
// saver, or whose names the player would not take, are put beside it first). A change of the show
// restarts it; "全屏预览" plays the same saver full screen.
#pragma once
#include <map>
#include <memory>
#include <string>

#include <QFutureWatcher>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "Project.h"
#include "package/PictureImport.h"

namespace starsail::maker {

// The player next to this program, else the one on the path.
QString PlayerProgram();

// The files a preview has made so far (converted photos, entries copied out of savers), kept from
// one preview to the next.
class PreviewFiles {
public:
    explicit PreviewFiles(const std::string& dir);
    ~PreviewFiles();
    const std::string& Dir() const { return dir_; }
    // A file the player opens by name for a picture or music file: the file itself, or a copy,
    // conversion or link in the directory.
    std::string Playable(const SourceFile& file, bool music);

private:
    std::string dir_;
    std::unique_ptr<PictureImport> import_;
    std::map<std::string, std::string> done_;
    int links_ = 0;
};

// Writes a linked saver of the project for the player to show, every file it needs beside it.
// Returns the saver's path; PackError when the show cannot be made.
std::string WritePreviewSaver(const MakerProject& project, PreviewFiles& files, const std::string& name);

enum class ShowPart { Style, Effect };
// The show that plays just one transition style, or one caption effect, of project: a picture a
// second, and with an effect a caption before every picture (a sample line when it has none).
MakerProject OnlyThis(const MakerProject& project, ShowPart part, int code);

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;

    // The show changed: plays it again shortly (changes in a row restart it once).
    void ShowChanged(const MakerProject& project);
    // Plays only this style or effect (named so in the status line) until the show changes.
    void PlayOnly(const MakerProject& project, ShowPart part, int code, const QString& name);
    // The show the preview plays next or now (null before the first).
    const MakerProject* Shown() const { return pending_ ? pending_.get() : current_.get(); }
    QString StatusText() const;
    void Stop();
    void PlayFullScreen();
    // Off: changes are remembered but no player is started (tests, or a window without display).
    void SetLive(bool live);
    bool Playing() const { return player_->state() != QProcess::NotRunning; }
    QWidget* Screen() const { return screen_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceScreen();
    void Start();
    void Launch(const QString& saver);

    QWidget* holder_;  // the screen keeps the shape of the real screen inside it
    QWidget* screen_;
    QLabel* status_;
    QPushButton* fullScreen_;
    QPushButton* whole_;                  // back to the whole show after a single style or effect
    std::unique_ptr<MakerProject> show_;  // the project's own show while one part plays
    QString only_;                        // the part that plays alone, empty for the whole show
    QProcess* player_;
    QProcess* fullPlayer_;
    QTimer restart_;
    std::unique_ptr<MakerProject> pending_;  // the show to play next
    std::unique_ptr<MakerProject> current_;
    QFutureWatcher<QString> preparing_;
    std::string dir_;
    std::unique_ptr<PreviewFiles> files_;
    int serial_ = 0;
    bool live_ = true;
};

}  // namespace starsail::maker
