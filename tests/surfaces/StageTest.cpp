// What the screen shows and which part of it a presentation must update.
#include <gtest/gtest.h>

#include "surfaces/Stage.h"

namespace starsail {
namespace {

TEST(Stage, ComposesVisibleSurfacesInStackingOrderAtTheirPlaces)
{
    Stage stage(8, 6);
    stage.SetBackColor(Rgb(9, 9, 9));
    Surface low("low", 8, 6), high("high", 4, 4), hidden("hidden", 8, 6);
    low.SetBackColor(Rgb(1, 0, 0));
    high.SetBackColor(Rgb(0, 2, 0));
    hidden.SetBackColor(Rgb(0, 0, 3));
    hidden.SetVisible(false);
    for (Surface* s : {&low, &high, &hidden}) stage.Add(*s);
    high.Move(2 * kTwipsPerPixel, 1 * kTwipsPerPixel);
    QImage out = stage.Compose();
    EXPECT_EQ(FromPixel(out.pixel(0, 0)), Rgb(1, 0, 0));
    EXPECT_EQ(FromPixel(out.pixel(2, 1)), Rgb(0, 2, 0));
    EXPECT_EQ(FromPixel(out.pixel(5, 4)), Rgb(0, 2, 0));
    EXPECT_EQ(FromPixel(out.pixel(6, 4)), Rgb(1, 0, 0));
    low.Raise();
    EXPECT_EQ(FromPixel(stage.Compose().pixel(2, 1)), Rgb(1, 0, 0));
    low.Move(-8 * kTwipsPerPixel, 0);  // moved off: the form's background shows where nothing covers
    EXPECT_EQ(FromPixel(stage.Compose().pixel(7, 5)), Rgb(9, 9, 9));
}

TEST(Stage, DirtyPartsFollowPixelChangesAndMoves)
{
    Stage stage(100, 80);
    Surface dst("dst", 100, 80), src("src", 100, 80), hidden("hidden", 100, 80);
    hidden.SetVisible(false);
    for (Surface* s : {&hidden, &src, &dst}) stage.Add(*s);
    EXPECT_EQ(stage.TakeDirty(), QRegion(0, 0, 100, 80));  // everything, the first time
    EXPECT_TRUE(stage.TakeDirty().isEmpty());

    dst.Copy(10, 0, 2, 80, src, 10, 0);
    dst.Copy(90, 0, 2, 80, src, 90, 0);
    hidden.Copy(0, 0, 50, 50, src, 0, 0);  // hidden surfaces change nothing on the screen
    EXPECT_EQ(stage.TakeDirty(), QRegion(10, 0, 2, 80) | QRegion(90, 0, 2, 80));

    dst.Copy(95, 70, 20, 20, src, 0, 0);  // clipped to the surface
    EXPECT_EQ(stage.TakeDirty(), QRegion(95, 70, 5, 10));

    // Scattered changes stay apart up to the slots; beyond them they merge, still covering each one.
    for (int k = 0; k < 20; ++k) dst.SetPixel(k * 5, k * 4, 0);
    QRegion some = stage.TakeDirty();
    EXPECT_EQ(some.rectCount(), 20);
    EXPECT_EQ(some.boundingRect(), QRect(0, 0, 96, 77));
    Stage big(1000, 800);
    Surface wide("wide", 1000, 800);
    big.Add(wide);
    big.TakeDirty();
    for (int k = 0; k < 100; ++k) wide.SetPixel(k * 10, (k * 370) % 800, 0);
    QRegion many = big.TakeDirty();
    int64_t area = 0;
    for (const QRect& r : many) area += int64_t(r.width()) * r.height();
    for (int k = 0; k < 100; ++k) EXPECT_TRUE(many.contains(QPoint(k * 10, (k * 370) % 800))) << k;
    EXPECT_LE(area, 100 * 32 * 32) << "scattered changes stay small parts of the screen";
    EXPECT_TRUE(big.TakeDirty().isEmpty());

    src.SetTop(15);  // under the opaque dst: nothing on the screen changes
    EXPECT_TRUE(stage.TakeDirty().isEmpty());
}

TEST(Stage, DirtyPartsStayNearTheChangesOfManySmallOnes)
{
    Stage stage(1000, 800);
    Surface dst("dst", 1000, 800);
    stage.Add(dst);
    stage.TakeDirty();
    auto areaOf = [](const QRegion& region) {
        int64_t area = 0;
        for (const QRect& r : region) area += int64_t(r.width()) * r.height();
        return area;
    };
    // Cells along a diagonal only touch at their corners: they stay apart instead of becoming
    // the square they span.
    for (int k = 0; k < 20; ++k) dst.SetPixel(10 + k, 10 + k, 0);
    QRegion diagonal = stage.TakeDirty();
    EXPECT_EQ(areaOf(diagonal), 20);
    for (int k = 0; k < 20; ++k) EXPECT_TRUE(diagonal.contains(QPoint(10 + k, 10 + k))) << k;
    // A strip that grows row by row stays one rectangle.
    for (int y = 0; y < 50; ++y) dst.SetPixel(500, y, 0);
    EXPECT_EQ(stage.TakeDirty(), QRegion(500, 0, 1, 50));
    // Beyond the slots: a long diagonal keeps to the tiles it crosses.
    for (int k = 0; k < 800; ++k) dst.SetPixel(k, k, 0);
    QRegion tiles = stage.TakeDirty();
    for (int k = 0; k < 800; ++k) ASSERT_TRUE(tiles.contains(QPoint(k, k))) << k;
    EXPECT_LE(areaOf(tiles), 2 * 25 * 32 * 32);
    // Columns the whole height: the tile rows with the same runs join, one rectangle per column.
    Stage wide(3000, 800);
    Surface broad("broad", 3000, 800);
    wide.Add(broad);
    wide.TakeDirty();
    for (int x = 20; x < 3000; x += 64) broad.Copy(x, 0, 1, 800, broad, x, 0);
    QRegion columns = wide.TakeDirty();
    EXPECT_EQ(columns.rectCount(), 47);
    for (int x = 20; x < 3000; x += 64) EXPECT_TRUE(columns.contains(QRect(x, 0, 1, 800))) << x;
    EXPECT_EQ(areaOf(columns), 47 * 32 * 800);
}

TEST(Stage, ComposesARegionOfManyPartsAndNothingElse)
{
    Stage stage(300, 200);
    stage.SetBackColor(Rgb(7, 7, 7));
    Surface low("low", 300, 200), high("high", 100, 60);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) low.Row(y)[x] = ToPixel(Rgb(x & 255, y, 1));
    high.SetBackColor(Rgb(0, 200, 0));
    stage.Add(low);
    stage.Add(high);
    high.Move(250 * kTwipsPerPixel, 170 * kTwipsPerPixel);  // partly off the stage
    low.Move(-5 * kTwipsPerPixel, 0);                       // the background shows at the right edge
    const QImage whole = stage.Compose();
    QRegion region;
    for (int k = 0; k < 60; ++k) region |= QRect((k * 37) % 290, (k * 23) % 190, 3 + k % 7, 2 + k % 5);
    region |= QRect(240, 150, 60, 50);
    // Shown at an offset into a larger image, as into a backing store with the window further in.
    QImage out(320, 230, QImage::Format_RGB32);
    out.fill(0xFF123456u);
    stage.ComposeRegion(reinterpret_cast<uint32_t*>(out.bits()), out.bytesPerLine() / 4, out.width(), out.height(),
                        region, QPoint(10, 20));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QPoint p(x - 10, y - 20);
            const uint32_t want = region.contains(p) ? whole.pixel(p) : 0xFF123456u;
            ASSERT_EQ(out.pixel(x, y), want) << x << "," << y;
        }
}

