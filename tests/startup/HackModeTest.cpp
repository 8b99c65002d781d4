// The hack mode of the real player as a daemon starts it: it only ever plays (an .exe name offers
// no install), it plays the current saver when none is named, and bad window ids are refused.
#include <QImage>
#include <QProcess>
#include <filesystem>

#include <gtest/gtest.h>

#include "package/Writer.h"
#include "platform/Files.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

namespace fs = std::filesystem;

struct PlayerRun {
    int status;
    std::string err;
};

PlayerRun Player(const QStringList& args, const QStringList& env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("SDL_AUDIODRIVER", "dummy");
    e.remove("XSCREENSAVER_WINDOW");
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(STARSAIL_BINARY_DIR "/starsail"), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, "hung"};
    }
    return {p.exitCode(), p.readAllStandardError().toStdString()};
}

std::string OneColourSaver(const std::string& path, QRgb colour)
{
    PackSpec pack;
    PackPicture picture;
    picture.file.bytes = test::PictureBytes(64, 48, colour);
    picture.file.tag = "JPG";
    pack.pictures.push_back(picture);
    pack.intervalSeconds = "1";
    pack.captionEvery = "";
    pack.styles[27] = true;
    WriteSaverFile(pack, path);
    return path;
}

// The colour in the middle of the last frame recorded in dir.
QRgb LastFrameColour(const std::string& dir)
{
    std::string last;
    for (const auto& e : fs::directory_iterator(dir)) last = std::max(last, e.path().string());
    QImage frame(QString::fromStdString(last));
    return frame.isNull() ? 0 : frame.pixel(frame.width() / 2, frame.height() / 2);
}

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
           std::abs(qBlue(a) - qBlue(b)) < 24;
}

TEST(HackMode, RefusesWhatIsNoWindowAndPlaysNothingWithoutACurrentSaver)
{
    test::TempHome home("hack");
    const std::string saver = OneColourSaver(home.Path("Sea.scr"), qRgb(200, 30, 30));
    struct Case {
        QStringList args, env;
        std::string says;
    };
    const Case cases[] = {
        {{"--root"}, {}, "no current saver"},
        {{"--root", QString::fromStdString(saver)}, {"XSCREENSAVER_WINDOW=window"}, "no window id"},
        {{"--window-id", "0", QString::fromStdString(saver)}, {}, "--window-id takes"},
        {{"--window-id", "0x1ffffffff", QString::fromStdString(saver)}, {}, "--window-id takes"},
        {{"--current", "/c"}, {}, "no current saver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const PlayerRun r = Player(c.args, c.env);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(HackMode, PlaysTheNamedSaverOrTheCurrentOneAndNeverInstalls)
{
    test::TempHome home("hack");
    OneColourSaver(home.Path("Red Sea.exe"), qRgb(220, 20, 20));
    const std::string blue = OneColourSaver(home.Path("Blue.scr"), qRgb(20, 20, 220));
    const QStringList play = {"--screen", "64x48", "--virtual-time", "--seconds", "4"};
    auto frames = [&](const std::string& name) { return QString::fromStdString(home.Path(name)); };

    // An .exe name with a blank, given as a file URI the way the install writes it for the daemon.
    PlayerRun r = Player(play + QStringList{"--record", frames("a"), "--root",
                                            "file://" + QString::fromStdString(home.Path("Red%20Sea.exe"))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Near(LastFrameColour(home.Path("a")), qRgb(220, 20, 20)));
    EXPECT_FALSE(FileExists(home.Path("data/starsail/Red Sea.Scr")));

    // No saver named: the one the record names.
    fs::create_directories(home.Path("config/starsail"));
    WriteWholeFile(home.Path("config/starsail/current-saver"), blue + "\n");
    r = Player(play + QStringList{"--record", frames("b"), "--window-id", "0x2a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Near(LastFrameColour(home.Path("b")), qRgb(20, 20, 220)));
}

}  // namespace
}  // namespace starsail
