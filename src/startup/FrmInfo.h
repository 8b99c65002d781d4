// FrmInfo: the install dialog a saver shows when it runs under an ".exe" name. Its answer is
// InstallChoice: 1 install, 2 run, 0 neither (cancel or the close box).
#pragma once
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "show/SaverContext.h"

namespace starsail {

class FrmInfo : public QDialog {
public:
    explicit FrmInfo(SaverContext& ctx, QWidget* parent = nullptr);

    QLabel* LblChoose;
    QLabel* LblInstall;
    QLabel* LblRun;
    QPushButton* CmdInstall;
    QPushButton* CmdRun;
    QPushButton* CmdCancel;

private:
    void Choose(int choice);
    SaverContext& ctx_;
};

// The install dialog: sets ctx.start.InstallChoice (1 install, 2 run, 0 neither).
void RunFrmInfo(SaverContext& ctx);

}  // namespace starsail
