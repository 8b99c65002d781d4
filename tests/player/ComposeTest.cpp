// The composition of a picture on the reference canvas and its stretch onto PicSource, over saver
// files made by the writer.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <QBuffer>
#include <QColor>
#include <QImage>

#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/RunError.h"
#include "player/Compose.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Encodes a one-colour JPEG with 4:4:4 sampling, so chroma keeps full resolution. The tests rely
// on white coming back as exactly 255 in all channels and on a box edge staying sharp.
std::string SolidJpeg(int w, int h, Colour c = Rgb(255, 255, 255))
{
    // The size_t cast comes first so that the whole product is computed in size_t and cannot
    // overflow an int.
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = uint8_t(RedOf(c));
        pixels[i + 1] = uint8_t(GreenOf(c));
        pixels[i + 2] = uint8_t(BlueOf(c));
    }
    return test::EncodeJpeg(pixels, w, h, TJPF_RGB, TJSAMP_444, 95, nullptr);
}

// Qt writes the BMP into a byte array through a QBuffer, which has to be open for writing before
// the save. The array is declared before the buffer that points to it, so it outlives it.
std::string SolidBmp(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "BMP");
    return data.toStdString();
}

// Builds a picture carried inside the saver file: the path stays empty and the bytes and type tag
// are given. A linked picture is the reverse, a path with empty bytes and tag. Place and frame are
// texts, as the package stores them.
PackPicture Embedded(const std::string& tag, const std::string& bytes, const std::string& text = {},
                     const std::string& place = "0", const std::string& frame = "0")
{
    return PackPicture{PackFile{"", bytes, tag}, text, place, frame};
}

// A complete round trip for one test: the pack is written to a real saver file, read back into a
// fresh context, and composed from there. The directory is the first member, so it is destroyed
// last, after everything that may refer to files in it.
struct Show {
    TempDir dir;
    std::unique_ptr<SaverContext> ctx = std::make_unique<SaverContext>(true);
    PlayerSurfaces ps;
    ComposeState state;

    explicit Show(const PackSpec& pack, int screenW = 800, int screenH = 600)
    {
        // The file name is appended directly, so the directory's path has to end in a separator.
        const std::string path = dir.path + "Sea.scr";
        WriteSaverFile(pack, path);
        // The reader is handed only the context, so the path of the file to read must be stored
        // there before the call.
        ctx->start.OwnPath = path;
        ctx->start.WorkDir = dir.path;
        auto failure = ReadShowPackage(*ctx);
        EXPECT_FALSE(failure.has_value()) << (failure ? failure->what() : "");
        // Only the two screen-sized surfaces are prepared here. The tests expect composing to
        // bring PicTmp and P4 to the same size.
        ps.PicDst.Resize(screenW, screenH);
        ps.PicSource.Resize(screenW, screenH);
    }
    SaverSettings& s() { return ctx->settings; }
    // The same state object goes into each call, so text, place and frame can carry over from one
    // picture to the next within a test.
    void Compose(const std::string& picture) { ComposePicture(*ctx, ps, picture, state); }
};

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};
// Lets a failed comparison print the rectangle in readable form.
std::ostream& operator<<(std::ostream& o, const Box& b)
{
    return o << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}

