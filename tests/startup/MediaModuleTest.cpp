// The codecs and the sound library are mapped only once a program needs them: asking for the
// version or playing a show of JPEG pictures without music maps none of them, a MIDI song maps the
// sound library without FFmpeg, a video FFmpeg without the sound library, and only reading a HEIF
// picture maps libheif.
#include <gtest/gtest.h>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>
#include <sstream>

#include <libheif/heif.h>

#include "package/Writer.h"
#include "support/Fixtures.h"
#include "support/Music.h"

namespace starsail {
namespace {

struct Ran {
    std::string loaded;  // the dynamic loader's account
    std::string out;
};

// What the dynamic loader loaded while the program ran with these arguments.
Ran LoadedLibraries(const char* program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_DEBUG", "libs");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(QString(STARSAIL_BINARY_DIR "/") + program, args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not end";
    }
    Ran run{process.readAllStandardError().toStdString(), process.readAllStandardOutput().toStdString()};
    EXPECT_EQ(process.exitCode(), 0) << run.loaded.substr(run.loaded.size() -
                                                          std::min<size_t>(run.loaded.size(), 2000));
    return run;
}

// Whether a library whose file name starts with `library` was initialised.
bool Maps(const std::string& loaded, const std::string& library)
{
    std::istringstream lines(loaded);
    for (std::string line; std::getline(lines, line);)
        if (line.find("calling init: ") != std::string::npos && line.find("/" + library) != std::string::npos)
            return true;
    return false;
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(MediaModule, EachModuleIsMappedOnlyWhenItsWorkComes)
{
    test::TempHome home("music-module");
    PackSpec pack;
    PackPicture picture;
    picture.file.bytes = test::PictureBytes(32, 24, qRgb(1, 2, 3));
    picture.file.tag = "JPG";
    pack.pictures.push_back(picture);
    const std::string quiet = home.Path("Quiet.scr");
    WriteSaverFile(pack, quiet);
    pack.music = {PackFile{"", test::WavBytes(0.5), "WAV"}};
    WriteSaverFile(pack, home.Path("Song.scr"));
    pack.music = {PackFile{"", test::MidiBytes(), "MID"}};
    WriteSaverFile(pack, home.Path("Midi.scr"));
    QImage rgb(16, 16, QImage::Format_RGB888);
    rgb.fill(qRgb(200, 30, 30));
    const std::string heic = test::HeifBytes(rgb, heif_compression_HEVC);
    ASSERT_FALSE(heic.empty()) << "no HEVC encoder for the fixture";
    Write(home.Path("photo.heic"), heic);
    Write(home.Path("photo.jpg"), test::PictureBytes(32, 24, qRgb(1, 2, 3)));

    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    const QStringList show = {"/s", "--virtual-time", "--seconds", "2", "--screen", "32x24"};
    struct Case {
        const char* program;
        QStringList args;
        bool ffmpeg, sound, heif;
    } cases[] = {
        {"starsail", {"--version"}, false, false, false},
        {"starsail", {"--help"}, false, false, false},
        {"starsail", {"--info", q(quiet)}, false, false, false},
        {"starsail", QStringList{q(quiet)} + show, false, false, false},
        {"starsail", QStringList{q(home.Path("Song.scr"))} + show, true, true, false},
        {"starsail", QStringList{q(home.Path("Midi.scr"))} + show, false, true, false},
        // A video is written by FFmpeg's module, music or not, and is never heard.
        {"starsail",
         {"--video", q(home.Path("v.mp4")), "--screen", "32x24", "--seconds", "1", q(quiet)},
         true,
         false,
         false},
        {"starsail-pack", {"-o", q(home.Path("Heif.scr")), q(home.Path("photo.heic"))}, false, false, true},
        {"starsail-pack", {"-o", q(home.Path("Jpeg.scr")), q(home.Path("photo.jpg"))}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        const Ran run = LoadedLibraries(c.program, c.args);
        const std::string& loaded = run.loaded;
        EXPECT_EQ(Maps(loaded, "starsail-media.so"), c.ffmpeg);
        EXPECT_EQ(Maps(loaded, "libavcodec"), c.ffmpeg);
        EXPECT_EQ(Maps(loaded, "starsail-audio.so"), c.sound);
        EXPECT_EQ(Maps(loaded, "libSDL2_mixer"), c.sound);
        EXPECT_EQ(Maps(loaded, "libSDL2-2"), c.sound);
        EXPECT_EQ(Maps(loaded, "starsail-heif.so"), c.heif);
        EXPECT_EQ(Maps(loaded, "libheif"), c.heif);
        // Each saver made holds its picture: the HEIF one read through the module.
        if (std::string(c.program) == "starsail-pack") {
            EXPECT_NE(run.out.find("1 picture"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
}  // namespace starsail
