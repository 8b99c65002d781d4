// The player window and the show loop on the manual clock: input rules, backgrounds, the rhythm of
// captions, pictures and styles, music, and the exit path with its error box.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>

#include "package/Writer.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "player/FrmPb.h"
#include "settings/SettingsFile.h"
#include "startup/SaverMain.h"
#include "support/Fixtures.h"
#include "support/Music.h"

namespace fs = std::filesystem;

namespace starsail {
namespace {

using test::PictureBytes;
using test::WavBytes;

// Fixture shared by the player tests: each test gets its own temporary home and a responder that
// answers a message box at once and keeps its text. A show that fails can therefore run to its
// return value without a user, and the test reads the error from boxes() afterwards.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = std::make_unique<test::TempHome>("player");
        root_ = home_->Root();
        SetBoxResponder(&PlayerTest::Answer);
        // The list is static and outlives the fixture object, so texts left by an earlier test in
        // the same process must go before this one counts boxes.
        boxes().clear();
    }
    void TearDown() override
    {
        SetBoxResponder(nullptr);
        home_.reset();
    }
    // Static because Answer is handed over as a plain function and has no fixture object to store
    // the texts in.
    static std::vector<std::string>& boxes()
    {
        static std::vector<std::string> b;
        return b;
    }
    static BoxAnswer Answer(const std::string& text, const std::string&)
    {
        boxes().push_back(text);
        return BoxAnswer::Ok;
    }
    // The base pack that tests vary: one red and one green picture of 64 x 48, the default screen
    // size of Context. Both colours keep blue at 30 and one other channel at 200, which lets the
    // wide-screen test tell a picture from a blue and green background by channel alone.
    PackSpec TwoPictures()
    {
        PackSpec pack;
        for (QRgb c : {qRgb(200, 30, 30), qRgb(30, 200, 30)}) {
            PackPicture p;
            p.file.bytes = PictureBytes(64, 48, c);
            p.file.tag = "JPG";
            pack.pictures.push_back(p);
        }
        pack.intervalSeconds = "1";
        pack.captionEvery = "";
        return pack;
    }
    // Writing again under the same name replaces the earlier saver. Pass another name while a form
    // on the first one is still alive.
    std::string Write(const PackSpec& pack, const std::string& name = "Sea.scr")
    {
        std::string path = (root_ / name).string();
        WriteSaverFile(pack, path);
        return path;
    }
    // A context prepared as `starsail --virtual-time --screen WxH --seconds N SAVER /s` would be.
    std::unique_ptr<SaverContext> Context(const std::string& saver, double seconds, int w = 64, int h = 48)
    {
        // The options are set directly after PrepareStartup, so no command line is parsed here.
        // The seconds count on the manual clock, which is why tests can ask for shows of several
        // minutes.
        auto ctx = std::make_unique<SaverContext>(true);
        PrepareStartup(*ctx, saver, "/s");
        ctx->options.screenWidth = w;
        ctx->options.screenHeight = h;
        ctx->options.virtualTime = true;
        ctx->options.seconds = seconds;
        return ctx;
    }
    std::unique_ptr<test::TempHome> home_;
    fs::path root_;
};

TEST_F(PlayerTest, PointerMovesEndTheShowOnlyBeyondTenPixels)
{
    // The moves are replayed in order. The first one stores a reference point, and later ones are
    // measured from that point, not from the move before: in the second case (311, 210) is only 6
    // from (305, 210) but 11 from x 300, so the show ends.
    struct Case {
        std::vector<std::pair<int, int>> moves;
        bool moving;
        bool ends;
    };
    const Case cases[] = {
        {{{300, 200}, {305, 210}}, false, false},
        {{{300, 200}, {305, 210}, {311, 210}}, false, true},
        {{{300, 200}, {300, 211}}, false, true},
        {{{300, 200}, {310, 190}}, false, false},  // exactly 10 in each direction
        {{{0, 0}, {50, 50}}, false, false},        // (0, 0) stays unset: the next move only arms
        {{{0, 0}, {50, 50}, {70, 50}}, false, true},
        {{{300, 200}, {600, 500}}, true, false},  // ignored while a surface moves
    };
    std::string saver = Write(TwoPictures());
    for (const Case& c : cases) {
        // A new context and form for each case, since both the stored pointer position and the
        // stop flag would otherwise carry over into the next one.
        auto ctx = Context(saver, 1);
        FrmPb form(*ctx);
        ctx->time.SurfaceMoving = c.moving;
        for (auto [x, y] : c.moves) form.Picdst_MouseMove(x, y);
        EXPECT_EQ(form.Ended(), c.ends) << "case with " << c.moves.size() << " moves";
        // The stop flag on the clock must agree with the form's own state.
        EXPECT_EQ(ctx->time.StopRequested, c.ends);
    }
}