// Where the canvas is bright (the white picture over a black background).
Box BrightBox(const Surface& s)
{
    // The box starts inside out, with the minimum beyond the right and bottom edges and the
    // maximum at -1, so the first bright pixel sets all four sides.
    int x0 = s.Width(), y0 = s.Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (RedOf(s.GetPixel(x, y)) > 128) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    // A right edge still at -1 means no pixel was bright, and the result is the all-zero box.
    // Otherwise both ends are inclusive, hence the + 1: columns 200 to 599 give a width of 400.
    return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(FitFactors, DownNeverAboveOneUpFillsTheLimitingDirection)
{
    // Both factors follow the tighter direction: 300 x 400 on 800 x 600 allows 2.67 across but 1.5
    // down, so up is 1.5. An up factor of 0 marks a picture larger than the reference in at least
    // one direction, even when the other fits exactly, as with 900 x 600.
    struct Case {
        double w, h, refW, refH;
        float down, up;
    } cases[] = {
        {400, 300, 800, 600, 1.0f, 2.0f},
        {1600, 900, 800, 600, 0.5f, 0.0f},
        {300, 400, 800, 600, 1.0f, 1.5f},
        {800, 600, 800, 600, 1.0f, 1.0f},
        {900, 600, 800, 600, float(800.0 / 900.0), 0.0f},
        {2048, 1536, 1024, 768, 0.5f, 0.0f},
        {1, 1, 800, 600, 1.0f, 600.0f},
    };
    for (const Case& c : cases) {
        // The comparison is exact, without tolerance: for a width of 900 the result must equal the
        // double quotient 800 / 900 rounded to float.
        EXPECT_EQ(FitDownFactor(c.w, c.h, c.refW, c.refH), c.down) << c.w << "x" << c.h;
        EXPECT_EQ(FitUpFactor(c.w, c.h, c.refW, c.refH), c.up) << c.w << "x" << c.h;
    }
    // A picture without a size cannot be fitted.
    for (auto [w, h, number] : {std::tuple{0.0, 0.0, err::Overflow}, {5.0, 0.0, err::DivisionByZero}}) {
        try {
            FitDownFactor(w, h, 800, 600);
            // Reached only if nothing was thrown. It records a failure without throwing, so the
            // catch below does not swallow it.
            ADD_FAILURE() << "fitted " << w << "x" << h;
        } catch (const RunError& e) {
            EXPECT_EQ(e.Number(), number);
        }
    }
}

TEST(ComposePicture, FitsAndCentresOnTheCanvas)
{
    // Fit "0" only shrinks, while "1" also enlarges. For 700 x 900 the height limits: 600 / 900 =
    // 0.6666667, the width becomes 466.67, rounded to 467, and the left edge (800 - 466.67) / 2 =
    // 166.67, rounded to 167.
    struct Case {
        int w, h;
        const char* fit;
        Box drawn;
        const char* factor;
    } cases[] = {
        {400, 300, "0", {200, 150, 400, 300}, "1"},       {1600, 900, "0", {0, 75, 800, 450}, "0.5"},
        {400, 300, "1", {0, 0, 800, 600}, "2"},           {300, 400, "1", {175, 0, 450, 600}, "1.5"},
        {300, 400, "0", {250, 100, 300, 400}, "1"},       {1600, 900, "1", {0, 75, 800, 450}, "0.5"},
        {700, 900, "1", {167, 0, 467, 600}, "0.6666667"},
    };
    PackSpec pack;
    for (const Case& c : cases) pack.pictures.push_back(Embedded("JPG", SolidJpeg(c.w, c.h)));
    Show show(pack);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        show.s().PictureFit = c.fit;
        // Pictures of an embedded package are chosen by their number as text, counted from 1.
        show.Compose(std::to_string(i + 1));
        EXPECT_EQ(show.ps.PicTmp.Width(), 800);
        EXPECT_EQ(BrightBox(show.ps.PicTmp), c.drawn) << c.w << "x" << c.h << " fit " << c.fit;
        EXPECT_EQ(show.state.scaleFactor, c.factor);
        // The canvas maps one to one onto an 800 x 600 screen.
        EXPECT_EQ(show.ps.PicSource.Image(), show.ps.PicTmp.Image());
    }
    // The large JPEG was decoded at half size in the DCT but placed by its true size.
    EXPECT_EQ(show.ctx->decode.FullWidth, 700);
}

// A white disc on black, centred.
std::string DiscJpeg(int w, int h, int radius)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distances are measured from pixel centres. With an even width, the two middle
            // columns lie at -0.5 and +0.5, which keeps the disc symmetric about the canvas
            // centre.
            const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
            if (dx * dx + dy * dy <= double(radius) * radius)
                std::fill_n(pixels.begin() + (size_t(y) * w + x) * 3, 3, 255);
        }
    return test::EncodeJpeg(pixels, w, h, TJPF_RGB, TJSAMP_444, 95, nullptr);
}

