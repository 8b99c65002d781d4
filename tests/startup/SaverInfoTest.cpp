// `starsail --info`: what a saver holds, the same whether its stub is our launcher or a Windows
// program.
#include <unistd.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "package/Writer.h"
#include "platform/Files.h"
#include "settings/SettingsFile.h"
#include "startup/SaverInfo.h"
#include "startup/SaverMain.h"

namespace starsail {
namespace {

// mkdtemp fills in the X's of the buffer it is given, hence the mutable copy in t. The path ends
// in "/" so that the test can append file names to it directly.
struct TempDir {
    std::string path;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "starsail-inspect-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t + "/" : std::string();
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Fills the start values by hand for a saver that is never launched, then returns InspectSaver's
// JSON. Name, folder and extension all derive from the one path, so two calls with equal file
// names differ in their folders only.
std::string Inspect(const std::string& saver, const std::string& commandLine)
{
    SaverContext ctx(true);
    StartupValues& st = ctx.start;
    st.OwnPath = saver;
    st.CommandLine = commandLine;
    st.AppDir = DirectoryOf(saver);
    SplitSaverName(saver, st.BaseName, st.Extension);
    return InspectSaver(ctx);
}

// The JSON text without its first field, the saver's own path.
std::string WithoutOwnPath(const std::string& json)
{
    // The cut runs from the key through the end of its line, so it relies on the field having a
    // line to itself.
    const size_t line = json.find("\"OwnPath\"");
    return json.substr(0, line) + json.substr(json.find('\n', line) + 1);
}

TEST(Inspect, ForeignStubGivesTheSameSettings)
{
    TempDir ours, foreign;
    std::filesystem::create_directory(ours.path + "x");
    PackSpec pack;
    // The sizes differ so that each entry can be told apart: tag and byte count join into
    // "JPG100", "GIF50" and "MP330" (MP3 and 30), and 100 + 50 + 30 gives the payload size of 180.
    // The second picture has no text and must still appear, as "".
    pack.pictures = {{{"", std::string(100, 'j'), "JPG"}, "你好", "3", "2"}, {{"", std::string(50, 'g'), "GIF"}}};
    pack.music = {{"", std::string(30, 'm'), "MP3"}};
    // The blank middle line must not show up among the reported caption lines.
    pack.captionLines = {"星帆", "", "第二行"};
    // The index of a set flag is the code reported for it: 4 and 27 here, 6 for the effect.
    pack.styles[4] = pack.styles[27] = true;
    pack.effects[6] = true;
    pack.timePercent = "150";
    WriteSaverFile(pack, ours.path + "Sea.scr");
    // Two bytes of "MZ" and zeros for the rest make the stub exactly kPlayerStubSize long.
    pack.stub = "MZ" + std::string(size_t(kPlayerStubSize) - 2, '\0');
    // The same file name in another directory leaves the path as the only difference between the
    // two reports.
    WriteSaverFile(pack, foreign.path + "Sea.scr");

    const std::string json = Inspect(ours.path + "Sea.scr", "/p 1234");
    EXPECT_EQ(WithoutOwnPath(json), WithoutOwnPath(Inspect(foreign.path + "Sea.scr", "/p 1234")));
    for (const char* field :
         {"\"Mode\": \"preview\"", "\"ParentWindow\": 1234", "\"PayloadSize\": \"180\"", "\"PictureCount\": 2",
          "\"MusicCount\": 1", "\"FontName\": \"宋体\"", "\"TimeFactor\": 1.5",
          "\"Entries\": [\"JPG100\", \"GIF50\", \"MP330\"]", "\"PictureTexts\": [\"你好\", \"\"]",
          "\"CaptionLines\": [\"星帆\", \"第二行\"]", "\"StyleCodes\": [\"4\", \"27\"]", "\"EffectCodes\": [\"6\"]",
          "\"ReaderStopped\": null", "\"SettingsFileRead\": false"})
        EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;

    // The settings file beside the saver is read over the package, as play mode reads it.
    SaverSettings chosen;
    chosen.FontName = "黑体";
    chosen.FontSize = "20";
    chosen.TextColor = chosen.FontBold = chosen.ShadowColor = "0";
    chosen.PictureOrder = "1";
    chosen.IntervalSeconds = "7";
    chosen.CaptionEvery = "2";
    chosen.ShadowLayers = 4;
    StyleSet styles{};
    styles[9] = true;
    // The package chose styles 4 and 27 and effect 6. The file names style 9 and no effect, so the
    // report must show ["9"] and [], which proves that the choices are replaced and not merged.
    WriteSettingsFile(chosen, foreign.path + "Sea.Set", styles, {});
    const std::string withSettings = Inspect(foreign.path + "Sea.scr", "/s");
    for (const char* field : {"\"SettingsFileRead\": true", "\"FontName\": \"黑体\"", "\"StyleCodes\": [\"9\"]",
                              "\"EffectCodes\": []", "\"Mode\": \"play\"", "\"SettingsStopped\": null"})
        EXPECT_NE(withSettings.find(field), std::string::npos) << field << "\n" << withSettings;
}

}  // namespace
}  // namespace starsail
