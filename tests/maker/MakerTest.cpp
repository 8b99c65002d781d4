// The maker: adding pictures, thumbnails off the window's thread, making savers whose every field
// the player reads back, opening savers and making them again byte for byte, cancelling.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "MakeSaver.h"
#include "MakerWindow.h"
#include "PreviewPane.h"
#include "Project.h"
#include "Thumbnails.h"
#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/XScreenSaverPrefs.h"
#include "support/Fixtures.h"
#include "support/Music.h"

namespace starsail::maker {
namespace {

namespace fs = std::filesystem;
using test::PictureBytes;
using test::TempDir;
using test::TempHome;

// Creates the parent folders first, because an ofstream does not and would write nothing without
// an error. An existing file is replaced as a whole.
void Write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Lets events run until done() or a generous hang guard passes.
template <typename Done>
bool WaitFor(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Asks once more after the loop, so a timeout gives false while a condition met in the last
    // round still counts.
    return done();
}

// Gives each picture as its folder and file name by taking the path relative to the folder above
// its own: /tmp/trip/day2/d.jpeg becomes day2/d.jpeg. An order check then also shows which folder
// a picture came from.
std::vector<std::string> Names(const MakerProject& p)
{
    std::vector<std::string> names;
    for (const MakerPicture& pic : p.pictures)
        names.push_back(fs::relative(pic.file.path, fs::path(pic.file.path).parent_path().parent_path()).string());
    return names;
}

// A maker window with the live preview switched off and its callbacks redirected: what it would
// tell the user lands in messages, and the path of a finished saver in made. The tests count and
// read these lists instead of facing dialogs.
struct Window {
    Window()
    {
        w.Preview().SetLive(false);
        w.report = [this](const QString& m) { messages << m; };
        w.afterMake = [this](const QString& p) { made << p; };
    }
    MakerWindow w;
    QStringList messages, made;
};

// Runs the built player with --info and parses the JSON it prints, so a saver is judged by the
// program that plays it and not by the maker's own reader. A timeout or a non-zero exit marks the
// test as failed but still returns; output that is no JSON gives an empty object.
QJsonObject Info(const std::string& saver)
{
    QProcess p;
    p.start(STARSAIL_BINARY_DIR "/starsail", {"--info", QString::fromStdString(saver)});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A value that is no array gives an empty list, and an element that is no string gives an empty
// string, so a field of the wrong kind shows up as a mismatch in the comparison.
std::vector<std::string> Strings(const QJsonValue& v)
{
    std::vector<std::string> out;
    for (const QJsonValue& x : v.toArray()) out.push_back(x.toString().toStdString());
    return out;
}

TEST(MakerPictures, AddingAFolderFillsTheListInNameOrder)
{
    TempHome home("maker-folder");
    TempDir dir;
    const std::string folder = dir.path + "trip/";
    Write(folder + "b10.jpg", PictureBytes(8, 8, 0xff0000));
    Write(folder + "b2.JPG", PictureBytes(8, 8, 0x00ff00));
    Write(folder + "a.bmp", PictureBytes(8, 8, 0x0000ff, "BMP"));
    Write(folder + "c.gif", test::OnePixelGif());
    Write(folder + "day2/d.jpeg", PictureBytes(8, 8, 0x808080));
    Write(folder + "notes.txt", "not a picture");
    Write(folder + "song.wav", test::WavBytes(0.1));

    Window win;
    win.w.AddPictureFolder(QString::fromStdString(folder));
    // b2.JPG stands before b10.jpg, so digits in names compare as numbers; character by character,
    // b10 would come first.
    EXPECT_EQ(Names(win.w.Project()),
              (std::vector<std::string>{"trip/a.bmp", "trip/b2.JPG", "trip/b10.jpg", "trip/c.gif", "day2/d.jpeg"}));
    EXPECT_EQ(win.w.Pictures().rowCount(), 5);
    ASSERT_EQ(win.messages.size(), 1);  // the text file is counted as skipped
    // The count is one: song.wav was taken as music and is not among the skipped.
    EXPECT_TRUE(win.messages[0].contains("1 个文件"));
    ASSERT_EQ(win.w.Project().music.size(), 1u);  // the song in the folder is the show's music
    EXPECT_EQ(FileNameOf(win.w.Project().music[0].path), "song.wav");
}

// The music list takes what the player plays, whatever its name, and names what it leaves out.
TEST(MakerMusic, OnlyMusicThatPlaysIsAdded)
{
    TempDir dir;
    Write(dir.path + "song.wav", test::WavBytes(0.1));
    Write(dir.path + "tune.mid", test::MidiBytes());
    // The content decides and not the ending: text named .mp3 and a picture named .m4a are turned
    // away, while the AAC file below, which has no ending at all, is taken.
    Write(dir.path + "notes.mp3", "not a song");
    Write(dir.path + "photo.m4a", PictureBytes(8, 8, 0xff0000));
    ASSERT_TRUE(test::EncodeTone(dir.path + "phone", 0.2, {"-c:a", "aac", "-f", "mp4"}));
    Window win;
    QStringList paths;
    for (const char* name : {"song.wav", "notes.mp3", "tune.mid", "photo.m4a", "phone"})
        paths << QString::fromStdString(dir.path + name);
    win.w.AddMusicFiles(paths);
    std::vector<std::string> added;
    for (const SourceFile& m : win.w.Project().music) added.push_back(FileNameOf(m.path));
    EXPECT_EQ(added, (std::vector<std::string>{"song.wav", "tune.mid", "phone"}));
    // Both refusals come in a single message, because the five files were added in one call.
    ASSERT_EQ(win.messages.size(), 1);
    EXPECT_TRUE(win.messages[0].contains("“notes.mp3”、“photo.m4a”不是可以播放的音乐文件"))
        << win.messages[0].toStdString();
}

TEST(MakerPictures, MovingAndSortingKeepEveryPicture)
{
    TempHome home("maker-move");
    TempDir dir;
    Window win;
    QStringList files;
    for (const char* n : {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}) {
        Write(dir.path + n, PictureBytes(4, 4, 0));
        files << QString::fromStdString(dir.path + n);
    }
    win.w.AddPictureFiles(files);
    // Writes the order as one digit per picture, the second character of the file name, so p3.jpg
    // gives 3.
    auto order = [&] {
        std::string s;
        for (const MakerPicture& p : win.w.Project().pictures) s += FileNameOf(p.file.path).substr(1, 1);
        return s;
    };
    struct Case {
        std::vector<int> rows;
        int before;
        const char* expect;
    };
    // before is an index into the list as it stood before the move, and each case starts from the
    // result of the one above. From 4123, rows 0 and 1 moved before 4 give 2341. From there rows 1
    // and 3, pictures 3 and 1, moved before 1 give 2314. Moving a row before itself changes
    // nothing.
    for (const Case& c :
         {Case{{3}, 0, "4123"}, Case{{0, 1}, 4, "2341"}, Case{{1, 3}, 1, "2314"}, Case{{2}, 2, "2314"}}) {
        win.w.Pictures().Move(c.rows, c.before);
        EXPECT_EQ(order(), c.expect);
    }
    win.w.Pictures().SortByName();
    EXPECT_EQ(order(), "1234");
}

TEST(MakerThumbnails, TheListFillsAtOnceAndThumbnailsArriveFromWorkers)
{
    TempHome home("maker-thumbs");
    TempDir dir;
    std::vector<std::string> paths;
    const QRgb colours[] = {0xff0000, 0x00ff00, 0x0000ff};
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir.path + "p" + std::to_string(i) + ".jpg");
        Write(paths.back(), PictureBytes(1600, 800, colours[i]));
    }
    // Forty bytes are too few to decode, yet the picture still gets its row in the model.
    Write(dir.path + "broken.jpg", PictureBytes(1600, 800, 0).substr(0, 40));
    paths.push_back(dir.path + "broken.jpg");