// The canvas is the screen on every shape: pictures keep their proportions, the gradient and the
// frame span the whole screen.
TEST(ComposePicture, CanvasHasTheScreensShapeAndResolution)
{
    const std::string photo = SolidJpeg(4000, 3000), circle = DiscJpeg(1200, 900, 400);
    for (auto [W, H] : {std::pair{1920, 1080}, {1920, 1200}, {2560, 1080}, {1080, 1920}, {1280, 1024}, {1366, 768}}) {
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
        PackSpec pack;
        pack.pictures.push_back(Embedded("JPG", photo));
        pack.pictures.push_back(Embedded("JPG", circle));
        pack.pictures.push_back(
            Embedded("JPG", SolidJpeg(W / 2, H / 2), "", "0", "4"));  // fills the canvas, oval frame
        Show show(pack, W, H);
        show.s().BackgroundMode = "2";
        show.s().GradientTopColor = "0";
        show.s().BackgroundColor = "16777215";
        show.Compose("1");
        for (const Surface* s : {&show.ps.PicTmp, &show.ps.P4}) {
            EXPECT_EQ(s->Width(), W);
            EXPECT_EQ(s->Height(), H);
        }
        EXPECT_EQ(show.ps.PicSource.Image(), show.ps.PicTmp.Image());
        // The 4:3 photo is shrunk to the limiting side and centred; the DCT-scaled decode is no smaller.
        const double f = std::min(W / 4000.0, H / 3000.0);
        Box drawn{Nearest((W - f * 4000) / 2), Nearest((H - f * 3000) / 2), Nearest(f * 4000), Nearest(f * 3000)};
        const Surface& canvas = show.ps.PicTmp;
        for (int x : {drawn.x, drawn.x + drawn.w - 1})
            for (int y : {drawn.y, drawn.y + drawn.h - 1})
                EXPECT_EQ(canvas.GetPixel(x, y), Rgb(255, 255, 255)) << x << ", " << y;
        if (drawn.x > 0) {
            EXPECT_NE(canvas.GetPixel(drawn.x - 1, H / 2), Rgb(255, 255, 255));
        }
        if (drawn.y > 0) {
            EXPECT_NE(canvas.GetPixel(W / 2, drawn.y - 1), Rgb(255, 255, 255));
        }
        // Drawn, the decoded picture holds no memory until it is asked for again.
        EXPECT_TRUE(show.ctx->decode.Parked);
        EXPECT_TRUE(show.ctx->decode.DecodedJpeg.bytes.empty());
        ASSERT_TRUE(UnparkDecodedJpeg(*show.ctx));
        EXPECT_GE(show.ctx->decode.DecodedJpeg.Width(), drawn.w);
        EXPECT_GE(show.ctx->decode.DecodedJpeg.Height(), drawn.h);
        // The gradient's hundred bands run from the top row to the bottom one.
        EXPECT_EQ(show.ps.P4.GetPixel(W - 1, 0), Rgb(3, 3, 3));
        EXPECT_EQ(show.ps.P4.GetPixel(0, H / 2 - 1), Rgb(128, 128, 128));
        EXPECT_EQ(show.ps.P4.GetPixel(W - 1, H - 1), Rgb(255, 255, 255));

        // The circle stays round.
        show.s().BackgroundMode = "1";
        show.s().BackgroundColor = "0";
        show.s().PictureFit = "1";
        show.Compose("2");
        const Box disc = BrightBox(show.ps.PicSource);
        const double k = std::min(W / 1200.0, H / 900.0);
        EXPECT_NEAR(disc.w, 800 * k, 2);
        EXPECT_NEAR(disc.h, 800 * k, 2);
        EXPECT_NEAR(disc.x + disc.w / 2.0, W / 2.0, 1);

        // The oval frame has the canvas's shape: on the middle lines it passes half opacity where
        // the 100 x 75 drawing does (96.7 x 71.8 from the centre), scaled to the canvas.
        show.s().BackgroundColor = "0";
        show.Compose("3");
        const Surface& out = show.ps.PicSource;
        for (auto [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}})
            EXPECT_EQ(out.GetPixel(x, y), Rgb(0, 0, 0));
        EXPECT_EQ(out.GetPixel(W / 2, H / 2), Rgb(255, 255, 255));
        auto firstBright = [&](bool across) {
            for (int t = 0; t < (across ? W : H); ++t)
                if (RedOf(across ? out.GetPixel(t, H / 2) : out.GetPixel(W / 2, t)) >= 128) return t;
            return -1;
        };
        EXPECT_NEAR(firstBright(true), W / 2.0 * (1 - 96.7 / 100), 6);
        EXPECT_NEAR(firstBright(false), H / 2.0 * (1 - 71.8 / 75), 6);
    }
}

// A portrait phone photo is stored lying on its side with EXIF orientation 6: it is fitted standing.
TEST(ComposePicture, PortraitPhotoStandsUpright)
{
    PackSpec pack;
    pack.pictures.push_back(Embedded("JPG", test::WithExif(SolidJpeg(4000, 3000), test::ExifSegment(6))));
    Show show(pack, 1920, 1080);
    show.Compose("1");
    EXPECT_EQ(BrightBox(show.ps.PicSource), (Box{555, 0, 810, 1080}));
    ASSERT_TRUE(UnparkDecodedJpeg(*show.ctx));
    EXPECT_GE(show.ctx->decode.DecodedJpeg.Height(), 1080);
}

