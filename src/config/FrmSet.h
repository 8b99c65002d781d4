// FrmSet: the settings dialog. It shows the saver's settings as the show package and the settings
// file give them, writes each change into ctx.settings at once, and on OK saves the settings file.
// It also exports the saver's files and uninstalls the saver.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "platform/ShowCounts.h"
#include "show/SaverContext.h"
#include "surfaces/Surface.h"

namespace starsail {

// The program icon of every window (drawn here, so no file has to be found at run time).
QIcon ProgramIcon();
// The font of the dialogs: the Song face at 9 points, as the system's dialogs use it.
QFont DialogFont();

// What the font dialog answers: the chosen font and the text colour.
struct FontChoice {
    QFont font;
    Colour colour = 0;
};

// Windows key codes of the key-release rules: 48..57 the digit row, 96..105 the numeric pad.
int WindowsKeyCode(int qtKey, bool keypad);

class FrmSet : public QDialog {
public:
    explicit FrmSet(SaverContext& ctx, QWidget* parent = nullptr);

    // Reads the show package and the settings file and fills the controls.
    void Form_Load();

    // The system dialogs, replaceable by tests. Each answers nothing when the user cancels.
    std::function<std::optional<Colour>(Colour initial)> chooseColour;
    std::function<std::optional<FontChoice>(const FontChoice& initial)> chooseFont;
    std::function<std::string()> chooseFolder;  // empty: cancelled

    // Handlers; the controls' events call them (key codes as Windows gives them).
    void TxtTime_KeyUp(int keyCode);
    void TxtTimePercent_KeyUp(int keyCode);
    void TxtLoop_KeyUp(int keyCode);
    void VScrollTime_Change();
    void VScrollTimePercent_Change();
    void ChkShadow_Click();
    void LblShadowColor_Click();
    void CmdFont_Click();
    void CmdExport_Click();
    void CmdUnInstall_Click();
    void CmdOk_Click();
    void CmdCancel_Click();

    StyleSet StyleTicks() const;
    EffectSet EffectTicks() const;
    // 0, or 1 when the uninstallation failed.
    int ExitStatus() const { return exitStatus_; }

    QLabel* LblStyles;
    QListWidget* StyleList;
    QLabel* LblEffects;
    QListWidget* FontList;
    QGroupBox* OrderGroup;
    QLabel* LblOrder;
    QRadioButton* OptInOrder;
    QRadioButton* OptRandom;
    QGroupBox* TimeGroup;
    QLabel* LblInterval;
    QLineEdit* TxtTime;
    QScrollBar* VScrollTime;
    QLabel* LblSeconds;
    QLabel* LblPace;
    QLineEdit* TxtTimePercent;
    QScrollBar* VScrollTimePercent;
    QLabel* LblPercent;
    QGroupBox* CaptionGroup;
    QLabel* LblCaption;
    QLabel* LblEvery;
    QLineEdit* TxtLoop;
    QLabel* LblPicturesOnce;
    QCheckBox* ChkShadow;
    QLabel* LblShadowColor;
    QPushButton* CmdFont;
    QFrame* RuleUpper;  // with RuleLower, the etched rule above the buttons
    QFrame* RuleLower;
    QPushButton* CmdUnInstall;
    QPushButton* CmdExport;
    QPushButton* CmdOk;
    QPushButton* CmdCancel;
    QLabel* LblMadeBy;
    QLabel* LblSettingsPlace = nullptr;  // only when the settings go to the config folder

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetSwatch(Colour c);
    void ShowSettingsPlace();
    Colour SwatchColour() const { return swatch_; }

    SaverContext& ctx_;
    Colour swatch_ = 0;
    int exitStatus_ = 0;
};

// The settings dialog; "/U" loads it hidden and uninstalls. Returns the exit status.
int RunFrmSet(SaverContext& ctx, bool uninstallOnly);

}  // namespace starsail