TEST_F(PlayerTest, AClickOnTheFormEndsTheShow)
{
    auto ctx = Context(Write(TwoPictures()), 1);
    FrmPb form(*ctx);
    // The click is sent to a form that was neither loaded nor run: the handler alone has to set
    // both states.
    form.Form_Click();
    EXPECT_TRUE(form.UnloadAsked());
    EXPECT_TRUE(form.Ended());
}

TEST_F(PlayerTest, BackgroundsPaintTheScreenAtLoad)
{
    PackSpec pack = TwoPictures();
    // Mode 2 is the gradient and mode 1, further down, the plain colour. Here it runs from black
    // at the top to 16777215, which is 0xFFFFFF, white.
    pack.backgroundMode = "2";
    pack.gradientTopColor = "0";
    pack.backgroundColor = "16777215";
    // A height of 640 gives 64 bands of exactly 10 rows, so the sampled rows 5, 15, 315 and 635
    // lie in the middle of bands 1, 2, 32 and 64. Band n has the value 255 * n / 64, rounded: 3.98
    // becomes 4, 7.97 becomes 8 and 127.5 becomes 128.
    auto ctx = Context(Write(pack), 1, 100, 640);
    FrmPb form(*ctx);
    // Only the load is called, not Run, so no picture has been drawn over the background when the
    // pixels are read.
    form.Form_Load();
    ASSERT_FALSE(form.Ended());
    Surface& dst = form.Surfaces().PicDst;
    EXPECT_EQ(dst.GetPixel(50, 5), Rgb(4, 4, 4));          // band 1: already a 64th of the way
    EXPECT_EQ(dst.GetPixel(50, 15), Rgb(8, 8, 8));         // band 2
    EXPECT_EQ(dst.GetPixel(50, 315), Rgb(128, 128, 128));  // band 32
    EXPECT_EQ(dst.GetPixel(50, 635), Rgb(255, 255, 255));  // band 64: exactly the bottom colour

    pack.backgroundMode = "1";
    // Red sits in the lowest byte of a colour number, so 255 is pure red. By the same rule 65280
    // is green and 16711680 blue in the wide-screen test.
    pack.backgroundColor = "255";
    // The second saver has its own name because the first form is still alive and its file should
    // stay as it was.
    auto ctx2 = Context(Write(pack, "Red.scr"), 1);
    FrmPb red(*ctx2);
    red.Form_Load();
    EXPECT_EQ(red.Surfaces().PicDst.GetPixel(10, 10), Rgb(255, 0, 0));
}

TEST_F(PlayerTest, ShowRhythmOfCaptionsPicturesAndStyles)
{
    PackSpec pack = TwoPictures();
    pack.captionEvery = "3";
    pack.captionLines = {"A", "B", "C"};
    pack.effects[4] = true;
    pack.styles[1] = pack.styles[3] = pack.styles[5] = true;
    auto ctx = Context(Write(pack), 60);
    FrmPb form(*ctx);
    std::vector<std::pair<std::string, std::string>> events;
    form.trace = [&](const std::string& what, const std::string& detail) { events.emplace_back(what, detail); };
    EXPECT_EQ(form.Run(), 0);

    std::vector<std::string> captions, pictures, styles;
    std::vector<size_t> captionBeforePicture;  // the picture number each caption came before
    std::vector<bool> fromWorker;              // by picture: taken from the composition ahead
    std::vector<int64_t> workerStart;          // by picture: when that composition began
    std::vector<int64_t> captionDrawn;         // by picture: when the caption before it was drawn, or 0
    int64_t drawn = 0;
    for (auto& [what, detail] : events) {
        if (what == "caption") {
            captions.push_back(detail);
            captionBeforePicture.push_back(pictures.size() + 1);
        } else if (what == "captioned") {
            drawn = std::stoll(detail);
        } else if (what == "compose") {
            pictures.push_back(detail);
            fromWorker.push_back(false);
            workerStart.push_back(0);
            captionDrawn.push_back(drawn);
            drawn = 0;
        } else if (what == "ahead") {
            fromWorker.back() = true;
            workerStart.back() = std::stoll(detail);
        } else if (what == "style") {
            styles.push_back(detail);
        }
    }
    ASSERT_GE(pictures.size(), 7u);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], i % 2 == 0 ? "1" : "2");  // list order
    ASSERT_GE(captions.size(), 3u);
    const char* texts[] = {"4:A", "4:B", "4:C"};
    for (size_t i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(captions[i], texts[i % 3]);
        EXPECT_EQ(captionBeforePicture[i], 1 + 3 * i);  // pictures 1, 4, 7, …
    }
    // Every picture comes from the worker. Where a caption opens the turn, the worker starts only
    // once the caption is drawn, so that the caption's three screens never meet a fourth composed
    // beside them; the others are composed through the hold before.
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_TRUE(fromWorker[i]) << "picture " << i + 1;
        if (i % 3 == 0) EXPECT_GT(workerStart[i], captionDrawn[i]) << "picture " << i + 1;
        else EXPECT_EQ(captionDrawn[i], 0) << "picture " << i + 1;
    }
    for (size_t g = 0; g + 3 <= styles.size(); g += 3) {
        std::set<std::string> bag(styles.begin() + long(g), styles.begin() + long(g) + 3);
        EXPECT_EQ(bag, (std::set<std::string>{"1", "3", "5"})) << "bag starting at transition " << g;
    }
}