TEST(ComposePicture, GradientBackgroundInAHundredBands)
{
    PackSpec pack;
    pack.pictures.push_back(Embedded("JPG", SolidJpeg(100, 100)));
    Show show(pack);
    show.s().BackgroundMode = "2";
    show.s().GradientTopColor = "0";
    show.s().BackgroundColor = "16777215";
    show.Compose("1");
    // On 600 rows a band is 6 rows high, and band n has n hundredths of 255. Rows 0 to 5 are band
    // 1, 2.55 rounded to 3; row 6 opens band 2 with 5; rows 294 to 299 are band 50 with 128.
    struct Band {
        int row, value;
    } bands[] = {{0, 3}, {3, 3}, {6, 5}, {296, 128}, {299, 128}, {594, 255}, {599, 255}};
    for (const Band& b : bands) {
        // Columns 10 and 790 lie outside the centred 100 x 100 picture, so the composed canvas
        // must show the same gradient there as the background surface.
        EXPECT_EQ(show.ps.P4.GetPixel(10, b.row), Rgb(b.value, b.value, b.value)) << "row " << b.row;
        EXPECT_EQ(show.ps.PicTmp.GetPixel(790, b.row), Rgb(b.value, b.value, b.value)) << "row " << b.row;
    }
}

TEST(ComposePicture, BackgroundPictureOfAnEmbeddedPackage)
{
    PackSpec pack;
    pack.backgroundMode = "3";
    pack.background = PackFile{"", SolidBmp(16, 12, QColor(10, 200, 30)), "BMP"};
    pack.pictures.push_back(Embedded("BMP", SolidBmp(200, 100, QColor(250, 250, 250))));
    Show show(pack, 320, 240);

    // Painted before any extraction: the background BMP comes from memory.
    PaintBackgroundPicture(*show.ctx, show.ps);
    // The 16 x 12 bitmap has to be stretched over the whole screen, so opposite corners are
    // checked.
    EXPECT_EQ(show.ps.PicDst.GetPixel(0, 0), Rgb(10, 200, 30));
    EXPECT_EQ(show.ps.PicDst.GetPixel(319, 239), Rgb(10, 200, 30));

    // Picture BMPs are read from the extraction directory.
    MakeExtractDir(*show.ctx);
    // The directory must exist before the files are written, and both steps must precede composing
    // a BMP picture.
    ExtractPayloadFiles(*show.ctx, show.s().EntryCount, show.ctx->start.WorkDir);
    show.Compose("1");
    EXPECT_EQ(show.ps.P4.GetPixel(319, 239), Rgb(10, 200, 30));
    EXPECT_EQ(show.ps.PicTmp.GetPixel(5, 5), Rgb(10, 200, 30));
    // The background's red of 10 stays below BrightBox's threshold and the picture's 250 is above
    // it, so the box is the picture alone, unscaled: (320 - 200) / 2 = 60 and (240 - 100) / 2 =
    // 70.
    EXPECT_EQ(BrightBox(show.ps.PicTmp), (Box{60, 70, 200, 100}));
}

TEST(ComposePicture, PictureTextInItsPlaceAtHalfTheFontSize)
{
    const std::string text = "星帆 Sea";
    PackSpec pack;
    pack.fontSize = "24";
    pack.textColor = "255";
    pack.pictures.push_back(Embedded("JPG", SolidJpeg(400, 300), text, "3"));
    pack.pictures.push_back(Embedded("JPG", SolidJpeg(400, 300), text, "7"));
    pack.pictures.push_back(Embedded("JPG", SolidJpeg(400, 300)));
    Show show(pack);
    Surface& out = show.ps.PicSource;

    // Place 3: a 34-pixel band at the bottom, centred, 12 points.
    show.Compose("1");
    // The text is drawn at 12 points, yet the surface is back at the full 24 once composing is
    // done.
    EXPECT_EQ(out.FontSize(), 24);
    // The expected text is drawn separately on an empty surface with the same font name, half the
    // size and the same colour, so the comparison does not depend on which font is installed.
    Surface expected("expected", 800, 600);
    expected.SetFontName(out.FontName());
    expected.SetFontSize(12);
    expected.SetForeColor(255);
    TextRect band{0, 566, 800, 600};
    expected.DrawText(QString::fromStdString(text), band, TextAlign::Centre, false);
    int textPixels = 0, mismatches = 0;
    // The picture covers rows 150 to 449. From row 450 down there is only black and the text, so
    // the two surfaces can be compared pixel by pixel.
    for (int y = 450; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            textPixels += out.GetPixel(x, y) != 0;
            mismatches += out.GetPixel(x, y) != expected.GetPixel(x, y);
        }
    // Guards against a font that draws nothing, where two empty bands would match.
    EXPECT_GT(textPixels, 50);
    EXPECT_EQ(mismatches, 0);

    // Place 7 draws nothing, and the size is restored all the same.
    show.Compose("3");
    // A deep copy, since the next compose draws on the same surface.
    const QImage plain = out.Image().copy();
    // A size differing from the package's 24 is set first; otherwise the check below would pass
    // even if composing never touched the size.
    out.SetFontSize(30);
    show.Compose("2");
    EXPECT_EQ(out.Image(), plain);
    EXPECT_EQ(out.FontSize(), 24);
    EXPECT_EQ(show.state.textPlace, 7);
}

