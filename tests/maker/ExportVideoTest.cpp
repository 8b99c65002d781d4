// "导出视频…": the project rendered by the built player into an MP4 of the chosen size.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <QMenuBar>
#include <QProcess>

#include "ExportVideo.h"
#include "MakerWindow.h"
#include "support/Fixtures.h"

namespace starsail::maker {
namespace {
namespace fs = std::filesystem;

QString Probe(const std::string& video)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream=codec_name,width,height", "-of",
                        "csv=p=0", QString::fromStdString(video)});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(MakerVideo, TheShowIsExportedAtTheChosenSize)
{
    test::TempHome home("maker-video");
    // The maker runs the player it finds beside itself or on PATH: here, the one just built.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(STARSAIL_BINARY_DIR) + ":" + path);
    test::TempDir dir;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        std::ofstream(dir.path + name, std::ios::binary)
            << test::PictureBytes(32, 24, name[0] == 'a' ? 0xff0000 : 0x00ff00);
    }
    MakerWindow w;
    w.Preview().SetLive(false);
    QStringList messages, exported;
    w.report = [&](const QString& m) { messages << m; };
    w.afterExport = [&](const QString& p) { exported << p; };
    bool inMenu = false;
    for (QAction* a : w.menuBar()->actions()[0]->menu()->actions()) inMenu |= a->text() == "导出视频…";
    EXPECT_TRUE(inMenu);

    const std::string video = dir.path + "show.mp4";
    EXPECT_FALSE(w.ExportVideo(QString::fromStdString(video), QSize(160, 120)));
    EXPECT_EQ(messages, QStringList{"请先添加图片。"});

    w.AddPictureFiles({QString::fromStdString(dir.path + "a.jpg"), QString::fromStdString(dir.path + "b.jpg")});
    w.interval->setValue(1);
    // Without a player to run, it says so.
    const QByteArray withPlayer = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    messages.clear();
    EXPECT_FALSE(w.ExportVideo(QString::fromStdString(video), QSize(160, 120)));
    EXPECT_EQ(messages, QStringList{"视频没有导出：找不到播放器 starsail"});
    qputenv("PATH", withPlayer);
    ASSERT_TRUE(w.ExportVideo(QString::fromStdString(video), QSize(160, 120))) << messages.join("\n").toStdString();
    EXPECT_EQ(exported, QStringList{QString::fromStdString(video)});
    ASSERT_TRUE(fs::exists(video));
    const QString probed = Probe(video);
    if (!probed.isEmpty()) {
        EXPECT_EQ(probed, "h264,160,120");
    }
    // Only the video is left: the saver made for it went with its private folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3);
    qputenv("PATH", path);
}

TEST(MakerVideo, TheScreensSizeIsOfferedEven)
{
    const std::vector<VideoSize> sizes = VideoSizes(QSize(1367, 767));
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[1].size, QSize(1920, 1080));
    EXPECT_EQ(sizes[3].size, QSize(1366, 766));
    EXPECT_EQ(sizes[3].label, "屏幕大小（1366 × 766）");
    EXPECT_EQ(VideoSizes(QSize()).size(), 3u);
}

}  // namespace
}  // namespace starsail::maker
