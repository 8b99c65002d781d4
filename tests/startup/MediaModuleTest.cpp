// FFmpeg and the libraries behind it are mapped only once a show has music to decode: asking for
// the version or playing a show without music never loads them.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include "package/Writer.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

// What the dynamic loader loaded while the player ran with these arguments.
std::string LoadedLibraries(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_DEBUG", "libs");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(STARSAIL_BINARY_DIR "/starsail", args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the player did not end";
    }
    EXPECT_EQ(process.exitCode(), 0);
    return process.readAllStandardError().toStdString();
}

TEST(MediaModule, LoadedOnlyForAShowWithMusicOrAVideo)
{
    test::TempHome home("music-module");
    PackSpec pack;
    PackPicture picture;
    picture.file.bytes = test::PictureBytes(32, 24, qRgb(1, 2, 3));
    picture.file.tag = "JPG";
    pack.pictures.push_back(picture);
    WriteSaverFile(pack, home.Path("Quiet.scr"));
    pack.music.push_back(PackFile{"", test::WavBytes(0.5), "WAV"});
    WriteSaverFile(pack, home.Path("Song.scr"));
    const QStringList show = {"/s", "--virtual-time", "--seconds", "2", "--screen", "32x24"};
    struct Case {
        QStringList args;
        bool decodes;
    } cases[] = {
        {{"--version"}, false},
        {QStringList{QString::fromStdString(home.Path("Quiet.scr"))} + show, false},
        {QStringList{QString::fromStdString(home.Path("Song.scr"))} + show, true},
        // A video is written by the same module, music or not.
        {QStringList{"--video", QString::fromStdString(home.Path("v.mp4")), "--screen", "32x24", "--seconds", "1",
                     QString::fromStdString(home.Path("Quiet.scr"))},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const std::string loaded = LoadedLibraries(c.args);
        EXPECT_EQ(loaded.find("starsail-media.so") != std::string::npos, c.decodes);
        EXPECT_EQ(loaded.find("libavcodec") != std::string::npos, c.decodes);
    }
}

}  // namespace
}  // namespace starsail