TEST(Stage, AMovedSurfaceDirtiesItsOldAndNewPlaceOnly)
{
    Stage stage(100, 80);
    Surface back("back", 100, 80), small("small", 10, 10), top("top", 20, 20);
    for (Surface* s : {&back, &small, &top}) stage.Add(*s);
    top.Move(80 * kTwipsPerPixel, 60 * kTwipsPerPixel);
    stage.TakeDirty();

    small.Move(30 * kTwipsPerPixel, 5 * kTwipsPerPixel);
    EXPECT_EQ(stage.TakeDirty(), QRegion(0, 0, 10, 10) | QRegion(30, 5, 10, 10));
    small.Move(75 * kTwipsPerPixel, 55 * kTwipsPerPixel);  // partly under top, which hides that part
    EXPECT_EQ(stage.TakeDirty(), QRegion(30, 5, 10, 10) | (QRegion(75, 55, 10, 10) - QRegion(80, 60, 20, 20)));
    small.SetVisible(false);
    EXPECT_EQ(stage.TakeDirty(), QRegion(75, 55, 10, 10) - QRegion(80, 60, 20, 20));
    small.SetVisible(true);
    small.Raise();  // raised above top: its whole place shows it now
    EXPECT_EQ(stage.TakeDirty(), QRegion(75, 55, 10, 10));
    stage.SetBackColor(Rgb(1, 2, 3));
    EXPECT_EQ(stage.TakeDirty(), QRegion(0, 0, 100, 80));
}

}  // namespace
}  // namespace starsail