// Off the reference screens the picture text is sized as a 1024 x 768 screen shows it, times the
// screen's height over 768, and its band and margin are scaled per axis: on 1920 x 1080 the 24-point
// caption size gives 16.875 points of text, a band of nearest(24 x 1.4 x 1.40625) = 47 rows and a
// margin of nearest(20 x 1.875) = 38 pixels; the caption size comes back as 33.75 points.
TEST(ComposePicture, PictureTextFollowsTheScreensScale)
{
    const std::string text = "星帆 Sea";
    PackSpec pack;
    pack.fontSize = "24";
    pack.textColor = "255";
    pack.pictures.push_back(Embedded("JPG", SolidJpeg(400, 300)));
    struct Case {
        const char* place;
        TextRect rect;
        TextAlign align;
    } cases[] = {
        {"1", {38, 0, 1920, 47}, TextAlign::Left},
        {"5", {0, 1033, 1882, 1080}, TextAlign::Right},
        {"6", {0, 516, 1920, 564}, TextAlign::Centre},
    };
    for (const Case& c : cases) pack.pictures.push_back(Embedded("JPG", SolidJpeg(400, 300), text, c.place));
    Show show(pack, 1920, 1080);
    Surface& out = show.ps.PicSource;
    show.Compose("1");
    EXPECT_DOUBLE_EQ(out.FontSize(), 33.75);
    Surface base("base", 1920, 1080);
    base.Copy(0, 0, 1920, 1080, out, 0, 0);
    const QImage plain = base.Image().copy();
    auto differences = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("place ") + cases[i].place);
        show.Compose(std::to_string(i + 2));
        EXPECT_DOUBLE_EQ(out.FontSize(), 33.75);
        Surface expected("expected", 1920, 1080);
        expected.Copy(0, 0, 1920, 1080, base, 0, 0);
        expected.SetFontName(out.FontName());
        expected.SetFontSize(12 * 1080 / 768.0);
        expected.SetForeColor(255);
        TextRect r = cases[i].rect;
        expected.DrawText(QString::fromStdString(text), r, cases[i].align, false);
        EXPECT_GT(differences(plain, expected.Image()), 100);
        EXPECT_EQ(differences(out.Image(), expected.Image()), 0);
    }
}

TEST(ComposePicture, LinkedPackageMatchesPathsExactly)
{
    TempDir files;
    const std::string a = files.path + "a.jpg", b = files.path + "b.jpg", other = files.path + "other.jpg";
    for (const std::string& p : {a, b, other}) WriteWholeFile(p, SolidJpeg(40, 30));
    PackSpec pack;
    pack.linked = true;
    // Two entries share the path of a but differ in text and place, which shows which of them is
    // used when a path matches more than once.
    pack.pictures.push_back(PackPicture{PackFile{a, "", ""}, "A1", "0", "0"});
    pack.pictures.push_back(PackPicture{PackFile{b, "", ""}, "B", "4", "2"});
    pack.pictures.push_back(PackPicture{PackFile{a, "", ""}, "A2", "1", "0"});
    Show show(pack);

    show.Compose(a);
    EXPECT_EQ(show.state.pictureText, "A2");  // the last match wins
    EXPECT_EQ(show.state.textPlace, 1);
    show.Compose(b);
    EXPECT_EQ(show.state.frameStyle, 2);
    show.Compose(other);  // no match: the previous values stay
    EXPECT_EQ(show.state.pictureText, "B");
    EXPECT_EQ(show.state.textPlace, 4);
    EXPECT_EQ(show.state.frameStyle, 2);
    // All three files are white and 40 x 30, so this shows that a picture was drawn centred and
    // unscaled, not which one.
    EXPECT_EQ(BrightBox(show.ps.PicTmp), (Box{380, 285, 40, 30}));
}