TEST_F(PlayerTest, CaptionEveryZeroShowsOneCaptionOnly)
{
    PackSpec pack = TwoPictures();
    pack.captionEvery = "0";
    pack.captionLines = {"only"};
    pack.effects[0] = true;
    pack.styles[27] = true;
    auto ctx = Context(Write(pack), 40);
    FrmPb form(*ctx);
    int captions = 0, pictures = 0;
    form.trace = [&](const std::string& what, const std::string&) {
        // The comparison gives 0 or 1, so each matching event adds one.
        captions += what == "caption";
        pictures += what == "compose";
    };
    form.Run();
    // Several pictures must have passed, or a single caption would prove nothing about the
    // following ones.
    EXPECT_GE(pictures, 3);
    EXPECT_EQ(captions, 1);
}

// On a wide screen the show composes at the screen's size and shape, and every style runs over the
// working surfaces at that size.
TEST_F(PlayerTest, EveryStyleRunsOnAWideScreen)
{
    PackSpec pack = TwoPictures();  // 64 x 48 pictures
    pack.backgroundMode = "2";
    pack.gradientTopColor = "16711680";
    pack.backgroundColor = "65280";
    pack.pictures[1].frame = "4";
    // The screen is 112 wide and as high as the pictures, so they keep their size and leave (112 -
    // 64) / 2 = 24 columns free on each side. The long show leaves time for a transition in each
    // of the 32 styles; the pack keeps its default style flags.
    auto ctx = Context(Write(pack), 400, 112, 48);
    FrmPb form(*ctx);
    std::set<std::string> styles;
    int checked = 0;
    form.trace = [&](const std::string& what, const std::string& detail) {
        // Once all 32 styles have been seen, later transitions are not checked again.
        if (what != "style" || styles.size() == 32) return;
        styles.insert(detail);
        const PlayerSurfaces& ps = form.Surfaces();
        // The picture at its own proportions in the middle (x 24 to 87), the gradient beside it.
        const Colour inside = ps.PicSource.GetPixel(26, 24), beside = ps.PicSource.GetPixel(21, 24);
        // The larger of red and green is taken because the show alternates between the red and the
        // green picture.
        EXPECT_GT(std::max(RedOf(inside), GreenOf(inside)), 150) << "style " << detail;
        EXPECT_LT(BlueOf(inside), 60) << "style " << detail;
        EXPECT_NEAR(BlueOf(beside), 128, 8) << "style " << detail;  // halfway from blue to green
        EXPECT_NEAR(GreenOf(beside), 128, 8) << "style " << detail;
        // The working surface has the width of the screen, not the 64 of the picture.
        EXPECT_EQ(ps.PicTmp.Width(), 112);
        ++checked;
    };
    EXPECT_EQ(form.Run(), 0);
    // The text after the macro is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_EQ(styles.size(), 32u);
    // Counts completed checks, so that the loop of styles cannot pass without its pixel tests
    // having run.
    EXPECT_GE(checked, 32);
}

