/*
 * Asks in a small fixed dialog whether to install or run the saver, and returns the answer through
 * ctx.start.InstallChoice. RunFrmInfo resets the choice and blocks in exec; Choose stores 1 or 2
 * before it accepts, while cancelling or closing leaves the 0. The labels and buttons are children
 * of the form and are freed with it.
 */
#include "startup/FrmInfo.h"

#include <QGuiApplication>
#include <QScreen>

#include "config/FrmSet.h"

namespace starsail {

namespace {
// Places in twips, 15 to the pixel.
QRect Twips(int left, int top, int width, int height) { return QRect(left / 15, top / 15, width / 15, height / 15); }

QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);  // "<安装>" is text, not markup
    // No width is passed in, so the label takes its size from the text, after the format is fixed.
    label->adjustSize();
    label->move(left / 15, top / 15);
    return label;
}
}  // namespace

FrmInfo::FrmInfo(SaverContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ctx_(ctx)
{
    setWindowTitle(QString::fromUtf8("星帆图片屏幕保护安装程序"));
    setWindowIcon(ProgramIcon());
    setFont(DialogFont());
    // 325 by 106 pixels.
    setFixedSize(4875 / 15, 1590 / 15);

    LblChoose = MakeLabel(this, "请选择要进行的操作：", 375, 225);
    LblInstall = MakeLabel(this, "<安装> — 将这个屏幕保护安装为系统当前屏幕保护", 375, 480);
    LblRun = MakeLabel(this, "<运行> — 直接运行这个屏幕保护", 375, 735);

    CmdInstall = new QPushButton(QString::fromUtf8("安装"), this);
    CmdInstall->setGeometry(Twips(645, 1125, 870, 345));
    CmdRun = new QPushButton(QString::fromUtf8("运行"), this);
    CmdRun->setGeometry(Twips(1950, 1125, 870, 345));
    CmdCancel = new QPushButton(QString::fromUtf8("取消"), this);
    CmdCancel->setGeometry(Twips(3255, 1125, 870, 345));
    // A focused auto-default button would take over the Enter key; with this off, Enter stays with
    // the install button.
    CmdRun->setAutoDefault(false);
    CmdCancel->setAutoDefault(false);
    CmdInstall->setDefault(true);
    CmdInstall->setFocus();

    connect(CmdInstall, &QPushButton::clicked, this, [this] { Choose(1); });
    connect(CmdRun, &QPushButton::clicked, this, [this] { Choose(2); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Without a screen the position is left to the system.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void FrmInfo::Choose(int choice)
{
    ctx_.start.InstallChoice = choice;
    accept();
}

void RunFrmInfo(SaverContext& ctx)
{
    ctx.start.InstallChoice = 0;
    FrmInfo form(ctx);
    form.exec();
}

}  // namespace starsail