TEST(ComposePicture, BrokenJpegDrawsThePreviousPictureAndOtherFaultsEndTheShow)
{
    PackSpec pack;
    pack.pictures.push_back(Embedded("JPG", SolidJpeg(400, 300)));
    pack.pictures.push_back(Embedded("JPG", "these bytes are not a JPEG"));
    pack.pictures.push_back(Embedded("JPG", SolidJpeg(100, 100)));
    Show show(pack);
    show.Compose("1");
    show.Compose("2");
    // The box is that of picture 1: the failed decode raised no error and left the earlier picture
    // to be drawn again.
    EXPECT_EQ(BrightBox(show.ps.PicTmp), (Box{200, 150, 400, 300}));

    // Turns a thrown error into its number, and a compose without error into 0.
    auto errorOf = [&](const std::string& picture) {
        try {
            show.Compose(picture);
        } catch (const RunError& e) {
            return e.Number();
        }
        return 0;
    };
    // Settings are indexed from 1 like the pictures, and a change takes effect at the next
    // compose.
    show.s().PictureFrames.At(3) = "9";  // outside the strip
    EXPECT_NE(errorOf("3"), 0);
    // The frame is made valid again first, so that the next error can only come from the picture's
    // entry. A picture without a size then fails with the same number as 0 x 0 in the fit test.
    show.s().PictureFrames.At(3) = "0";
    show.s().Entries.At(3) = "PNG1000";  // no loader gives a picture: it has no size
    EXPECT_EQ(errorOf("3"), err::Overflow);
    // The package holds three pictures, so number 4 is past the end of the list.
    EXPECT_EQ(errorOf("4"), err::SubscriptOutOfRange);
}

// Fine detail everywhere, so that any change of a stretch or a blend shows in the pixels.
std::vector<uint8_t> TexturedRgb(int w, int h)
{
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb.data() + (size_t(y) * w + x) * 3;
            // Red rises from left to right and green from top to bottom, so a shift in either
            // direction changes values. Blue changes in cells of 3 x 3 pixels and wraps at a byte:
            // cell value 7 gives 259, stored as 3. The recorded hashes depend on these formulas.
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t(((x / 3) ^ (y / 3)) * 37);
        }
    return rgb;
}

std::string TexturedJpeg(int w, int h) { return test::EncodeJpeg(TexturedRgb(w, h), w, h, TJPF_RGB, TJSAMP_420, 90); }

std::string TexturedBmp(int w, int h)
{
    const std::vector<uint8_t> rgb = TexturedRgb(w, h);
    // QImage only refers to these pixels, so the vector must live until the save is done. The row
    // length is passed explicitly because the rows are packed, whereas QImage would otherwise
    // assume rows aligned to 4 bytes.
    QImage image(rgb.data(), w, h, w * 3, QImage::Format_RGB888);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "BMP");
    return data.toStdString();
}

uint64_t PixelHash(const Surface& s, uint64_t h = 1469598103934665603ull)
{
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            h ^= (s.Blank() ? s.BlankPixel() : s.Row(y)[x]) & 0xFFFFFF;
            h *= 1099511628211ull;
        }
    return h;
}

