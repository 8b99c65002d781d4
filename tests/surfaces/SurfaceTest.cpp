// Raster operations of surfaces and pixel buffers: the exact blend, signed-extent stretches,
// clipping, raster code 1 and the smooth stretch of a pixel buffer.
#include <cstdlib>
#include <functional>
#include <random>

#include <cstring>

#include <gtest/gtest.h>

#include "support/Synthetic.h"
#include "surfaces/PixelBuffer.h"
#include "surfaces/Stage.h"
#include "surfaces/Surface.h"

namespace starsail {
namespace {

using test::FillCoordinates;

TEST(SurfaceBlend, ExactFormulaForEverySourceDestinationAndAlpha)
{
    // Source channels vary with x, destination channels with y: one blend covers all (s, d) pairs
    // for one alpha, each channel with a different pairing.
    Surface src("src", 256, 256), base("base", 256, 256), dst("dst", 256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            src.SetPixel(x, y, Rgb(x, 255 - x, x ^ 0x5A));
            base.SetPixel(x, y, Rgb(y, y ^ 0xA5, 255 - y));
        }
    long failures = 0;
    for (int a = 0; a <= 255; ++a) {
        dst.Copy(0, 0, 256, 256, base, 0, 0);
        dst.Blend(0, 0, 256, 256, src, 0, 0, a);
        for (int y = 0; y < 256; ++y) {
            const uint32_t* row = dst.Row(y);
            for (int x = 0; x < 256; ++x) {
                const Colour got = FromPixel(row[x]);
                const int r = (x * a + y * (255 - a)) / 255;
                const int g = ((255 - x) * a + (y ^ 0xA5) * (255 - a)) / 255;
                const int b = ((x ^ 0x5A) * a + (255 - y) * (255 - a)) / 255;
                if (got != Rgb(r, g, b) || (row[x] >> 24) != 0xFF) {
                    if (++failures < 10) ADD_FAILURE() << "s/d " << x << "/" << y << " alpha " << a;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Large blends and copies are shared out by rows (and blends run eight pixels at a time): the
// result must be the same as one row at a time, to the last pixel of every row and band.
TEST(SurfaceBlend, LargeAreasSplitByRowsGiveTheRowByRowResult)
{
    const int W = 1023, H = 700;
    Surface src("src", W, H), dst("dst", W, H);
    FillCoordinates(src, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) dst.Row(y)[x] = ToPixel(Rgb((x * 7) ^ y, y * 3, x + y));
    Surface expected("expected", W, H);
    expected.Copy(0, 0, W, H, dst, 0, 0);
    for (int y = 1; y < H - 2; ++y)
        for (int x = 3; x < W - 1; ++x) {
            const uint32_t s = src.Row(y + 2)[x - 2], d = expected.Row(y)[x];
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = (int((s >> (8 * k)) & 255) * 77 + int((d >> (8 * k)) & 255) * 178) / 255;
            expected.Row(y)[x] = 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
        }
    dst.Blend(3, 1, W - 4, H - 3, src, 1, 3, 77);
    EXPECT_EQ(dst.Image(), expected.Image());

    // A copy between surfaces and a sideways copy within one surface.
    dst.Copy(5, 4, W - 9, H - 6, src, 2, 1);
    for (int y = 4; y < H - 2; ++y)
        for (int x = 5; x < W - 4; ++x) expected.Row(y)[x] = src.Row(y - 3)[x - 3];
    EXPECT_EQ(dst.Image(), expected.Image());
    dst.Copy(0, 0, W - 1, H, dst, 1, 0);
    for (int y = 0; y < H; ++y) std::memmove(expected.Row(y), expected.Row(y) + 1, size_t(W - 1) * 4);
    EXPECT_EQ(dst.Image(), expected.Image());
}

TEST(SurfaceBlend, OffsetRectanglesAreClippedToBothSurfaces)
{
    Surface src("src", 10, 10), dst("dst", 20, 20);
    src.SetBackColor(Rgb(255, 255, 255));
    dst.SetBackColor(Rgb(0, 0, 0));
    // 8 x 8 from (6, 6) of src: only 4 x 4 exist; the destination starts left of and above dst.
    dst.Blend(-2, -1, 8, 8, src, 6, 6, 128);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool blended = x <= 1 && y <= 2;  // destination columns -2..1, rows -1..2
            EXPECT_EQ(dst.GetPixel(x, y), blended ? Rgb(128, 128, 128) : 0u) << x << "," << y;
        }
}

// Signed extents: a negative extent covers origin + extent + 1 .. origin, so the origin pixel is kept.
TEST(SurfaceStretchCopy, SignedExtentsMirror)
{
    struct Case {
        const char* name;
        int x, y, w, h, xs, ys, ws, hs;
        std::function<bool(int x, int y, int& sx, int& sy)> source;  // false: dst pixel untouched
    };
    const int W = 12, H = 8;
    const std::vector<Case> cases = {
        {"identity", 0, 0, W, H, 0, 0, W, H,
         [](int x, int y, int& sx, int& sy) {
             sx = x;
             sy = y;
             return true;
         }},
        {"mirror by source width", 0, 0, W, H, W - 1, 0, -W, H,
         [](int x, int y, int& sx, int& sy) {
             sx = W - 1 - x;
             sy = y;
             return true;
         }},
        {"mirror by destination height", 0, H - 1, W, -H, 0, 0, W, H,
         [](int x, int y, int& sx, int& sy) {
             sx = x;
             sy = H - 1 - y;
             return true;
         }},
        {"both extents negative keep the orientation", 9, 0, -10, H, 9, 0, -10, H,
         [](int x, int y, int& sx, int& sy) {
             sx = x;
             sy = y;
             return x <= 9;
         }},
        {"negative destination covers left of its origin", 5, 0, -4, H, 0, 0, 4, H,
         [](int x, int y, int& sx, int& sy) {
             sx = 5 - x;
             sy = y;
             return x >= 2 && x <= 5;
         }},
        {"mirrored band reaching past the source", 8, 0, -6, H, 8, 0, 6, H,
         [](int x, int y, int& sx, int& sy) {
             sx = 16 - x;
             sy = y;
             return x >= 5 && x <= 8;
         }},
        {"twice as large", 0, 0, W, H, 2, 1, W / 2, H / 2,
         [](int x, int y, int& sx, int& sy) {
             sx = 2 + x / 2;
             sy = 1 + y / 2;
             return true;
         }},
        {"partly outside the destination", -3, 5, W, H, 0, 0, W, H,
         [](int x, int y, int& sx, int& sy) {
             sx = x + 3;
             sy = y - 5;
             return y >= 5 && x + 3 < W;
         }},
    };
    for (const Case& c : cases) {
        Surface src("src", W, H), dst("dst", W, H);
        FillCoordinates(src, 255);
        FillCoordinates(dst, 0);
        dst.StretchCopy(c.x, c.y, c.w, c.h, src, c.xs, c.ys, c.ws, c.hs);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int sx = 0, sy = 0;
                const bool drawn = c.source(x, y, sx, sy);
                const Colour want = drawn ? Rgb(sx, sy, 255) : Rgb(x, y, 0);
                ASSERT_EQ(dst.GetPixel(x, y), want) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(SurfaceStretchCopy, MirrorOntoItself)
{
    Surface s("s", 9, 3);
    FillCoordinates(s, 7);
    s.StretchCopy(0, 0, 9, 3, s, 8, 0, -9, 3);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(s.GetPixel(x, 1), Rgb(8 - x, 1, 7)) << x;
}

TEST(SurfaceCopy, ClipsToBothSurfacesAndHandlesOverlap)
{
    Surface src("src", 10, 10), dst("dst", 8, 8);
    FillCoordinates(src, 255);
    FillCoordinates(dst, 0);
    // Source rectangle starting left of src and destination reaching past dst.
    dst.Copy(5, -2, 10, 10, src, -1, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int sx = x - 5 - 1, sy = y + 2 + 3;
            const bool copied = x >= 6 && sy < 10 && y < 8;  // sx >= 0 and the rows that exist
            EXPECT_EQ(dst.GetPixel(x, y), copied ? Rgb(sx, sy, 255) : Rgb(x, y, 0)) << x << "," << y;
        }
    // Empty, negative and far-away rectangles draw nothing.
    Surface before("before", 8, 8);
    before.Copy(0, 0, 8, 8, dst, 0, 0);
    dst.Copy(0, 0, 0, 5, src, 0, 0);
    dst.Copy(0, 0, -3, 5, src, 0, 0);
    dst.Copy(100, 0, 5, 5, src, 0, 0);
    dst.Copy(0, 0, 5, 5, src, 50, 50);
    EXPECT_EQ(dst.Image(), before.Image());

    // A copy onto itself moving down keeps the rows it has not yet copied.
    Surface s("s", 4, 6);
    FillCoordinates(s, 1);
    s.Copy(0, 2, 4, 4, s, 0, 0);
    for (int y = 2; y < 6; ++y) EXPECT_EQ(s.GetPixel(3, y), Rgb(3, y - 2, 1)) << y;
    s.Copy(0, 0, 4, 4, s, 0, 2);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(s.GetPixel(1, y), Rgb(1, y, 1)) << y;
}

TEST(SurfaceBlacken, TurnsOnlyTheClippedRectangleBlack)
{
    Surface s("s", 6, 5);
    FillCoordinates(s, 200);
    s.Blacken(-2, 3, 5, 10);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(s.GetPixel(x, y), (x <= 2 && y >= 3) ? 0u : Rgb(x, y, 200)) << x << "," << y;
}

// A surface of one colour holds no pixel memory: new, erased, resized or read as a source it stays
// without, and every operation gives the pixels that a filled surface would have given.
TEST(SurfaceBlank, OneColourHoldsNoMemoryAndDrawsAsIfFilled)
{
    const int W = 61, H = 37;
    Surface blank("blank", W, H), filled("filled", W, H);
    EXPECT_TRUE(blank.Blank());
    blank.SetBackColor(Rgb(10, 200, 30));
    filled.Row(0);  // memory now: the eager path
    filled.SetBackColor(Rgb(10, 200, 30));
    filled.Row(0);
    EXPECT_TRUE(blank.Blank());
    EXPECT_FALSE(filled.Blank());
    EXPECT_EQ(blank.GetPixel(W - 1, H - 1), Rgb(10, 200, 30));
    blank.Resize(W + 9, H - 5);
    filled.Resize(W + 9, H - 5);
    EXPECT_TRUE(blank.Blank());
    EXPECT_EQ(blank.Width(), W + 9);
    EXPECT_EQ(blank.Height(), H - 5);

    // As a source: copies and blends read its colour and leave it without memory.
    Surface pattern("pattern", W + 9, H - 5), viaBlank("viaBlank", W + 9, H - 5), viaFilled("viaFilled", W + 9, H - 5);
    FillCoordinates(pattern, 0);
    for (Surface* d : {&viaBlank, &viaFilled}) d->Copy(0, 0, W + 9, H - 5, pattern, 0, 0);
    viaBlank.Blend(3, 2, 40, 20, blank, 1, 1, 90);
    viaFilled.Blend(3, 2, 40, 20, filled, 1, 1, 90);
    viaBlank.Copy(-4, 25, 30, 30, blank, 0, 0);
    viaFilled.Copy(-4, 25, 30, 30, filled, 0, 0);
    EXPECT_TRUE(blank.Blank());
    EXPECT_EQ(viaBlank.Image(), viaFilled.Image());

    // Drawn on, it gets its memory filled with its colour; erased, it gives it back.
    blank.FillBox(2, 2, 5, 5, Rgb(10, 200, 30));  // its own colour: still nothing to keep
    EXPECT_TRUE(blank.Blank());
    blank.Line(0, 0, 20, 9, Rgb(255, 0, 0));
    filled.Line(0, 0, 20, 9, Rgb(255, 0, 0));
    EXPECT_FALSE(blank.Blank());
    EXPECT_EQ(blank.Image(), filled.Image());
    blank.Cls();
    EXPECT_TRUE(blank.Blank());
    EXPECT_EQ(blank.Image().pixel(W, H - 6), 0xFF0AC81Eu);
}

// The stage shows a blank surface as its colour without giving it memory.
TEST(SurfaceBlank, TheStageShowsItsColour)
{
    Stage stage(20, 10);
    Surface low("low", 20, 10), blank("blank", 8, 6);
    FillCoordinates(low, 0);
    blank.SetBackColor(Rgb(0, 0, 255));
    blank.Move(15 * 3, 15 * 2);
    for (Surface* s : {&low, &blank}) stage.Add(*s);
    const QImage shown = stage.Compose();
    EXPECT_TRUE(blank.Blank());
    EXPECT_EQ(FromPixel(shown.pixel(3, 2)), Rgb(0, 0, 255));
    EXPECT_EQ(FromPixel(shown.pixel(10, 7)), Rgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(11, 8), low.Image().pixel(11, 8));
}

TEST(PixelBuffer, BottomUpRowsPaddedToFourBytes)
{
    Surface s("s", 5, 3);
    FillCoordinates(s, 9);
    PixelBuffer buf;
    ReadSurfacePixels(s, buf);
    EXPECT_EQ(buf.header.size, 40);
    EXPECT_EQ(buf.header.planes, 1);
    EXPECT_EQ(buf.header.bitCount, 24);
    EXPECT_EQ(buf.Stride(), 16);  // floor((3 * 5 + 3) / 4) * 4
    ASSERT_EQ(buf.bytes.size(), 48u);
    // The first stored row is the bottom one; blue, green, red.
    EXPECT_EQ(buf.bytes[0], 9);
    EXPECT_EQ(buf.bytes[1], 2);
    EXPECT_EQ(buf.bytes[2], 0);
    EXPECT_EQ(buf.bytes[32 + 3 * 4 + 1], 0);  // top row, x = 4: green = y = 0
    EXPECT_EQ(buf.bytes[32 + 3 * 4 + 2], 4);
}

// The smooth stretch: area averaging when shrinking, linear when enlarging, exact at 1:1.
TEST(StretchPixels, ShrinkAveragesAndOneToOneIsExact)
{
    Surface stripes("stripes", 16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) stripes.SetPixel(x, y, ((x + y) % 2) ? Rgb(200, 100, 0) : Rgb(0, 50, 255));
    PixelBuffer buf;
    ReadSurfacePixels(stripes, buf);
    // 2:1 on both axes: every output is the mean of a 2 x 2 checker cell.
    Surface half("half", 8, 4);
    StretchPixels(half, 0, 0, 8, 4, buf, 0, 0, 16, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(half.GetPixel(x, y), Rgb(100, 75, 128)) << x << "," << y;  // 127.5 rounds up
    // 2:1 across only: columns average, rows stay.
    Surface narrow("narrow", 8, 8);
    StretchPixels(narrow, 0, 0, 8, 8, buf, 0, 0, 16, 8);
    EXPECT_EQ(narrow.GetPixel(3, 5), Rgb(100, 75, 128));
    // 1:1, also from an offset and mirrored, gives the pixels themselves.
    Surface photo("photo", 37, 23), same("same", 37, 23);
    std::mt19937 rng(7);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) photo.SetPixel(x, y, Colour(rng() & 0xFFFFFF));
    ReadSurfacePixels(photo, buf);
    StretchPixels(same, 0, 0, 37, 23, buf, 0, 0, 37, 23);
    EXPECT_EQ(same.Image(), photo.Image());
    StretchPixels(same, 0, 0, 10, 10, buf, 36, 5, -10, 10);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(same.GetPixel(x, 4), photo.GetPixel(36 - x, 9)) << x;
}

TEST(StretchPixels, EnlargingInterpolatesAndClipsToTheDestination)
{
    Surface two("two", 2, 1);
    two.SetPixel(0, 0, Rgb(0, 0, 0));
    two.SetPixel(1, 0, Rgb(240, 240, 240));
    PixelBuffer buf;
    ReadSurfacePixels(two, buf);
    Surface wide("wide", 8, 2);
    wide.SetBackColor(Rgb(1, 2, 3));
    StretchPixels(wide, -2, 0, 10, 1, buf, 0, 0, 2, 1);
    // Output centres of 10 over 2 pixels: 0 at the left end, 240 at the right, linear between.
    int previous = -1;
    for (int x = 0; x < 8; ++x) {
        const int red = RedOf(wide.GetPixel(x, 0));
        EXPECT_GE(red, previous) << x;
        EXPECT_EQ(wide.GetPixel(x, 0), Rgb(red, red, red));
        previous = red;
    }
    // Output k has its centre at source (k + 0.5) / 5 - 0.5, clamped to the two pixels.
    EXPECT_EQ(RedOf(wide.GetPixel(0, 0)), 0);      // output 2: centre 0
    EXPECT_EQ(RedOf(wide.GetPixel(4, 0)), 192);    // output 6: centre 0.8
    EXPECT_EQ(RedOf(wide.GetPixel(7, 0)), 240);    // output 9: centre 1.4, beyond the last pixel
    EXPECT_EQ(wide.GetPixel(3, 1), Rgb(1, 2, 3));  // row 1 lies outside the destination rectangle
}

TEST(StretchPixels, GreatShrinksStayWithinTheSourceRange)
{
    // 201 pixels into one: the rounded weights overshoot and the first one turns negative. A bright
    // first pixel over dark ones must still give a dark result, across and down.
    for (bool across : {true, false}) {
        Surface line("line", across ? 201 : 1, across ? 1 : 201), out("out", 1, 1);
        line.SetPixel(0, 0, Rgb(255, 255, 255));
        PixelBuffer buf;
        ReadSurfacePixels(line, buf);
        StretchPixels(out, 0, 0, 1, 1, buf, 0, 0, line.Width(), line.Height());
        EXPECT_LE(RedOf(out.GetPixel(0, 0)), 2) << (across ? "across" : "down");
        // And the other way round: one dark pixel among bright ones stays bright.
        line.SetBackColor(Rgb(255, 255, 255));
        line.SetPixel(0, 0, 0);
        ReadSurfacePixels(line, buf);
        StretchPixels(out, 0, 0, 1, 1, buf, 0, 0, line.Width(), line.Height());
        EXPECT_GE(RedOf(out.GetPixel(0, 0)), 253) << (across ? "across" : "down");
    }
}

TEST(Stage, ComposesVisibleSurfacesBottomToTop)
{
    Stage stage(10, 8);
    stage.SetBackColor(Rgb(1, 1, 1));
    Surface bottom("bottom", 10, 8), middle("middle", 4, 4), top("top", 10, 8);
    for (Surface* s : {&bottom, &middle, &top}) stage.Add(*s);
    bottom.SetBackColor(Rgb(10, 0, 0));
    middle.SetBackColor(Rgb(0, 20, 0));
    top.SetBackColor(Rgb(0, 0, 30));
    middle.Move(2 * kTwipsPerPixel, 2 * kTwipsPerPixel);
    auto at = [&](int x, int y) {
        return FromPixel(reinterpret_cast<const uint32_t*>(stage.Compose().constScanLine(y))[x]);
    };
    // The top surface covers the stage: nothing beneath shows.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(at(x, y), Rgb(0, 0, 30));
    // Moved 3 pixels right, it uncovers the middle one over the bottom one.
    top.Move(3 * kTwipsPerPixel, 0);
    EXPECT_EQ(at(0, 0), Rgb(10, 0, 0));
    EXPECT_EQ(at(2, 3), Rgb(0, 20, 0));
    EXPECT_EQ(at(3, 3), Rgb(0, 0, 30));
    // Hidden surfaces do not show; with nothing covering, the background does.
    bottom.SetVisible(false);
    EXPECT_EQ(at(0, 0), Rgb(1, 1, 1));
    EXPECT_EQ(at(2, 2), Rgb(0, 20, 0));
    top.Move(0, 0);
    top.SetVisible(false);
    EXPECT_EQ(at(9, 7), Rgb(1, 1, 1));
    EXPECT_EQ(at(5, 5), Rgb(0, 20, 0));
}

// A surface takes over pixels drawn on another one (a composition made on a worker): its size and
// pixels, or the one colour of a blank surface, without erasing; the other is left empty.
TEST(Surface, TakePixelsMovesWhatWasDrawnAndErasesNothing)
{
    Surface drawn("drawn", 6, 4), shown("shown", 3, 3);
    drawn.SetBackColor(Rgb(0, 0, 200));
    drawn.FillBox(1, 1, 2, 2, Rgb(10, 20, 30));
    shown.SetBackColor(Rgb(5, 5, 5));
    shown.SetPixel(0, 0, Rgb(1, 2, 3));
    const QImage before = drawn.Image().copy();
    const QImage old = shown.TakePixels(drawn, Rgb(0, 0, 200));
    EXPECT_EQ(old.width(), 3);
    EXPECT_EQ(FromPixel(old.pixel(0, 0)), Rgb(1, 2, 3)) << "what it held comes back";
    EXPECT_EQ(shown.Width(), 6);
    EXPECT_EQ(shown.Height(), 4);
    EXPECT_TRUE(shown.Image() == before);
    EXPECT_EQ(shown.BackColor(), Rgb(0, 0, 200));
    EXPECT_EQ(drawn.Width(), 0);
    EXPECT_EQ(drawn.Height(), 0);
    EXPECT_TRUE(shown.TakeMoved()) << "a new size";

    Surface blank("blank", 5, 2);
    blank.SetBackColor(Rgb(7, 8, 9));
    shown.TakePixels(blank);  // the background colour stays
    EXPECT_TRUE(shown.Blank());
    EXPECT_EQ(shown.Width(), 5);
    EXPECT_EQ(shown.GetPixel(4, 1), Rgb(7, 8, 9));
    EXPECT_EQ(shown.BackColor(), Rgb(0, 0, 200));
}

// A shared copy is a full copy: drawing on either side afterwards leaves the other as it was.
TEST(Surface, ShareCopyIsACopyWhicheverSideIsDrawnOn)
{
    Surface canvas("canvas", 8, 6), screen("screen", 2, 2);
    canvas.FillBox(0, 0, 7, 5, Rgb(40, 50, 60));
    canvas.SetPixel(3, 3, Rgb(1, 2, 3));
    screen.ShareCopy(canvas);
    EXPECT_EQ(screen.Width(), 8);
    EXPECT_EQ(screen.Height(), 6);
    EXPECT_TRUE(screen.TakeMoved());
    EXPECT_EQ(screen.GetPixel(3, 3), Rgb(1, 2, 3));
    screen.SetPixel(3, 3, Rgb(9, 9, 9));
    EXPECT_EQ(canvas.GetPixel(3, 3), Rgb(1, 2, 3));
    canvas.Blacken(0, 0, 8, 6);
    EXPECT_EQ(screen.GetPixel(0, 0), Rgb(40, 50, 60));
    EXPECT_EQ(screen.GetPixel(3, 3), Rgb(9, 9, 9));

    Surface blank("blank", 4, 4);
    blank.SetBackColor(Rgb(7, 7, 7));
    screen.ShareCopy(blank);
    EXPECT_TRUE(screen.Blank());
    EXPECT_EQ(screen.GetPixel(3, 3), Rgb(7, 7, 7));
}

}  // namespace
}  // namespace starsail
