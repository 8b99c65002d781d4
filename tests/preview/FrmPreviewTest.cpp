// The preview's reduced show on the manual clock: pictures fitted and centred in the small area,
// never enlarged, and the black area when there is nothing to show.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>

#include "package/Writer.h"
#include "preview/FrmPreview.h"
#include "startup/SaverMain.h"
#include "support/Fixtures.h"

namespace fs = std::filesystem;

namespace starsail {
namespace {

// Fixture for the preview tests. The root path is taken from home_ in its initializer, so home_
// must stay declared before it.
class PreviewTest : public ::testing::Test {
protected:
    test::TempHome home_{"preview"};
    fs::path root_ = home_.Root();

    // Builds a saver with one nearly white picture per size; 250 stays well above the threshold of
    // BrightBox even after JPEG coding and scaling. With anyStyle false, the raw record replaces
    // the style flag set just before it, which leaves the show nothing to play.
    std::unique_ptr<SaverContext> Saver(const std::vector<std::pair<int, int>>& sizes, bool anyStyle = true)
    {
        PackSpec pack;
        for (auto [w, h] : sizes) {
            PackPicture p;
            p.file.bytes = test::PictureBytes(w, h, qRgb(250, 250, 250));
            p.file.tag = "JPG";
            pack.pictures.push_back(p);
        }
        pack.intervalSeconds = "1";
        pack.styles[27] = true;
        if (!anyStyle) pack.rawRecords[28] = std::string(128, '0');
        std::string path = (root_ / "Sea.scr").string();
        WriteSaverFile(pack, path);
        auto ctx = std::make_unique<SaverContext>(true);
        PrepareStartup(*ctx, path, "/p 1234");
        ctx->options.seconds = 5;
        return ctx;
    }
};

struct Box {
    int x, y, w, h;
};

// The bounding box of the bright pixels of a surface.
Box BrightBox(const Surface& s)
{
    // The corners start crossed over, so the first bright pixel sets all four and later ones only
    // widen the box.
    int x0 = s.Width(), y0 = s.Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (RedOf(s.GetPixel(x, y)) > 128) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // Both corners belong to the box, hence the + 1: columns 1 to 149 are 149 wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(PreviewTest, PicturesAreFittedAndCentredButNeverEnlarged)
{
    struct Case {
        int w, h;
        Box expected;
    };
    // The first picture is limited by height: 1024 * 112 / 768 = 149.3 gives 149, and the 3 spare
    // columns put x at 1. The second fits already and is only centred, at (152 - 100) / 2 = 26 and
    // (112 - 50) / 2 = 31. The third fills the area exactly.
    const Case cases[] = {
        {1024, 768, {1, 0, 149, 112}},
        {100, 50, {26, 31, 100, 50}},
        {152, 112, {0, 0, 152, 112}},
    };
    for (const Case& c : cases) {
        auto ctx = Saver({{c.w, c.h}});
        FrmPreview form(*ctx);
        form.Form_Load();
        // Sets the area that the picture is fitted to, so it comes before ShowPreviewPicture.
        form.Place(152, 112);
        form.ShowPreviewPicture("1");
        Box b = BrightBox(form.PicSource);
        EXPECT_EQ(b.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(b.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(b.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(b.h, c.expected.h) << c.w << "x" << c.h;
    }
}

TEST_F(PreviewTest, TheShowBringsThePictureOntoTheScreen)
{
    auto ctx = Saver({{300, 200}});
    FrmPreview form(*ctx);
    form.Form_Load();
    form.Place(152, 112);
    int checks = 0;
    // Installed before Form_Activate, because the whole show runs inside that call.
    ctx->time.presentNow = [&] {
        // After each transition the screen shows the fitted picture on black.
        Box b = BrightBox(form.PicDst);
        // Here the width is the limit: 200 * 152 / 300 = 101.3 gives a height of 101.
        EXPECT_EQ(b.w, 152);
        EXPECT_EQ(b.h, 101);
        // The flag is what lets Form_Activate return. The count of exactly 3 afterwards shows that
        // nothing more was presented once it was set.
        if (++checks == 3) ctx->time.StopRequested = true;
    };
    form.Form_Activate();
    EXPECT_EQ(checks, 3);
}

TEST_F(PreviewTest, NothingToShowLeavesTheBlackAreaUntilTheEnd)
{
    auto ctx = Saver({{300, 200}}, false);
    FrmPreview form(*ctx);
    EXPECT_EQ(form.Run(), 0);  // ends after the --seconds limit, no error
    EXPECT_TRUE(ctx->time.StopRequested);
    EXPECT_EQ(BrightBox(form.PicDst).w, 0);
}

}  // namespace
}  // namespace starsail