TEST_F(PlayerTest, MusicAndBmpPicturesAreExtractedAndRemovedAtTheEnd)
{
    PackSpec pack = TwoPictures();
    PackPicture p;
    p.file.bytes = PictureBytes(40, 30, qRgb(10, 20, 200), "BMP");
    p.file.tag = "BMP";
    // The BMP becomes picture 3. Numbering continues from the pictures into the music, which makes
    // the track entry 4.
    pack.pictures.push_back(p);
    PackFile music;
    music.bytes = WavBytes(1.5);
    music.tag = "WAV";
    pack.music.push_back(music);
    pack.styles[27] = true;
    auto ctx = Context(Write(pack), 12);
    FrmPb form(*ctx);
    bool sawDir = false;
    std::string workDir;
    // The directory exists only during the show, so it is inspected from inside the trace, when
    // the BMP picture comes up. Files 3 and 4 must be there, while JPEG picture 1 is not
    // extracted.
    form.trace = [&](const std::string& what, const std::string& detail) {
        if (what == "compose" && detail == "3") {
            // WorkDir ends with a separator, so an entry number can be appended directly. The path
            // is kept to check its removal after the exit.
            workDir = ctx->start.WorkDir;
            sawDir = fs::exists(workDir + "3") && fs::exists(workDir + "4") && !fs::exists(workDir + "1");
        }
    };
    EXPECT_EQ(form.Run(), 0);
    EXPECT_TRUE(form.NeedsExtraction());
    EXPECT_TRUE(sawDir) << "the BMP picture and the music lie in the extraction directory while the show plays";
    EXPECT_NE(workDir.find("/play-" + std::to_string(::getpid()) + "-"), std::string::npos) << workDir;
    EXPECT_FALSE(fs::exists(workDir)) << "the extraction directory is removed by the exit";
    EXPECT_TRUE(boxes().empty());
    // Nothing else stays behind: no codec library in the data folder, nothing in the temporary one.
    EXPECT_TRUE(fs::is_empty(ctx->start.SystemDir)) << ctx->start.SystemDir;
    // The final separator is cut off first, so that DirectoryOf gives the folder above the
    // extraction directory.
    EXPECT_TRUE(fs::is_empty(DirectoryOf(workDir.substr(0, workDir.size() - 1))));
}

// The next picture decodes on a worker while the show waits: the screens are those of a show that
// decodes each picture in its place, a broken JPEG (which leaves the previous picture) included.
TEST_F(PlayerTest, PicturesComposedAheadShowTheSameScreens)
{
    PackSpec pack = TwoPictures();
    PackPicture broken;
    broken.file.bytes = std::string("\xFF\xD8 not a picture at all", 24);
    broken.file.tag = "JPG";
    pack.pictures.insert(pack.pictures.begin() + 1, broken);
    PackPicture bmp;
    bmp.file.bytes = PictureBytes(40, 30, qRgb(10, 20, 200), "BMP");
    bmp.file.tag = "BMP";
    pack.pictures.push_back(bmp);
    pack.pictures[0].frame = "3";
    pack.pictures[3].frame = "5";
    pack.styles[27] = true;
    const std::string saver = Write(pack);
    auto screens = [&](bool ahead, int& composedAhead) {
        auto ctx = Context(saver, 20, 96, 64);
        FrmPb form(*ctx);
        form.composeAhead = ahead;
        std::vector<QImage> shown;
        form.trace = [&](const std::string& what, const std::string&) {
            if (what == "shown") shown.push_back(form.Surfaces().PicDst.Image().copy());
        };
        EXPECT_EQ(form.Run(), 0);
        composedAhead = form.PicturesComposedAhead();
        return shown;
    };
    int inPlace = 0, ahead = 0;
    const std::vector<QImage> expected = screens(false, inPlace);
    const std::vector<QImage> got = screens(true, ahead);
    ASSERT_GE(expected.size(), 6u);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "picture " << i + 1;
    EXPECT_EQ(inPlace, 0);
    EXPECT_GE(ahead, int(got.size()) / 2) << "the good pictures came from the worker";
}

