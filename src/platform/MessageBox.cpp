/*
 * Decides how a message box gets its answer. A stop signal already received comes first: the text
 * is printed and the box declined. Otherwise a responder answers if one is set, and without one
 * the Qt platform decides between printing and a modal dialog. A signal can also arrive while the
 * dialog is open, so the stop state is read again after it closes.
 */
#include "platform/MessageBox.h"

#include <cstdio>

#include <QGuiApplication>
#include <QMessageBox>

#include "platform/StopSignal.h"

namespace starsail {

namespace {
BoxResponder gResponder = nullptr;
}

void SetBoxResponder(BoxResponder responder) { gResponder = responder; }

bool CanShowDialogs()
{
    const QString p = QGuiApplication::platformName();
    return !p.isEmpty() && p != "offscreen" && p != "minimal";
}

BoxAnswer ShowMessageBox(const std::string& text, const std::string& title, BoxButtons buttons, BoxIcon icon,
                         BoxAnswer defaultAnswer)
{
    if (buttons == BoxButtons::Ok) defaultAnswer = BoxAnswer::Ok;
    // Once the process is asked to end, no box waits for anyone: it goes to standard error and
    // counts as declined.
    const bool stopping = StopSignalNumber() != 0;
    if (stopping) defaultAnswer = buttons == BoxButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No;
    if (gResponder && !stopping) return gResponder(text, title);
    if (!CanShowDialogs() || stopping) {
        std::string shown = text;
        // A bare CR would send a terminal back to the start of the line and overwrite the text; a
        // CR LF pair becomes two line feeds.
        for (char& c : shown)
            if (c == '\r') c = '\n';
        std::fprintf(stderr, "[%s] %s\n", title.c_str(), shown.c_str());
        return defaultAnswer;
    }
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(title));
    QString t = QString::fromStdString(text);
    t.replace('\r', '\n');
    box.setText(t);
    switch (icon) {
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::None: break;
    }
    if (buttons == BoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any default but No, including the parameter's own Ok, selects Yes.
        box.setDefaultButton(defaultAnswer == BoxAnswer::No ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Must come before exec(): the notifier on the event loop is what lets a signal reject this
    // dialog while it waits.
    WatchStopSignals();
    int r = box.exec();
    if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
    // A stop overrides even a click on Yes.
    if (StopSignalNumber() != 0) return BoxAnswer::No;
    return r == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace starsail
