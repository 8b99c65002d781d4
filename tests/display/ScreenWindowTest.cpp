// The window shows what the stage composes, also after partial presentations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>

#include "display/ScreenWindow.h"

namespace starsail {
namespace {

void Pattern(Surface& s, int seed)
{
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) s.Row(y)[x] = ToPixel(Rgb(x * 7 + seed, y * 5 + seed, (x ^ y) + seed));
    s.Touch();
}

// What the backing store holds in the window's area.
QImage Shown(ScreenWindow& w)
{
    auto* image = static_cast<QImage*>(w.backingStore()->paintDevice());
    return image->copy(0, 0, w.width(), w.height()).convertToFormat(QImage::Format_RGB32);
}

TEST(ScreenWindow, PartialPresentationsKeepTheWindowEqualToTheStage)
{
    Stage stage(64, 48);
    stage.SetBackColor(Rgb(10, 20, 30));
    Surface dst("dst", 64, 48), src("src", 64, 48), moving("moving", 16, 12);
    for (Surface* s : {&dst, &src, &moving}) stage.Add(*s);
    Pattern(dst, 0);
    Pattern(src, 90);
    Pattern(moving, 180);
    src.SetVisible(false);
    ScreenWindow window(stage);
    EXPECT_FALSE(window.UsesPresenter());  // offscreen: Qt's backing store shows it
    window.setGeometry(0, 0, 64, 48);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.backingStore()->paintDevice()->devType(), QInternal::Image);
    window.Present(stage.TakeDirty());
    EXPECT_EQ(Shown(window), stage.Compose());

    // Small copies, a move that uncovers the background, a blend: each presented only in its parts.
    dst.Copy(3, 4, 5, 6, src, 3, 4);
    dst.Copy(50, 40, 14, 8, src, 0, 0);
    moving.Move(40 * kTwipsPerPixel, 30 * kTwipsPerPixel);
    window.Present(stage.TakeDirty());
    EXPECT_EQ(Shown(window), stage.Compose());
    dst.Move(8 * kTwipsPerPixel, -4 * kTwipsPerPixel);
    dst.Blend(0, 0, 64, 20, src, 0, 0, 100);
    window.Present(stage.TakeDirty());
    EXPECT_EQ(Shown(window), stage.Compose());
    EXPECT_EQ(FromPixel(Shown(window).pixel(2, 47)), Rgb(10, 20, 30));
    // Many scattered blocks between two presentations.
    for (int k = 0; k < 200; ++k) dst.Copy((k * 13) % 60, (k * 7) % 44, 2, 1, src, (k * 5) % 60, (k * 11) % 44);
    window.Present(stage.TakeDirty());
    EXPECT_EQ(Shown(window), stage.Compose());

    // A grab paints through a painter into a pixmap: the same pixels.
    EXPECT_EQ(window.grab().toImage().convertToFormat(QImage::Format_RGB32), stage.Compose());
}

}  // namespace
}  // namespace starsail