TEST_F(PlayerTest, AFailureEndsTheShowThroughTheErrorBox)
{
    PackSpec pack = TwoPictures();
    PackFile music;
    music.bytes = WavBytes(1);
    music.tag = "WAV";
    pack.music.push_back(music);
    pack.styles[27] = true;
    std::string saver = Write(pack);
    // Cut the file inside the music entry: the extraction reads past the end.
    fs::resize_file(saver, fs::file_size(saver) - 2000);
    auto ctx = Context(saver, 30);
    FrmPb form(*ctx);
    EXPECT_EQ(form.Run(), 1);
    // Fatal on a mismatch, because the next line reads the first box.
    ASSERT_EQ(boxes().size(), 1u);
    // rfind with position 0 tests whether the text starts with this heading.
    EXPECT_EQ(boxes()[0].rfind("程序遇到错误，错误号： ", 0), 0u) << boxes()[0];
    // The extraction directory must also go when the show ends in an error.
    EXPECT_FALSE(fs::exists(ctx->start.WorkDir));
}

TEST_F(PlayerTest, AShowWithoutStylesEndsWithTheErrorBox)
{
    PackSpec pack = TwoPictures();
    // The pack itself does enable a style, so the error shows that the settings file beside the
    // saver takes precedence.
    pack.styles[2] = true;
    std::string saver = Write(pack);
    // A settings file that enables no style at all.
    SaverSettings values;
    values.FontName = "宋体";
    values.FontSize = "12";
    values.ShadowLayers = 4;
    // Same folder and base name as Sea.scr, which is how the player finds it.
    WriteWholeFile((root_ / "Sea.Set").string(), SettingsFileBytes(values, {}, {}));
    auto ctx = Context(saver, 10);
    FrmPb form(*ctx);
    EXPECT_EQ(form.Run(), 1);
    ASSERT_EQ(boxes().size(), 1u);
}

TEST_F(PlayerTest, AnAbsurdPaceFactorStillShowsPictureAfterPicture)
{
    // The values lie near the limit of a float, about 3.403e38, so even a small multiplication can
    // overflow. The negative one would ask for pauses below zero. The show must neither stall nor
    // fail.
    for (const char* percent : {"1e38", "-1e38", "3.4e38"}) {
        PackSpec pack = TwoPictures();
        pack.timePercent = percent;
        pack.styles[27] = true;
        auto ctx = Context(Write(pack), 20);
        FrmPb form(*ctx);
        int pictures = 0;
        form.trace = [&](const std::string& what, const std::string&) { pictures += what == "compose"; };
        EXPECT_EQ(form.Run(), 0) << percent;
        EXPECT_GE(pictures, 3) << percent;
    }
}

TEST_F(PlayerTest, AMusicPathThatIsNotAFileIsATrackThatCannotBePlayed)
{
    const std::string fifo = (root_ / "pipe").string();
    // Opening a FIFO for reading normally waits for a writer and /dev/zero never ends, so a player
    // that simply read the path would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // What lies at the linked music path once the saver is written: a FIFO, a link to one, a device.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
        {"fifo.mp3", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"link.mp3", [&](const std::string& at) { fs::create_symlink(fifo, at); }},
        {"zero.mp3", [](const std::string& at) { fs::create_symlink("/dev/zero", at); }},
    };
    for (const auto& [name, replace] : cases) {
        // The cases share one test and thus one list of boxes.
        boxes().clear();
        PackSpec pack = TwoPictures();
        pack.linked = true;
        for (size_t i = 0; i < pack.pictures.size(); ++i) {
            const std::string picture = (root_ / ("p" + std::to_string(i) + ".jpg")).string();
            WriteWholeFile(picture, pack.pictures[i].file.bytes);
            // In a linked pack an entry holds a path and no bytes. The pictures are real files, so
            // only the music can cause the error.
            pack.pictures[i].file = PackFile{picture, "", ""};
        }
        const std::string music = (root_ / name).string();
        // A real sound file is there while the saver is written and is swapped afterwards. It has
        // to be removed first, since neither mkfifo nor create_symlink replaces an existing path.
        WriteWholeFile(music, WavBytes(1));
        pack.music.push_back(PackFile{music, "", ""});
        pack.styles[27] = true;
        const std::string saver = Write(pack, "Linked.scr");
        fs::remove(music);
        replace(music);
        auto ctx = Context(saver, 10);
        FrmPb form(*ctx);
        EXPECT_EQ(form.Run(), 1) << name;
        ASSERT_EQ(boxes().size(), 1u) << name;
        EXPECT_NE(boxes()[0].find("错误号： 5"), std::string::npos) << boxes()[0];
        // A linked track is named by its number and its own path.
        EXPECT_NE(boxes()[0].find("无法播放音乐文件：第 1 个音乐文件（" + music + "）"), std::string::npos)
            << boxes()[0];
    }
}

