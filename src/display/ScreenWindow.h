// The screen presentation of a form: a borderless window that shows a Stage (its visible surfaces in
// stacking order) and reports input. The event pump decides when it is repainted. On a local X11
// display it shows the stage through X11Presenter, and Qt paints nothing and keeps no backing store
// for it; elsewhere (other platforms, no MIT-SHM, other visuals) Qt's backing store shows it.
#pragma once
#include <functional>
#include <memory>

#include <QImage>
#include <QWidget>

#include "surfaces/Stage.h"

namespace starsail {

class X11Presenter;

class ScreenWindow : public QWidget {
    Q_OBJECT
public:
    explicit ScreenWindow(Stage& stage, QWidget* parent = nullptr);
    ~ScreenWindow() override;

    // Input as the player's handlers want it: window pixel coordinates.
    std::function<void(int x, int y)> onClick;
    std::function<void(int key)> onKey;
    std::function<void(int x, int y)> onMouseMove;
    std::function<void()> onCloseRequest;

    // Repaints now with what the stage shows, within region (stage pixels).
    void Present(const QRegion& region);
    // Whether the screen goes through our presenter (once shown; until then, whether it may).
    bool UsesPresenter() const { return wantPresenter_; }
    const X11Presenter* Presenter() const { return presenter_.get(); }
    QPaintEngine* paintEngine() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool EnsurePresenter();  // false: the backing store shows the window from now on
    Stage& stage_;
    bool wantPresenter_ = false;
    std::unique_ptr<X11Presenter> presenter_;
};

// A monitor the show does not play on: black, the pointer hidden, input reported in global
// pixel coordinates. On X11 the server fills it (its background pixel), so Qt keeps no backing
// store for it either.
class CoverWindow : public QWidget {
    Q_OBJECT
public:
    explicit CoverWindow(QWidget* parent = nullptr);
    QPaintEngine* paintEngine() const override;

    std::function<void()> onClick;
    std::function<void()> onKey;
    std::function<void(int globalX, int globalY)> onMouseMove;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool serverFills_ = false;
};

}  // namespace starsail