// On the two reference screens the canvas is the screen: the pixels of P4, PicTmp and PicSource
// are the ones the fixed reference canvas gave, recorded from it.
TEST(ComposePicture, ReferenceScreensKeepTheirPixels)
{
    PackSpec pack;
    pack.backgroundMode = "3";
    pack.backgroundColor = "8404992";
    pack.gradientTopColor = "3355647";
    pack.background = PackFile{"", TexturedJpeg(64, 48), "JPG"};
    pack.pictures.push_back(Embedded("JPG", TexturedJpeg(1600, 1200)));
    pack.pictures.push_back(Embedded("JPG", TexturedJpeg(300, 400)));
    pack.pictures.push_back(Embedded("BMP", TexturedBmp(500, 260)));
    pack.pictures.push_back(Embedded("JPG", TexturedJpeg(3000, 2000)));
    // The eight scenes use each frame from 0 to 7 once and each picture with both fits. A mismatch
    // tells that some pixel of the three surfaces changed, but not where, and a change in rounding
    // is enough to cause one.
    struct Scene {
        const char* picture;
        const char* fit;
        const char* background;
        const char* frame;
        uint64_t small, large;  // 800 x 600 and 1024 x 768
    } scenes[] = {
        {"1", "0", "1", "4", 0xf1d947fc314ccb83ull, 0xad146ddde6649ed7ull},
        {"1", "1", "2", "1", 0x96046785987e629bull, 0x4bfba16a172569f3ull},
        {"2", "1", "2", "7", 0xcc9abda683d5baefull, 0x4f8eab4abb14125bull},
        {"2", "0", "3", "2", 0xea23468d7ea594dfull, 0x4a48d3c140101c55ull},
        {"3", "0", "3", "3", 0xc52709112df42f13ull, 0x75f679f798001959ull},
        {"3", "1", "1", "5", 0xdd680dbe84816e5full, 0xa2e9b9c33876a87full},
        {"4", "0", "2", "6", 0x52be06b1a1c4e9d3ull, 0xa20d11513caa5033ull},
        {"4", "1", "3", "0", 0x224608e6ff041797ull, 0x28e43b25a24e387dull},
    };
    for (auto [W, H] : {std::pair{800, 600}, {1024, 768}}) {
        Show show(pack, W, H);
        // Needed for picture 3, a BMP, which is read from the extraction directory.
        MakeExtractDir(*show.ctx);
        ExtractPayloadFiles(*show.ctx, show.s().EntryCount, show.ctx->start.WorkDir);
        for (const Scene& c : scenes) {
            const int k = std::stoi(c.picture);
            // One Show serves all scenes of a screen size, so fit, background and frame are set
            // anew for each scene and nothing is inherited from the one before.
            show.s().PictureFit = c.fit;
            show.s().BackgroundMode = c.background;
            show.s().PictureFrames.At(k) = c.frame;
            show.Compose(c.picture);
            // The calls nest, so P4 is hashed first, then PicTmp, then PicSource. The recorded
            // values hold only for this order.
            const uint64_t h = PixelHash(show.ps.PicSource, PixelHash(show.ps.PicTmp, PixelHash(show.ps.P4)));
            EXPECT_EQ(h, W == 800 ? c.small : c.large)
                << W << " x " << H << " picture " << c.picture << " fit " << c.fit << " background " << c.background
                << " frame " << c.frame;
        }
    }
}