// Phones and Windows machines record AAC and WMA: a saver made on Windows with such a track plays
// it, starting it over when it has ended, though the extraction gives it no name to go by.
TEST_F(PlayerTest, PhoneAndWindowsTracksPlayAndStartOver)
{
    test::TempDir dir;
    for (const auto& [tag, encoder] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"WMA", {"-c:a", "wmav2", "-f", "asf"}}, {"M4A", {"-c:a", "aac", "-f", "mp4"}}}) {
        SCOPED_TRACE(tag);
        const std::string song = dir.path + tag;
        ASSERT_TRUE(test::EncodeTone(song, 0.5, encoder));
        PackSpec pack = TwoPictures();
        pack.music.push_back(PackFile{"", ReadWholeFile(song), tag});
        pack.styles[27] = true;
        auto ctx = Context(Write(pack), 12);
        FrmPb form(*ctx);
        int starts = 0, pictures = 0;
        form.trace = [&](const std::string& what, const std::string&) {
            starts += what == "music";
            pictures += what == "compose";
        };
        EXPECT_EQ(form.Run(), 0);
        EXPECT_TRUE(boxes().empty()) << boxes().front();
        // Each picture stays longer than the track: it starts over at every picture after the first.
        EXPECT_GE(pictures, 3);
        EXPECT_EQ(starts, pictures);
    }
}

TEST_F(PlayerTest, ATrackThatCannotBePlayedIsNamedByItsNumberNotItsTemporaryFile)
{
    PackSpec pack = TwoPictures();
    pack.music.push_back(PackFile{"", WavBytes(1), "WAV"});
    // 4000 letters tagged WAV are extracted like any track but cannot be played.
    pack.music.push_back(PackFile{"", std::string(4000, 'x'), "WAV"});
    pack.styles[27] = true;
    // The good track lasts one second, so 60 seconds are enough to reach the broken one in either
    // order.
    auto ctx = Context(Write(pack), 60);
    FrmPb form(*ctx);
    form.Run();
    // The broken second track fails whenever the shuffle reaches it: at the start or after the first.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("\r无法播放音乐文件：第 2 个音乐文件"), std::string::npos) << boxes()[0];
    // No slash at all means that no path, and so no temporary file name, got into the message.
    EXPECT_EQ(boxes()[0].find("/"), std::string::npos) << boxes()[0];
}

// TERM or a key can arrive in any wait, those around the music's start and restart included: the
// show ends there, nothing touches the released player and no track starts after the end.
TEST_F(PlayerTest, AnExitInsideTheMusicsWaitsEndsTheShowThere)
{
    PackSpec pack = TwoPictures();
    pack.music.push_back(PackFile{"", WavBytes(0.5), "WAV"});
    pack.styles[27] = true;
    const std::string saver = Write(pack);
    struct Case {
        const char* after;  // "activate": the first track starts; "stop": a track has ended
        int64_t ticks;      // how long after that the exit comes
    };
    const Case cases[] = {{"activate", 0}, {"activate", 50}, {"stop", 500}, {"stop", 1500}, {"stop", 2500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.after) + " + " + std::to_string(c.ticks));
        auto ctx = Context(saver, 0);
        auto* manual = dynamic_cast<ManualClock*>(&ctx->time.clock);
        ASSERT_NE(manual, nullptr);
        FrmPb form(*ctx);
        bool armed = false, exited = false;
        int startsAfterExit = 0;
        auto arm = [&] {
            if (armed) return;
            armed = true;
            manual->SetLimit(manual->Counts() + c.ticks * ctx->time.CountsPerTick, [&] {
                exited = true;
                form.ExitShow();
            });
        };
        form.trace = [&](const std::string& what, const std::string&) {
            if (what == "activate" && std::string(c.after) == "activate") arm();
        };
        form.onMusicStop = [&] {
            if (std::string(c.after) == "stop" && !exited) arm();
        };
        form.onMusicStart = [&](const std::string&) { startsAfterExit += exited; };
        EXPECT_EQ(form.Run(), 0);
        EXPECT_TRUE(exited);
        EXPECT_TRUE(form.Ended());
        EXPECT_EQ(startsAfterExit, 0);
        EXPECT_TRUE(boxes().empty()) << boxes().front();
        boxes().clear();
    }
}

}  // namespace
}  // namespace starsail