    MakerProject project;
    ThumbnailLoader loader(QSize(128, 96));
    // The model changes the project it is given in place, so a test can read the resulting order
    // from project.pictures.
    PictureModel model(project, loader);
    QThread* main = QThread::currentThread();
    std::vector<QThread*> makers;
    // Connected without a receiver object, the lambda runs directly in the thread that emits
    // Ready, so what it records is the thread of the signal itself.
    QObject::connect(&loader, &ThumbnailLoader::Ready, [&] { makers.push_back(QThread::currentThread()); });
    model.AddFiles(paths);
    EXPECT_EQ(model.rowCount(), 4);
    // Results come back through the event loop, so none can be there before it runs.
    model.RequestAll();
    EXPECT_EQ(model.ThumbnailCount(), 0);
    // The broken file counts as well: its empty result has to be stored like the others, or the
    // count would stop at 3 and the wait would run out.
    ASSERT_TRUE(WaitFor([&] { return model.ThumbnailCount() == 4; }));
    for (QThread* t : makers) EXPECT_EQ(t, main);  // delivered on the window's thread

    for (int i = 0; i < 3; ++i) {
        const QPixmap thumb = model.data(model.index(i), Qt::DecorationRole).value<QPixmap>();
        ASSERT_EQ(thumb.size(), QSize(128, 64)) << i;  // 2:1 kept inside the box
        const QColor c = thumb.toImage().pixelColor(64, 32);
        // JPEG and scaling shift colours a little, hence the margin of 12; the middle of the 128 ×
        // 64 thumbnail is far from any edge.
        EXPECT_NEAR(c.red(), qRed(colours[i]), 12) << i;
        EXPECT_NEAR(c.green(), qGreen(colours[i]), 12) << i;
        EXPECT_NEAR(c.blue(), qBlue(colours[i]), 12) << i;
    }
    // The direct decode confirms the worker's job: a DCT-scaled decode, not a full one.
    const Thumbnail t = MakeThumbnail(FileOnDisk(paths[0]), QSize(128, 96));
    // pictureSize is the size of the picture itself, although the image beside it was decoded much
    // smaller.
    EXPECT_EQ(t.pictureSize, QSize(1600, 800));
    EXPECT_TRUE(MakeThumbnail(FileOnDisk(dir.path + "broken.jpg"), QSize(128, 96)).image.isNull());
}

TEST(MakerThumbnails, ExifTurnsThePictureUprightAndSortsByDateTaken)
{
    TempHome home("maker-exif");
    TempDir dir;
    // Orientation 6 asks for a quarter turn before the picture is shown, while the 1 used for the
    // early photo means it is stored upright.
    const std::string late =
        test::WithExif(PictureBytes(200, 100, 0xff0000), test::ExifSegment(6, "2024:05:02 10:00:00"));
    const std::string early =
        test::WithExif(PictureBytes(200, 100, 0x00ff00), test::ExifSegment(1, "2019:01:01 08:30:00", true));
    EXPECT_EQ(ExifTaken(late).toString("yyyy-MM-dd HH:mm:ss"), "2024-05-02 10:00:00");
    // A picture without Exif gives an invalid time rather than some default date, so the sort can
    // tell that it has to look elsewhere.
    EXPECT_FALSE(ExifTaken(PictureBytes(10, 10, 0)).isValid());

    Write(dir.path + "a-late.jpg", late);
    Write(dir.path + "b-none.jpg", PictureBytes(20, 20, 0));
    Write(dir.path + "c-early.jpg", early);
    // Turned a quarter: the 2:1 photo stands upright.
    EXPECT_EQ(MakeThumbnail(FileOnDisk(dir.path + "a-late.jpg"), QSize(128, 128)).image.size(), QSize(64, 128));
    // The file without Exif sorts by its file time, which is now: after both photos.
    MakerProject project;
    ThumbnailLoader loader(QSize(64, 64));
    PictureModel model(project, loader);
    model.AddFiles({dir.path + "a-late.jpg", dir.path + "b-none.jpg", dir.path + "c-early.jpg"});
    bool sorted = false;
    // The sort reports its end through the callback, which may come later from the event loop, so
    // the order is read after the wait.
    model.SortByDateTaken([&] { sorted = true; });
    ASSERT_TRUE(WaitFor([&] { return sorted; }));
    std::string order;
    for (const MakerPicture& p : project.pictures) order += FileNameOf(p.file.path)[0];
    // 2019 for c, 2024 for a, and the time of writing for b.
    EXPECT_EQ(order, "cab");
}

TEST(MakerThumbnails, AreDecodedScaledAndHugeClaimsComeOutEmpty)
{
    TempHome home("maker-huge");
    TempDir dir;
    QImage wide(3000, 1500, QImage::Format_RGB32);
    wide.fill(qRgb(0, 0, 255));
    Write(dir.path + "wide.png", test::PictureBytes(3000, 1500, 0x0000ff, "PNG"));
    Write(dir.path + "wide.jpg", PictureBytes(2000, 1000, 0xff0000));
    // 103 and 37 bytes whose headers claim 200 million and 4 billion pixels.
    std::string bmp = test::PictureBytes(2, 2, 0, "BMP");
    // A BMP keeps its width in bytes 18 to 21, low byte first. Shifting by 0, 8, 16 and 24 bits
    // writes 40000000 there, while the pixel data stays that of a 2 × 2 picture.
    for (int i = 0; i < 4; ++i) bmp[size_t(18 + i)] = char((40000000 >> (8 * i)) & 255);
    Write(dir.path + "claims.bmp", bmp);
    std::string gif = test::OnePixelGif();
    // A GIF's width and height are two-byte numbers at bytes 6 and 8; with every bit set they
    // claim 65535 × 65535, about 4.29 billion pixels.
    gif[6] = gif[7] = gif[8] = gif[9] = char(0xFF);
    Write(dir.path + "claims.gif", gif);

    for (const char* name : {"wide.png", "wide.jpg"}) {
        const Thumbnail t = MakeThumbnail(FileOnDisk(dir.path + name), QSize(128, 96));
        ASSERT_EQ(t.image.size(), QSize(128, 64)) << name;
        const QColor c = t.image.pixelColor(64, 32);
        // The PNG is blue and the JPEG red, so each is checked in its own channel.
        EXPECT_GT(std::string(name) == "wide.png" ? c.blue() : c.red(), 200) << name;
    }
    EXPECT_EQ(MakeThumbnail(FileOnDisk(dir.path + "wide.jpg"), QSize(128, 96)).pictureSize, QSize(2000, 1000));
    EXPECT_EQ(MakeThumbnail(FileOnDisk(dir.path + "wide.png"), QSize(128, 96)).pictureSize, QSize(3000, 1500));
    for (const char* name : {"claims.bmp", "claims.gif"})
        EXPECT_TRUE(MakeThumbnail(FileOnDisk(dir.path + name), QSize(128, 96)).image.isNull()) << name;
}

TEST(MakerProjectFile, OffsetsBeyondAnyFileAreRefused)
{
    // Numbers no file offset can be (and that no integer holds) make the project unreadable.
    for (const char* size : {"1e300", "-1", "9.3e18"}) {
        // 1e300 is beyond every integer type, -1 is negative, and 9.3e18 lies just above the
        // largest signed 64-bit number, about 9.22e18. A check made after converting to an integer
        // would come too late, because such a conversion is undefined in C++.
        const std::string json = std::string(R"({"format":"starsail-maker-project","version":1,"pictures":[)") +
                                 R"({"path":"/a.scr","offset":0,"tag":"JPG","size":)" + size + "}]}";
        EXPECT_THROW(ProjectFromJson(json), PackError) << size;
    }
}

TEST(MakerSaver, EveryFieldSetInTheWindowReadsBackThroughTheInfoCommand)
{
    TempHome home("maker-info");
    TempDir dir;
    Write(dir.path + "one.jpg", PictureBytes(32, 24, 0xff0000));
    Write(dir.path + "two.gif", test::OnePixelGif());
    Write(dir.path + "back.bmp", PictureBytes(16, 16, 0x0000ff, "BMP"));
    Write(dir.path + "song.wav", test::WavBytes(0.2));
    Write(dir.path + "three.png", PictureBytes(32, 24, 0xffff00, "PNG"));

    Window win;
    MakerWindow& w = win.w;
    w.AddPictureFiles({QString::fromStdString(dir.path + "one.jpg"), QString::fromStdString(dir.path + "two.gif"),
                       QString::fromStdString(dir.path + "three.png")});
    w.AddMusicFiles({QString::fromStdString(dir.path + "song.wav")});
    // Per picture: the second gets a diamond frame and a text at the bottom right.
    w.grid->setCurrentIndex(w.Pictures().index(1));
    // Setting the index in code does not emit activated, which Qt sends for a user's choice, so
    // the test emits it itself. The same goes for textEdited after setText below; without these
    // signals the window would not hear of a user's edit.
    w.frameStyle->setCurrentIndex(7);
    emit w.frameStyle->activated(7);
    w.pictureText->setText("海边");
    emit w.pictureText->textEdited("海边");
    w.textPlace->setCurrentIndex(5);
    emit w.textPlace->activated(5);
    // Show settings, as a user sets them.
    for (int k = 0; k < w.styleList->count(); ++k)
        w.styleList->item(k)->setCheckState(k == 0 || k == 31 ? Qt::Checked : Qt::Unchecked);
    for (int k = 0; k < w.effectList->count(); ++k)
        w.effectList->item(k)->setCheckState(k == 6 ? Qt::Checked : Qt::Unchecked);
    w.randomOrder->setChecked(true);
    w.interval->setValue(12);
    w.speed->setValue(150);
    w.fit->setCurrentIndex(1);
    emit w.fit->activated(1);
    w.exportAllowed->setChecked(false);
    w.captions->setPlainText("第一行\n\nSecond line");
    w.captionEvery->setValue(4);
    w.fontSize->setValue(30);
    w.fontBold->setChecked(true);
    w.shadow->setChecked(false);
    w.Project().show.textColor = "255";  // the colour dialog's answer
    w.Project().show.gradientTopColor = "65280";
    w.Project().show.backgroundColor = "16711680";
    w.Project().background = FileOnDisk(dir.path + "back.bmp");
    w.backgroundPicture->setChecked(true);
    // The font name was not set above, so whatever the project starts with is what the player has
    // to read back.
    const std::string font = w.Project().show.fontName;

    const std::string saver = dir.path + "Sea.scr";
    ASSERT_TRUE(w.MakeSaver(QString::fromStdString(saver))) << win.messages.join("\n").toStdString();
    ASSERT_EQ(win.made.size(), 1);
    const QJsonObject info = Info(saver);
    // A key that is absent gives an undefined value, for which isNull is false. So this check also
    // fails when the player printed no object at all, and the comparisons below have something to
    // read.
    ASSERT_TRUE(info["ReaderStopped"].isNull());
    const std::map<std::string, std::string> expect = {
        {"FontName", font},
        {"FontSize", "30"},
        {"TextColor", "255"},
        {"FontBold", "1"},
        {"ShadowColor", "0"},
        {"PictureOrder", "2"},
        {"IntervalSeconds", "12"},
        {"ExportForbidden", "1"},
        {"CaptionEvery", "4"},
        {"BackgroundMode", "3"},
        {"GradientTopColor", "65280"},
        {"BackgroundColor", "16711680"},
        {"PictureFit", "1"},
        {"StyleFlags", "1" + std::string(30, '0') + "1"},
        {"EffectFlags", "0000001"},
    };
    // The flags have one character per style or effect, in list order: styles 0 and 31 give a 1,
    // thirty zeros and a 1, and effect 6 alone gives six zeros and a 1.
    for (const auto& [key, value] : expect)
        EXPECT_EQ(info[QString::fromStdString(key)].toString().toStdString(), value) << key;
    // The speed box counts in percent, so 150 reads back as 1.5.
    EXPECT_DOUBLE_EQ(info["TimeFactor"].toDouble(), 1.5);
    EXPECT_EQ(info["ShadowLayers"].toInt(), 1);
    EXPECT_EQ(info["PictureCount"].toInt(), 3);
    EXPECT_EQ(info["MusicCount"].toInt(), 1);
    EXPECT_EQ(Strings(info["PictureTexts"]), (std::vector<std::string>{"", "海边", ""}));
    EXPECT_EQ(Strings(info["PictureTextPlaces"]), (std::vector<std::string>{"0", "5", "0"}));
    EXPECT_EQ(Strings(info["PictureFrames"]), (std::vector<std::string>{"0", "7", "0"}));
    // The blank line typed between the two is dropped, so two caption lines remain. A blank line
    // that comes from an opened saver is kept.
    EXPECT_EQ(Strings(info["CaptionLines"]), (std::vector<std::string>{"第一行", "Second line"}));
    EXPECT_EQ(Strings(info["StyleCodes"]), (std::vector<std::string>{"0", "31"}));
    EXPECT_EQ(Strings(info["EffectCodes"]), (std::vector<std::string>{"6"}));
    const std::vector<std::string> entries = Strings(info["Entries"]);
    // One background, three pictures and one song, in that order. An embedded entry reads as its
    // type followed by its length in bytes, which the checks below put together from the source
    // files.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], "BMP" + std::to_string(FileLength(dir.path + "back.bmp")));
    EXPECT_EQ(entries[1], "JPG" + std::to_string(FileLength(dir.path + "one.jpg")));
    EXPECT_EQ(entries[2], "GIF" + std::to_string(FileLength(dir.path + "two.gif")));
    EXPECT_EQ(entries[3].substr(0, 3), "JPG");  // the PNG went in converted, as starsail-pack converts it
    EXPECT_EQ(entries[4], "WAV" + std::to_string(FileLength(dir.path + "song.wav")));
}

// A saver as another writer may make it: a foreign stub, bytes after texts, records the player
// never reads, a lower-case tag, an empty caption line, a record after the captions.
PackSpec ForeignPack(const std::string& dir, bool linked)
{
    PackSpec pack;
    pack.linked = linked;
    Write(dir + "a.jpg", PictureBytes(40, 30, 0xff0000));
    Write(dir + "b.gif", test::OnePixelGif());
    Write(dir + "m.wav", test::WavBytes(0.1));
    Write(dir + "bg.jpg", PictureBytes(20, 20, 0x0000ff));
    // A linked pack names the file by its path. An embedded one carries the bytes under the given
    // tag, and its path is cleared so that the pack has one source for the entry.
    auto file = [&](const std::string& name, const std::string& tag) {
        PackFile f;
        f.path = dir + name;
        if (linked) return f;
        f.bytes = ReadWholeFile(f.path);
        f.path.clear();
        f.tag = tag;
        return f;
    };
    // The last value of a picture is its frame number; the 4 given here is the one that
    // AChangedFieldChangesOnlyItsRecords finds in PictureFrames after the swap.
    pack.pictures = {{file("a.jpg", "jpg"), "你好", "3", "4"}, {file("b.gif", "GIF"), "", "0", "0"}};
    pack.music = {file("m.wav", "WAV")};
    pack.background = file("bg.jpg", "JPG");
    pack.backgroundMode = "3";
    pack.captionLines = {"一", "", "三"};
    pack.styles.fill(true);
    pack.effects = {true, false, true, false, true, false, true};
    // The interval is text and not a number: the leading zero has to survive opening and making,
    // or the bytes would differ.
    pack.intervalSeconds = "07";
    pack.stub = std::string(size_t(kStubSize), 'W');
    std::string junk(128, '\0');
    // The cast cuts each value to a byte. As 7 is odd, the 128 values all differ, so a byte that
    // is lost, moved or zeroed on the way shows up in the comparison.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = char(i * 7 + 3);
    std::string font = TextRecord("宋体");
    for (size_t i = 8; i < 128; ++i) font[i] = char(0xA0 + i % 16);  // bytes after the text
    pack.rawRecords = {{1, junk}, {4, junk}, {19, junk}, {36, junk}, {5, font}};
    // N = 3, M = 2, L = 3: the captions end at 40 + 6 + 6 + 3 = 55; one more record after them.
    pack.rawRecords[56] = junk;
    return pack;
}

// The foreign saver written as path, opened in the maker.
MakerProject OpenedForeign(const std::string& dir, const std::string& path)
{
    // The saver is embedded, so the project's entries point into the file at path, which has to
    // stay there unchanged as long as the project reads them.
    WriteSaverFile(ForeignPack(dir, false), path);
    return OpenSaverFile(path);
}

TEST(MakerOpen, OpenAndMakeWithoutChangesGivesTheSameBytes)
{
    TempHome home("maker-same");
    // Both kinds take different ways through the maker: linked entries hold paths, embedded ones
    // hold bytes that are read back out of the old saver while the new one is written.
    for (bool linked : {false, true}) {
        TempDir dir;
        const std::string original = dir.path + "Old.scr";
        WriteSaverFile(ForeignPack(dir.path, linked), original);
        const MakerProject project = OpenSaverFile(original);
        EXPECT_EQ(project.pictures.size(), 2u);
        EXPECT_EQ(project.pictures[0].text, "你好");
        // The empty line in the middle has to keep its place; without it the captions and the
        // record after them would move up by one.
        EXPECT_EQ(project.show.captionLines, (std::vector<std::string>{"一", "", "三"}));
        // A name of its own, because original is still the source of the embedded entries and the
        // measure for both comparisons.
        const std::string again = dir.path + "New.scr";
        WriteSaverFile(FinalPack(project), again);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both savers in full when they
        // differ.
        EXPECT_TRUE(ReadWholeFile(original) == ReadWholeFile(again)) << (linked ? "linked" : "embedded");
        // Through the project file too.
        const MakerProject reloaded = ProjectFromJson(ProjectJson(project));
        WriteSaverFile(FinalPack(reloaded), again);
        EXPECT_TRUE(ReadWholeFile(original) == ReadWholeFile(again))
            << (linked ? "linked" : "embedded") << " via project";
    }
}

TEST(MakerOpen, FilesThatAreNoSaverAreRefusedWithAReason)
{
    TempHome home("maker-bad");
    TempDir dir;
    PackSpec broken = ForeignPack(dir.path, false);
    // A raw record takes the place of the one the pack would build, which allows a saver that is
    // sound everywhere except in record 3.
    broken.rawRecords[3] = TextRecord("abc");  // the entry count is no number
    PackSpec beyond = ForeignPack(dir.path, false);
    beyond.rawRecords[41] = TextRecord("JPG99999999");  // an entry far beyond the end of the file
    // Four ways to be no saver: a picture under a saver's name, noise that is longer than a stub,
    // and two packs that are well formed but for one record.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short.scr", PictureBytes(10, 10, 0)},
        {"noise.scr", std::string(size_t(kStubSize) + 4096, '\x7f')},
        {"count.scr", BuildSaverBytes(broken)},
        {"beyond.scr", BuildSaverBytes(beyond)},
    };
    for (const Case& c : cases) {
        Write(dir.path + c.name, c.bytes);
        // An open that succeeds must fail the test itself, since nothing would be thrown to
        // notice; hence the ADD_FAILURE right after the call.
        try {
            OpenSaverFile(dir.path + c.name);
            ADD_FAILURE() << c.name << " was opened";
        } catch (const PackError& e) {
            // The reason has to name the file, so that a user who picked several can tell which
            // one was refused.
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

TEST(MakerOpen, AChangedFieldChangesOnlyItsRecords)
{
    TempHome home("maker-change");
    TempDir dir;
    // A saver may end in .exe too; opening it works just the same.
    const std::string original = dir.path + "Old.exe";
    MakerProject project = OpenedForeign(dir.path, original);
    project.show.intervalSeconds = "9";
    project.show.captionLines[1] = "二";
    const std::string again = dir.path + "New.scr";
    WriteSaverFile(FinalPack(project), again);
    const std::string a = ReadWholeFile(original), b = ReadWholeFile(again);
    ASSERT_EQ(a.size(), b.size());
    std::set<int64_t> differing;
    // Turns the place of each differing byte into a record number, counted from 1 after the stub.
    // The set folds the many bytes of one record into a single number, and the equal sizes
    // asserted above keep the index inside both strings.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) differing.insert((int64_t(i) - kStubSize) / kRecordSize + 1);
    // Record 14 holds the interval. The three captions fill records 53 to 55, so the second of
    // them is 54. The bytes the other writer left in untouched records stay as they were.
    EXPECT_EQ(differing, (std::set<int64_t>{14, 54}));

    // Moving the pictures and dropping the stub: what belongs to each picture goes with it.
    project = OpenSaverFile(original);
    std::swap(project.pictures[0], project.pictures[1]);
    // The stub of the opened saver is kept by default, as the byte-for-byte test relies on; this
    // asks for the maker's own instead.
    project.keepStub = false;
    WriteSaverFile(FinalPack(project), again);
    SaverContext ctx(true);
    ctx.start.OwnPath = again;
    ctx.start.PackageBase = 1916;
    ASSERT_FALSE(ReadShowPackage(ctx).has_value());
    EXPECT_EQ(ctx.settings.PictureTexts.items, (std::vector<std::string>{"", "你好"}));
    EXPECT_EQ(ctx.settings.PictureFrames.items, (std::vector<std::string>{"0", "4"}));
    // Entry 0 is the background, so entry 1 is the first picture, which is the GIF after the swap.
    EXPECT_EQ(ctx.settings.Entries.At(1).substr(0, 3), "GIF");
    // The maker's own stub starts as a shell script, where the foreign one was filled with the
    // letter W.
    EXPECT_EQ(ReadFileRange(again, 0, 9), "#!/bin/sh");
    const MakerProject reopened = OpenSaverFile(again);
    EXPECT_EQ(ReadSourceBytes(reopened.pictures[1].file), ReadWholeFile(dir.path + "a.jpg"));

    // Made over the very file it came from: the entries then lie elsewhere in it, and the next
    // make still finds them.
    project = OpenSaverFile(original);
    project.show.captionLines.push_back("四");
    WriteSaverFile(FinalPack(project), original);
    // The project still holds the entries' offsets from before the file was overwritten. Without
    // this call the next make would read its pictures and music from the wrong places of the
    // longer file.
    RepointAfterMake(project, original);
    WriteSaverFile(FinalPack(project), again);
    EXPECT_TRUE(ReadWholeFile(original) == ReadWholeFile(again));
    // Equal files alone could both hold wrong bytes, so the first picture is also compared with
    // the file it was made from at the start.
    EXPECT_EQ(ReadSourceBytes(OpenSaverFile(again).pictures[0].file), ReadWholeFile(dir.path + "a.jpg"));
}

TEST(MakerSaver, CancelledOrFailedMakesLeaveNoFile)
{
    TempHome home("maker-cancel");
    TempDir dir;
    MakerProject project;
    for (int i = 0; i < 3; ++i) {
        const std::string p = dir.path + "big" + std::to_string(i) + ".jpg";
        Write(p, PictureBytes(16, 16, 0) + std::string(3 << 20, 'x'));  // large enough to be reported in parts
        project.pictures.push_back({FileOnDisk(p), "", "0", "0", MakerProject::NextId()});
    }
    const std::string out = dir.path + "out/";
    fs::create_directories(out);
    // Counts whatever lies in the output folder, so a temporary file left by a stopped make is
    // noticed as well as a half-written saver.
    auto left = [&] { return std::distance(fs::directory_iterator(out), fs::directory_iterator{}); };

    // Cancelled in the middle of the second file.
    int reports = 0;
    EXPECT_THROW(WriteSaverFile(ToPackSpec(project), out + "Mid.scr",
                                [&](const PackProgress& p) {
                                    ++reports;
                                    // Returning false cancels the make. The files are a little
                                    // over 3 MiB each, so once one is done, 5 MiB beyond the stub
                                    // falls inside the second, and the make is stopped with data
                                    // already written.
                                    return p.filesDone < 1 || p.bytesDone < int64_t(kStubSize) + (5 << 20);
                                }),
                 PackCancelled);
    // More than three reports before the second file was finished show that progress comes within
    // a file and not just between files; otherwise Cancel would have to wait for a whole file.
    EXPECT_GT(reports, 3);
    EXPECT_EQ(left(), 0);

    // Through the dialog: Cancel, and the file that was there stays as it was.
    Write(out + "Keep.scr", "old saver");
    MakeDialog dialog(project, out + "Keep.scr");
    // Clicked before Run, so the cancel already stands when the make begins and the outcome does
    // not depend on timing.
    dialog.ClickCancel();
    EXPECT_EQ(dialog.Run(), QDialog::Rejected);
    EXPECT_TRUE(dialog.Job().Cancelled());
    EXPECT_EQ(ReadWholeFile(out + "Keep.scr"), "old saver");
    // The one file is Keep.scr.
    EXPECT_EQ(left(), 1);

    // A picture that went missing: the make fails with its name and writes nothing.
    fs::remove(dir.path + "big1.jpg");
    Window win;
    win.w.Project() = project;
    // The project was replaced without the model's knowledge, so the model has to be reset before
    // anything uses its rows.
    win.w.Pictures().Reset();
    EXPECT_FALSE(win.w.MakeSaver(QString::fromStdString(out + "Gone.scr")));
    ASSERT_EQ(win.messages.size(), 1);
    EXPECT_TRUE(win.messages[0].contains("big1.jpg"));
    EXPECT_EQ(left(), 1);
}

// "安装" after a make: the daemon's entry runs the player, never the maker (which knows no --root).
TEST(MakerInstall, TheDaemonsEntryRunsThePlayer)
{
    if (!FindOnPath("xscreensaver")) GTEST_SKIP() << "xscreensaver is not installed";
    TempHome home("maker-install");
    TempDir dir;
    // PATH finds this build's player first, as it finds an installed one.
    fs::create_directories(dir.path + "bin");
    // The folder holds nothing but the player, and it is put in front of the old PATH, so an
    // installed starsail cannot be found before this one.
    fs::create_symlink(STARSAIL_BINARY_DIR "/starsail", dir.path + "bin/starsail");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path + "bin:" + oldPath).c_str(), 1);

    Write(dir.path + "a.jpg", PictureBytes(16, 16, 0x336699));
    Window win;
    win.w.Project().pictures.push_back({FileOnDisk(dir.path + "a.jpg"), "", "0", "0", MakerProject::NextId()});
    win.w.Pictures().Reset();
    const QString saver = QString::fromStdString(dir.path + "Sea.scr");
    ASSERT_TRUE(win.w.MakeSaver(saver));
    win.w.InstallSaver(saver);
    setenv("PATH", oldPath.c_str(), 1);

    // The saver made as Sea.scr is installed as Sea.Scr; on a file system that tells case apart,
    // looking for the first spelling would fail.
    const std::string installed = home.Path("data/starsail/Sea.Scr");
    ASSERT_TRUE(FileExists(installed));
    const std::string prefs = ReadWholeFile(home.Path(".xscreensaver"));
    // The name in quotes is what the daemon shows in its list, and the rest is the command it
    // runs. The player stands there by its bare name, which is found through PATH.
    const std::string entry = "\"星帆 – Sea\"  starsail --root " + installed;
    EXPECT_NE(prefs.find(entry), std::string::npos) << prefs;
    EXPECT_EQ(prefs.find("starsail-maker --root"), std::string::npos);
}

TEST(MakerPreview, ThePreviewSaverNamesEveryFileSoThePlayerOpensIt)
{
    TempHome home("maker-preview");
    TempDir dir;
    // The opened saver is embedded, so its four entries have no files of their own that a linked
    // preview could name; they have to be copied out first.
    MakerProject project = OpenedForeign(dir.path, dir.path + "Old.scr");
    Write(dir.path + "more.jpeg", PictureBytes(20, 10, 0xff00ff));
    Write(dir.path + "drawn.png", PictureBytes(20, 10, 0x00ffff, "PNG"));
    project.pictures.push_back({FileOnDisk(dir.path + "more.jpeg"), "", "0", "0", MakerProject::NextId()});
    project.pictures.push_back({FileOnDisk(dir.path + "drawn.png"), "", "0", "0", MakerProject::NextId()});
    fs::create_directories(dir.path + "preview");
    PreviewFiles files(dir.path + "preview/");
    const QJsonObject info = Info(WritePreviewSaver(project, files, "p.scr"));
    ASSERT_TRUE(info["ReaderStopped"].isNull());
    EXPECT_EQ(info["PayloadSize"].toString(), "0");  // linked: nothing is copied into it
    const std::vector<std::string> entries = Strings(info["Entries"]);
    ASSERT_EQ(entries.size(), 6u);  // background, four pictures, the music
    // more.jpeg and drawn.png both have to appear under a name ending in JPG, so neither can be
    // linked by the name it has on disk. The lower-case tag of the first picture is why the ending
    // is compared in capitals.
    const std::vector<std::string> ends = {"JPG", "JPG", "GIF", "JPG", "JPG", "WAV"};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(ToUpperAscii(entries[i].substr(entries[i].size() - 3)), ends[i]) << entries[i];
        // Entry 5 is the music, which is no picture; the other five must load as pictures and not
        // just carry the right ending.
        EXPECT_TRUE(LoadPictureFile(entries[i]).has_value() || i == 5) << entries[i];
    }
    EXPECT_EQ(ReadWholeFile(entries[2]), test::OnePixelGif());  // an entry of the saver, copied out
    EXPECT_EQ(Strings(info["PictureTexts"])[0], "你好");
    // A second preview takes what the first made.
    const auto before = std::distance(fs::directory_iterator(dir.path + "preview"), fs::directory_iterator{});
    WritePreviewSaver(project, files, "q.scr");
    // The one new file is q.scr itself; copying the entries out again would add more.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path + "preview"), fs::directory_iterator{}), before + 1);
}