// A drawn picture lets its decoded pixels go; a broken JPEG after it draws it again from a new
// decode at the same DCT scale, pixel for pixel. Once it cannot be read any more there is none.
TEST(ComposePicture, AParkedPictureComesBackPixelForPixel)
{
    PackSpec pack;
    pack.pictures.push_back(Embedded("JPG", TexturedJpeg(1600, 1200)));  // decoded at half size
    pack.pictures.push_back(Embedded("JPG", "these bytes are not a JPEG"));
    Show show(pack);
    show.Compose("1");
    const uint64_t first = PixelHash(show.ps.PicTmp);
    EXPECT_TRUE(show.ctx->decode.Parked);
    EXPECT_TRUE(show.ctx->decode.DecodedJpeg.bytes.empty());
    EXPECT_EQ(show.ctx->decode.SourceScale, 2);
    show.Compose("2");
    EXPECT_EQ(PixelHash(show.ps.PicTmp), first);
    EXPECT_TRUE(show.ctx->decode.Parked);

    show.ctx->start.OwnPath = show.dir.path + "gone.scr";
    EXPECT_FALSE(UnparkDecodedJpeg(*show.ctx));
    EXPECT_FALSE(show.ctx->decode.HasDecodedJpeg);
}

}  // namespace
// A picture composed ahead on a worker leaves what the composition in its place leaves: the three
// surfaces, their colours, the picture's values and the decoder's state. A picture whose load gives
// nothing (a broken JPEG keeps the previous picture) is composed again in its place, unless the
// background picture decoded just before it is that previous picture.
TEST(ComposePicture, ComposedAheadLeavesWhatComposingInPlaceLeaves)
{
    PackSpec pack;
    pack.backgroundMode = "3";
    pack.background = PackFile{"", TexturedJpeg(64, 48), "JPG"};
    pack.backgroundColor = "8404992";
    pack.gradientTopColor = "3355647";
    pack.fontSize = "20";
    pack.pictures.push_back(Embedded("JPG", TexturedJpeg(1600, 1200), "第一张", "3", "4"));
    pack.pictures.push_back(Embedded("BMP", TexturedBmp(500, 260), "", "0", "6"));
    pack.pictures.push_back(Embedded("JPG", "these bytes are not a JPEG"));
    pack.pictures.push_back(Embedded("JPG", TexturedJpeg(300, 400), "text", "6", "0"));
    struct Scene {
        const char* picture;
        const char* fit;
        const char* background;
        bool fromWorker;
    } scenes[] = {{"1", "0", "1", true}, {"2", "1", "2", true}, {"3", "0", "3", true},
                  {"4", "1", "3", true}, {"1", "1", "2", true}, {"3", "1", "1", false}};
    for (auto [W, H] : {std::pair{800, 600}, {1024, 768}, {331, 187}}) {
        Show inPlace(pack, W, H), ahead(pack, W, H);
        PictureAhead worker;
        ahead.state.ahead = &worker;
        for (Show* show : {&inPlace, &ahead}) {
            MakeExtractDir(*show->ctx);
            ExtractPayloadFiles(*show->ctx, show->s().EntryCount, show->ctx->start.WorkDir);
        }
        for (const Scene& c : scenes) {
            for (Show* show : {&inPlace, &ahead}) {
                show->s().PictureFit = c.fit;
                show->s().BackgroundMode = c.background;
            }
            const std::string where =
                std::to_string(W) + " x " + std::to_string(H) + " picture " + c.picture + " background " + c.background;
            // A transition may have left other colours on the surfaces in between.
            for (Show* show : {&inPlace, &ahead}) show->ps.P4.SetBackColor(Rgb(1, 2, 3));
            const int taken = worker.Taken();
            worker.Start(CompositionInputsOf(*ahead.ctx), ahead.ps, ahead.state, c.picture, ScreenCanvas(ahead.ps), W,
                         H);
            inPlace.Compose(c.picture);
            ahead.Compose(c.picture);
            EXPECT_EQ(worker.Taken() - taken, c.fromWorker ? 1 : 0) << where;
            for (auto [a, b] : {std::pair{&inPlace.ps.P4, &ahead.ps.P4},
                                {&inPlace.ps.PicTmp, &ahead.ps.PicTmp},
                                {&inPlace.ps.PicSource, &ahead.ps.PicSource}}) {
                EXPECT_EQ(a->Blank(), b->Blank()) << where << ": " << a->Name();
                EXPECT_TRUE(a->Image() == b->Image()) << where << ": " << a->Name();
                EXPECT_EQ(a->BackColor(), b->BackColor()) << where << ": " << a->Name();
                EXPECT_EQ(a->DrawWidth(), b->DrawWidth()) << where << ": " << a->Name();
                EXPECT_EQ(a->FontSize(), b->FontSize()) << where << ": " << a->Name();
            }
            EXPECT_EQ(inPlace.state.frameStyle, ahead.state.frameStyle) << where;
            EXPECT_EQ(inPlace.state.pictureText, ahead.state.pictureText) << where;
            EXPECT_EQ(inPlace.state.textPlace, ahead.state.textPlace) << where;
            EXPECT_EQ(inPlace.state.scaleFactor, ahead.state.scaleFactor) << where;
            const DecodeState &d1 = inPlace.ctx->decode, &d2 = ahead.ctx->decode;
            EXPECT_EQ(d1.HasDecodedJpeg, d2.HasDecodedJpeg) << where;
            EXPECT_EQ(d1.FullWidth, d2.FullWidth) << where;
            EXPECT_EQ(d1.FullHeight, d2.FullHeight) << where;
            EXPECT_EQ(d1.Parked, d2.Parked) << where;
            EXPECT_EQ(d1.SourceEntry, d2.SourceEntry) << where;
            EXPECT_EQ(d1.SourceScale, d2.SourceScale) << where;
            EXPECT_TRUE(d1.DecodedJpeg.bytes == d2.DecodedJpeg.bytes) << where;
            EXPECT_TRUE(inPlace.ctx->sharedPixels.bytes == ahead.ctx->sharedPixels.bytes) << where;
        }
        // A composition for another picture is not taken.
        worker.Start(CompositionInputsOf(*ahead.ctx), ahead.ps, ahead.state, "4", ScreenCanvas(ahead.ps), W, H);
        const int taken = worker.Taken();
        ahead.Compose("1");
        inPlace.Compose("1");
        EXPECT_EQ(worker.Taken(), taken);
        EXPECT_TRUE(inPlace.ps.PicSource.Image() == ahead.ps.PicSource.Image());
    }
}

}  // namespace starsail
