// Writes the seed corpus of the fuzz harnesses into DIR/{package,settings,jpeg,picture,xssprefs}: savers
// made by the writer (without the stub, which the package harness puts in front), settings files,
// JPEGs of every kind the decoder treats differently, BMP, GIF and PNG pictures, and xscreensaver
// preferences.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <turbojpeg.h>
#include <QGuiApplication>

#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "settings/SettingsFile.h"
#include "support/Fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace starsail;

// Binary mode keeps every byte as given, and a file of the same name is replaced, so a second run
// into the same directory rewrites its seeds instead of adding to them.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes)
{
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string Jpeg(int w, int h, int subsampling, int flags, const char* restart = nullptr)
{
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 3);
    // A fixed pattern rather than random data, so each run encodes the same pixels. The value
    // wraps at 256: i = 100 gives 700 ^ 1 = 701, stored as 189. The i / 97 term keeps the bytes
    // from simply repeating every 256.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7) ^ (i / 97));
    return test::EncodeJpeg(pixels, w, h, TJPF_RGB, subsampling, 85, restart, flags);
}

std::string Image(const char* format)
{
    // Qt reads GIF but has no writer for it, so this one comes from a fixture.
    if (std::string(format) == "GIF") return test::OnePixelGif();
    return test::PictureBytes(6, 5, qRgb(200, 40, 90), format);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // Must come before the application object, which picks its platform plugin when constructed;
    // offscreen needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const fs::path dir = argv[1];

    // The packages below take entries 0, 1 and 3 by index, so a new JPEG belongs at the end. 33 x
    // 17 is one pixel past the 16-pixel blocks of 4:2:0 in both directions, which leaves partly
    // filled blocks at the edges.
    const std::vector<std::pair<std::string, std::string>> jpegs = {
        {"baseline-444", Jpeg(24, 16, TJSAMP_444, 0)},
        {"baseline-420", Jpeg(33, 17, TJSAMP_420, 0)},
        {"grey", Jpeg(16, 16, TJSAMP_GRAY, 0)},
        {"progressive", Jpeg(32, 24, TJSAMP_420, TJFLAG_PROGRESSIVE)},
        {"restart-rows", Jpeg(64, 64, TJSAMP_420, 0, "1")},
        {"restart-mcus", Jpeg(64, 32, TJSAMP_444, 0, "2B")},
    };
    for (const auto& [name, bytes] : jpegs) {
        // The JPEG harness takes its first byte modulo 5 as the scale choice and decodes the rest.
        // The name's length sets it: "grey" gives 4, the chooser, "progressive" gives 1, scale 2,
        // and the 12-letter names give 2, scale 4. Renaming a seed can change its scale.
        Put(dir / "jpeg", name + ".jpg", std::string(1, char(name.size() % 5)) + bytes);
        Put(dir / "picture", name + ".jpg", bytes);
    }
    for (const char* format : {"BMP", "GIF", "PNG"})
        Put(dir / "picture", std::string("small.") + format, Image(format));

    auto saver = [&](const std::string& name, PackSpec pack) {
        const std::string bytes = BuildSaverBytes(pack);
        // substr throws if the saver is shorter than the stub.
        Put(dir / "package", name, bytes.substr(size_t(kPlayerStubSize)));
    };
    PackSpec pack;
    pack.pictures.push_back({{"", jpegs[0].second, "JPG"}, "第一张", "1", "0"});
    pack.pictures.push_back({{"", Image("BMP"), "BMP"}, "", "0", "2"});
    pack.pictures.push_back({{"", Image("GIF"), "GIF"}, "", "0", "0"});
    pack.captionLines = {"星帆", "", "图片"};
    pack.effects[2] = true;
    saver("three-pictures", pack);
    // The same pack goes on, so this saver also holds the three pictures, the captions and the
    // effect from above.
    pack.backgroundMode = "3";
    pack.background = {"", jpegs[3].second, "JPG"};
    pack.music.push_back({"", std::string(64, 'm'), "MP3"});
    saver("background-and-music", pack);
    PackSpec linked;
    linked.linked = true;
    Put(dir, "linked.jpg", jpegs[1].second);
    // The path is made absolute so that it does not depend on the working directory. The file lies
    // in DIR itself, outside the harness folders, and so is no seed.
    linked.pictures.push_back({{fs::absolute(dir / "linked.jpg").string(), "", "JPG"}, "", "0", "0"});
    saver("linked", linked);

    const SaverSettings s = test::DialogSettings();
    std::array<bool, 32> styles{};
    std::array<bool, 7> effects{};
    // The first and last style and the last effect mark both ends of the flag arrays.
    styles[0] = styles[31] = true;
    effects[6] = true;
    Put(dir / "settings", "two-styles.Set", SettingsFileBytes(s, styles, effects));
    styles.fill(true);
    effects.fill(false);
    Put(dir / "settings", "every-style.Set", SettingsFileBytes(s, styles, effects));

    // ~/.xscreensaver as the daemon's settings tool writes it, and ends that continue.
    const std::string programs =
        "programs:\t\t\t\t\t\t\t\t      \\\n"
        "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
        "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
        "  \"My Clock\"  xclock -update 1 \\n\\\n";
    // The last program line ends in a continuation, so the empty line after it is still joined to
    // the list.
    Put(dir / "xssprefs", "written.xscreensaver", "mode:\t\tone\nselected:\t1\n\n" + programs + "\n\n");
    // Here nothing follows the last continued newline.
    Put(dir / "xssprefs", "continued-to-the-end", "mode: random\n" + programs);
    Put(dir / "xssprefs", "bare-backslash", "programs: maze --root \\");
    // A blank stands between the second backslash and the newline, so that backslash is not the
    // last character of its line.
    Put(dir / "xssprefs", "blank-after-backslash", "programs: \\\n  maze --root \\n\\ \n  qix --root\n");
    return 0;
}