TEST(MakerSaver, ProgressTextsCountDown)
{
    // The arguments are the work done, the whole, and the milliseconds so far. Half done in 4
    // seconds leaves 4 more; 10 of 100 in 10 seconds leaves 90 at the same pace, shown as 1 minute
    // 30. With nothing done there is no pace to divide by, so the text says it is still
    // estimating.
    EXPECT_EQ(TimeLeftText(0, 100, 5000), "正在估计…");
    EXPECT_EQ(TimeLeftText(50, 100, 4000), "约 4 秒");
    EXPECT_EQ(TimeLeftText(10, 100, 10000), "约 1 分 30 秒");
    EXPECT_EQ(SizeText(3 * 1024 * 1024 / 2), "1.5 MB");
}

// Searches children of children too, so an entry in a submenu is found by its own text without
// naming the way to it. The text must match exactly, the first match wins, and null means there is
// none.
QAction* Find(QWidget* menu, const QString& text)
{
    for (QAction* a : menu->findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

// nth counts from 0 among the buttons with this text; it goes down on a match alone, because &&
// skips it for other texts. With nth 1 the first match takes it to 0 and the second is returned.
// Null means there are too few.
QPushButton* Button(QWidget* in, const QString& text, int nth = 0)
{
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == text && nth-- == 0) return b;
    return nullptr;
}

// A window that is shown and active, so its shortcuts answer keys.
struct ShownWindow : Window {
    ShownWindow()
    {
        w.show();
        w.activateWindow();
        // Shortcuts answer in the active window, so keys sent before the window manager has
        // activated it would be lost.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods)
    {
        // The key goes to the widget that has the focus, as from a keyboard. A text field could
        // take Ctrl+Z for its own undo; sending the key there shows that the window's history
        // answers even while the user types.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &w, key, mods);
    }
    // The project as the text of its project file: two states are equal when everything that would
    // be saved is equal, which covers fields the edit should not have touched.
    std::string State() { return ProjectJson(w.Project()); }
};

TEST(MakerHistory, EveryKindOfEditIsOneStepBackAndForth)
{
    TempHome home("maker-history");
    TempDir dir;
    for (const char* n : {"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}) Write(dir.path + n, PictureBytes(8, 8, 0));
    Write(dir.path + "song.wav", test::WavBytes(0.1));
    ShownWindow win;
    MakerWindow& w = win.w;
    const auto q = [&](const char* n) { return QString::fromStdString(dir.path + n); };
    // This call and the next are two steps of history, taken before the table of edits begins; the
    // end of the test returns to the point right after them.
    w.AddPictureFiles({q("p1.jpg"), q("p2.jpg"), q("p3.jpg")});
    w.AddMusicFiles({q("song.wav")});
    auto select = [&](int row) {
        w.grid->setFocus();
        w.grid->selectionModel()->select(w.Pictures().index(row), QItemSelectionModel::ClearAndSelect);
    };
    // Builds the context menu for one row and triggers an entry by its text, without opening the
    // menu. A missing entry leaves this lambda and not the test, which then ends at the check of
    // done in the loop below.
    auto menu = [&](int row, const QString& path) {
        select(row);
        std::unique_ptr<QMenu> m(w.PictureMenu({row}, &w));
        QAction* a = Find(m.get(), path);
        ASSERT_TRUE(a) << path.toStdString();
        a->trigger();
    };
    auto order = [&] {
        std::string s;
        for (const MakerPicture& p : w.Project().pictures) s += FileNameOf(p.file.path).substr(1, 1);
        return s;
    };
    struct Edit {
        const char* name;
        std::function<void()> run;
        std::function<bool()> done;  // what the edit should have changed
    };
    // The edits build on one another: 123 with p4 added is 1234, without row 1 it is 134, row 2
    // moved to the start gives 413, and row 0 moved to the end gives 134 again. The sort then
    // finds the list in order already and is still expected to be a step.
    const std::vector<Edit> edits = {
        {"add a picture", [&] { w.AddPictureFiles({q("p4.jpg")}); }, [&] { return order() == "1234"; }},
        {"menu: remove", [&] { menu(1, "移除"); }, [&] { return order() == "134"; }},
        {"menu: to the start", [&] { menu(2, "移到最前"); }, [&] { return order() == "413"; }},
        {"menu: to the end", [&] { menu(0, "移到最后"); }, [&] { return order() == "134"; }},
        {"menu: frame", [&] { menu(1, "菱形"); }, [&] { return w.Project().pictures[1].frame == "7"; }},
        {"menu: text place", [&] { menu(0, "右下角"); }, [&] { return w.Project().pictures[0].textPlace == "5"; }},
        {"typed picture text",
         [&] {
             select(2);
             w.pictureText->setFocus();
             // Three keys change the text three times, yet they have to merge into one step.
             QTest::keyClicks(w.pictureText, "Sea");
         },
         [&] { return w.Project().pictures[2].text == "Sea"; }},
        {"sort by name", [&] { Button(&w, "按名称排序")->click(); }, [&] { return order() == "134"; }},
        {"uncheck a style", [&] { w.styleList->item(3)->setCheckState(Qt::Unchecked); },
         [&] { return !w.Project().show.styles[3]; }},
        {"no effect at all", [&] { Button(w.effectList->parentWidget(), "全不选")->click(); },
         [&] {
             return std::none_of(w.Project().show.effects.begin(), w.Project().show.effects.end(),
                                 [](bool b) { return b; });
         }},
        {"interval stepped up twice",
         [&] {
             // Two separate presses ending at 7 count as one step, so stepping through values does
             // not fill the history.
             w.interval->setFocus();
             QTest::keyClick(w.interval, Qt::Key_Up);
             QTest::keyClick(w.interval, Qt::Key_Up);
         },
         [&] { return w.Project().show.intervalSeconds == "7"; }},
        {"typed captions",
         [&] {
             w.captions->setFocus();
             QTest::keyClicks(w.captions, "Hi");
         },
         [&] { return w.Project().show.captionLines == std::vector<std::string>{"Hi"}; }},
        {"random order", [&] { w.randomOrder->click(); }, [&] { return w.Project().show.pictureOrder == "2"; }},
        {"bold", [&] { w.fontBold->click(); }, [&] { return w.Project().show.fontBold == "1"; }},
        {"linked", [&] { w.linked->click(); }, [&] { return w.Project().show.linked; }},
        {"remove the music",
         [&] {
             w.musicList->setCurrentRow(0);
             Button(w.musicList->parentWidget(), "移除")->click();
         },
         [&] { return w.Project().music.empty(); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        const std::string before = win.State();
        const int steps = w.History().count();
        e.run();
        ASSERT_TRUE(e.done());
        EXPECT_EQ(w.History().count(), steps + 1);  // one step, however many signals it took
        const std::string after = win.State();
        // Undo must give back the exact state from before the edit, and redo the one after it. The
        // redo also leaves the edit in place, which the next entry of the table starts from.
        win.Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(win.State(), before);
        win.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(win.State(), after);
        EXPECT_TRUE(e.done());
    }
    // All the way back to the list as it was before the edits; the thumbnail of a picture that
    // was removed and came back is asked for again.
    while (w.History().canUndo()) w.undo->trigger();
    // The list is empty because undo also went back over the two steps taken before the table.
    EXPECT_TRUE(w.Project().pictures.empty());
    while (w.History().index() < 2) w.redo->trigger();
    // Those two steps, the three pictures and the music, are what the redo brought back.
    EXPECT_EQ(order(), "123");
    w.Pictures().RequestAll();
    EXPECT_TRUE(WaitFor([&] {
        return std::all_of(w.Project().pictures.begin(), w.Project().pictures.end(),
                           [&](const MakerPicture& p) { return w.Pictures().HasThumbnail(p.id); });
    }));
}

// Answers a question box the window may ask with its default (No) and counts it.
struct QuestionWatch {
    QuestionWatch()
    {
        // A question box runs its own event loop inside the call that opened it, so the test gets
        // no turn until the box is closed. A timer still fires in that loop and can answer from
        // within.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++asked;
                box->close();
            }
        });
        timer.start(20);
    }
    QTimer timer;
    int asked = 0;
};

TEST(MakerHistory, AMadeOrSavedShowIsNotDiscardedWithAQuestion)
{
    TempHome home("maker-clean");
    TempDir dir;
    Write(dir.path + "a.jpg", PictureBytes(8, 8, 0xff0000));
    ShownWindow win;
    MakerWindow& w = win.w;
    QAction* fresh = Find(w.menuBar(), "新建");
    ASSERT_TRUE(fresh);
    QuestionWatch watch;
    w.AddPictureFiles({QString::fromStdString(dir.path + "a.jpg")});
    ASSERT_TRUE(w.MakeSaver(QString::fromStdString(dir.path + "Sea.scr"))) << win.messages.join("\n").toStdString();
    // The star in the title marks work that would be lost; making the saver takes it away.
    EXPECT_FALSE(w.windowTitle().contains('*'));
    fresh->trigger();
    EXPECT_EQ(watch.asked, 0);
    EXPECT_TRUE(w.Project().pictures.empty());

    // Changed after it was made: asked, and No keeps the work.
    w.AddPictureFiles({QString::fromStdString(dir.path + "a.jpg")});
    ASSERT_TRUE(w.MakeSaver(QString::fromStdString(dir.path + "Sea.scr")));
    // One changed value after the make is enough to count as unsaved work.
    w.interval->setValue(9);
    fresh->trigger();
    EXPECT_EQ(watch.asked, 1);
    EXPECT_EQ(w.Project().pictures.size(), 1u);
    // Undone back to what was made: nothing to lose again. A saved project counts as well.
    w.undo->trigger();
    fresh->trigger();
    // The counter is not reset, so it stays at the 1 from the question above; the same goes for
    // the check after saving.
    EXPECT_EQ(watch.asked, 1);
    EXPECT_TRUE(w.Project().pictures.empty());
    w.AddPictureFiles({QString::fromStdString(dir.path + "a.jpg")});
    ASSERT_TRUE(w.SaveProject(QString::fromStdString(dir.path + "sea.starsail.json")));
    fresh->trigger();
    EXPECT_EQ(watch.asked, 1);
}

TEST(MakerOpen, EntriesOfASaverAreNamedByNumberTypeAndSize)
{
    TempHome home("maker-names");
    TempDir dir;
    const std::string saver = dir.path + "Phone.scr";
    const MakerProject opened = OpenedForeign(dir.path, saver);
    // Works out the size as the label should show it, the length divided by 1024 with one decimal,
    // so the test does not depend on how large the encoded pictures turn out.
    const auto kb = [&](const char* f) {
        return QString::number(FileLength(dir.path + f) / 1024.0, 'f', 1).toStdString();
    };
    ASSERT_EQ(opened.pictures.size(), 2u);
    EXPECT_EQ(opened.pictures[0].file.DisplayName(), "第 1 张 · JPG · " + kb("a.jpg") + " KB");  // tag stored "jpg"
    EXPECT_EQ(opened.pictures[1].file.DisplayName(), "第 2 张 · GIF · " + kb("b.gif") + " KB");
    EXPECT_EQ(opened.music[0].DisplayName(), "第 1 首 · WAV · " + kb("m.wav") + " KB");
    EXPECT_EQ(opened.background->DisplayName(), "背景图片 · JPG · " + kb("bg.jpg") + " KB");
    // The number in the label comes from the saver the entry was in, so it has to be carried
    // through the project file as well.
    EXPECT_EQ(ProjectFromJson(ProjectJson(opened)).pictures[1].file.DisplayName(),
              opened.pictures[1].file.DisplayName());
    // 2202010 bytes divided by 1024 × 1024 are 2.1, and a size of this order is given in MB
    // instead of KB. The stored tag is shown in capitals.
    EXPECT_EQ(EntryLabel("第 3 张", "jpg", 2202010), "第 3 张 · JPG · 2.1 MB");

    // The window lists them so, each with its thumbnail.
    Window win;
    ASSERT_TRUE(win.w.OpenSaver(QString::fromStdString(saver)));
    PictureModel& model = win.w.Pictures();
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString().toStdString(),
              opened.pictures[1].file.DisplayName());
    // The label no longer says which file an entry comes from, so the tooltip names the saver.
    EXPECT_TRUE(model.data(model.index(0), Qt::ToolTipRole).toString().contains("Phone.scr"));
    EXPECT_EQ(win.w.musicList->item(0)->text().toStdString(), opened.music[0].DisplayName());
    model.RequestAll();
    ASSERT_TRUE(WaitFor([&] { return model.ThumbnailCount() == 2; }));
    const QImage thumb = model.data(model.index(0), Qt::DecorationRole).value<QPixmap>().toImage();
    EXPECT_EQ(thumb.size(), QSize(128, 96));  // 40 × 30 scaled into the box
    EXPECT_GT(thumb.pixelColor(64, 48).red(), 200);
}

TEST(MakerPreview, OneStyleOrEffectPlaysAlone)
{
    MakerProject project;
    // The path leads nowhere, which does not matter here: OnlyThis chooses settings and is not
    // expected to open the picture.
    project.pictures.push_back({FileOnDisk("/x/a.jpg"), "", "0", "0", MakerProject::NextId()});
    project.show.captionLines = {"甲", "乙"};
    // Lists the numbers of the flags that are on, so a failed comparison prints codes instead of a
    // row of true and false.
    auto on = [](const auto& flags) {
        std::vector<int> codes;
        for (size_t k = 0; k < flags.size(); ++k)
            if (flags[k]) codes.push_back(int(k));
        return codes;
    };
    struct Case {
        ShowPart part;
        int code;
        std::vector<std::string> lines;  // the project's caption lines
        std::vector<int> styles, effects;
        std::vector<std::string> shownLines;
    };
    std::vector<int> allStyles(32);
    for (int k = 0; k < 32; ++k) allStyles[size_t(k)] = k;
    // Playing a style switches the effects off and keeps the captions. Playing an effect keeps the
    // styles, and as an effect is seen on a caption, a project without lines or with an empty
    // first one gets a line to show.
    const Case cases[] = {
        {ShowPart::Style, 9, {"甲"}, {9}, {}, {"甲"}},
        {ShowPart::Effect, 4, {"甲", "乙"}, allStyles, {4}, {"甲", "乙"}},
        {ShowPart::Effect, 0, {}, allStyles, {0}, {"星帆图片屏幕保护"}},  // a line to show it with
        {ShowPart::Effect, 6, {"", "乙"}, allStyles, {6}, {"星帆图片屏幕保护"}},
    };
    for (const Case& c : cases) {
        project.show.captionLines = c.lines;
        const MakerProject only = OnlyThis(project, c.part, c.code);
        EXPECT_EQ(on(only.show.styles), c.styles) << c.code;
        EXPECT_EQ(on(only.show.effects), c.effects) << c.code;
        EXPECT_EQ(only.show.captionLines, c.shownLines) << c.code;
        EXPECT_EQ(only.show.intervalSeconds, "1");
        if (c.part == ShowPart::Effect) {
            EXPECT_EQ(only.show.captionEvery, "1");
        }
        EXPECT_EQ(only.pictures.size(), 1u);
    }
    project.show.styles.fill(false);  // an effect needs some transition between its captions
    // With all styles off, style 0 is switched on to stand in.
    EXPECT_EQ(on(OnlyThis(project, ShowPart::Effect, 2).show.styles), std::vector<int>{0});

    // Through the window: a double click on a style's row; the next change plays the whole show.
    TempHome home("maker-only");
    TempDir dir;
    Write(dir.path + "a.jpg", PictureBytes(8, 8, 0));
    ShownWindow win;
    MakerWindow& w = win.w;
    w.AddPictureFiles({QString::fromStdString(dir.path + "a.jpg")});
    // The style list is on this tab, and its rows have a usable place on screen once the tab is
    // shown and laid out, which takes a turn of the event loop.
    w.findChild<QTabWidget*>()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    QListWidgetItem* row = w.styleList->item(5);
    const QRect at = w.styleList->visualItemRect(row);
    // A user's double click begins with a single one, so both are sent. The row's rectangle is in
    // the viewport's coordinates, which is why the viewport gets the clicks and not the list
    // itself.
    QTest::mouseClick(w.styleList->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseDClick(w.styleList->viewport(), Qt::LeftButton, {}, at.center());
    ASSERT_TRUE(w.Preview().Shown());
    EXPECT_EQ(on(w.Preview().Shown()->show.styles), std::vector<int>{5});
    EXPECT_TRUE(w.Project().show.styles[6]);  // the project itself is left as it was
    // The one step is the adding of the picture.
    EXPECT_EQ(w.History().count(), 1);        // and no step was taken
    w.interval->setValue(8);
    EXPECT_EQ(on(w.Preview().Shown()->show.styles), allStyles);
    EXPECT_EQ(w.Preview().Shown()->show.intervalSeconds, "8");
}

TEST(MakerWindowLayout, TheSettingsPageShowsEveryButtonAtTheDefaultSize)
{
    TempHome home("maker-layout");
    ShownWindow win;
    MakerWindow& w = win.w;
    w.findChild<QTabWidget*>()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    // List widgets derive from QAbstractScrollArea and not from QScrollArea, so the style and
    // effect lists cannot be found here by mistake.
    auto* scroll = w.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QWidget* view = scroll->viewport();
    for (const QString& text : {QString("全选"), QString("全不选")})
        for (int nth = 0; nth < 2; ++nth) {
            // Both texts occur twice on the page, once for the styles and once for the effects, so
            // the second of each is looked up as well.
            QPushButton* b = Button(scroll, text, nth);
            ASSERT_TRUE(b);
            // The button's corner is mapped into the viewport, so a button that can be reached
            // just by scrolling lies outside the viewport's rectangle and fails.
            const QRect r(b->mapTo(view, QPoint(0, 0)), b->size());
            EXPECT_TRUE(view->rect().contains(r))
                << text.toStdString() << nth << " at " << r.y() << "+" << r.height() << " in " << view->height();
        }
}

TEST(MakerWindowLayout, FileDialogsOpenWhereTheLastOneChose)
{
    TempHome home("maker-folders");
    TempDir dir;
    fs::create_directories(dir.path + "photos/trip");
    Write(dir.path + "photos/trip/a.jpg", "x");
    // Nothing has been remembered in this temporary home yet, so the answer is the home folder.
    EXPECT_EQ(LastFolder("pictures"), QDir::homePath());
    // A chosen file is remembered by the folder it lies in, while a chosen folder, as in the next
    // line, is remembered as it is.
    RememberFolder("pictures", QString::fromStdString(dir.path + "photos/trip/a.jpg"));
    RememberFolder("savers", QString::fromStdString(dir.path + "photos"));
    EXPECT_EQ(LastFolder("pictures").toStdString(), dir.path + "photos/trip");
    EXPECT_EQ(LastFolder("savers").toStdString(), dir.path + "photos");
    // Each kind of dialog keeps a folder of its own: what was remembered for pictures and savers
    // does not reach music.
    EXPECT_EQ(LastFolder("music"), QDir::homePath());
    fs::remove_all(dir.path + "photos/trip");  // a folder that is gone opens home again
    EXPECT_EQ(LastFolder("pictures"), QDir::homePath());
}

}  // namespace
}  // namespace starsail::maker
