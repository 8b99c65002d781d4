// TERM and INT while a dialog and a box over it are open: both close at once, and no later box
// waits for anyone.
#include <csignal>

#include <gtest/gtest.h>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "platform/MessageBox.h"
#include "platform/StopSignal.h"

namespace starsail {
namespace {

int gAsked = 0;
BoxAnswer AnswerYes(const std::string&, const std::string&)
{
    ++gAsked;
    return BoxAnswer::Yes;
}

TEST(StopSignal, ClosesTheOpenDialogsAndDeclinesLaterBoxes)
{
    for (int signal : {SIGTERM, SIGINT}) {
        ForgetStopSignal();
        WatchStopSignals();
        QDialog dialog;
        QMessageBox box(&dialog);
        box.setText("?");
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        bool boxShown = false, guardFired = false;
        // The dialog opens a modal box; the signal comes while both wait in their event loops.
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(0, &box, [&] {
                boxShown = box.isVisible();
                ::raise(signal);
            });
            box.exec();
        });
        QTimer guard;  // hang guard only
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            guardFired = true;
            box.done(0);
            dialog.done(0);
        });
        guard.start(30000);
        dialog.exec();
        guard.stop();
        EXPECT_TRUE(boxShown);
        EXPECT_FALSE(guardFired) << "signal " << signal << " left the dialogs open";
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(StopSignalNumber(), signal);

        // A box asked for afterwards is answered No without anyone being asked.
        gAsked = 0;
        SetBoxResponder(AnswerYes);
        EXPECT_EQ(
            ShowMessageBox("你决定要卸载Sea屏幕保护吗？", "注意", BoxButtons::YesNo, BoxIcon::Question, BoxAnswer::Yes),
            BoxAnswer::No);
        EXPECT_EQ(gAsked, 0);
        SetBoxResponder(nullptr);
    }
    ForgetStopSignal();
    EXPECT_EQ(StopSignalNumber(), 0);
}

}  // namespace
}  // namespace starsail
