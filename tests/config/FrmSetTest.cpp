// The settings dialog: what it loads, its key-release and scroll-bar rules, OK's checks and the
// settings file it writes, the colour, font and folder dialogs' results, and the uninstall button.
#include <cstdlib>
#include <string>
#include <vector>

#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFontDialog>
#include <QFontInfo>
#include <QTest>
#include <QTimer>

#include "config/FrmSet.h"
#include "package/ShowPackage.h"
#include "package/Writer.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Spawn.h"
#include "settings/SettingsFile.h"
#include "startup/SaverMain.h"
#include "support/Fixtures.h"

namespace starsail {
namespace {

// Drives the settings dialog against real files: each test shapes a package, writes it as a saver
// in a temporary directory, loads the dialog on it and then compares widgets, settings and written
// files. Message boxes, spawned processes and most chooser dialogs are replaced by hooks that
// record the call or answer at once. The box log and its prepared answer are globals, so the
// fixture resets them before each test and removes the hooks afterwards. Package changes must come
// before the load, since the dialog sees only what was written then.
struct Box {
    std::string text, title;
};
std::vector<Box> gBoxes;
// Read at the moment a box is raised, so a test can change the answer between two clicks on the
// same dialog.
BoxAnswer gAnswer = BoxAnswer::No;
BoxAnswer Record(const std::string& text, const std::string& title)
{
    gBoxes.push_back({text, title});
    return gAnswer;
}

// A saver Sea.scr in a temporary directory, with the user's directories inside it too.
class FrmSetTest : public ::testing::Test {
protected:
    // The temporary home comes first because every path is built from its root.
    void SetUp() override
    {
        home = std::make_unique<test::TempHome>("frmset");
        root = home->Root().string() + "/";
        gBoxes.clear();
        gAnswer = BoxAnswer::No;
        SetBoxResponder(Record);
        // The order matters to the export test: the two pictures become numbers 1 and 2, and the
        // music follows as 3.
        pack.pictures.push_back({{"", "jpeg bytes", "JPG"}, "", "0", "0"});
        pack.pictures.push_back({{"", "bitmap bytes!", "BMP"}, "", "0", "0"});
        pack.music.push_back({"", "music", "MP3"});
        // Flag indexes start at 0, so 0 and 31 are the first and last of the 32 style rows.
        pack.styles[0] = pack.styles[5] = pack.styles[31] = true;
        pack.effects[2] = true;
        saver = root + "Sea.scr";
    }
    void TearDown() override
    {
        SetBoxResponder(nullptr);
        // One test installs a spawn hook that refers to its own local vector, so the hook must not
        // outlive that test.
        SetSpawnHook(nullptr);
    }

    // Writes the saver and loads the dialog on it.
    FrmSet& Load(const std::string& commandLine = "/c")
    {
        // Written anew on every call, from the pack as it stands now. The context is not reset
        // here: a test that loads repeatedly and needs fresh settings assigns them itself.
        WriteSaverFile(pack, saver);
        PrepareStartup(ctx, saver, commandLine);
        // Replaces and destroys the dialog of an earlier call, so a reference returned by that
        // call must no longer be used.
        form = std::make_unique<FrmSet>(ctx);
        // A test that expects the colour dialog sets its own function after loading. Elsewhere an
        // opening is a failure, and the empty result stands for a cancelled choice.
        form->chooseColour = [](Colour) -> std::optional<Colour> {
            ADD_FAILURE() << "colour dialog opened";
            return std::nullopt;
        };
        form->Form_Load();
        form->show();
        return *form;
    }

    // Members are destroyed in reverse order: the dialog goes before the context it was built on,
    // and the temporary directory goes last.
    std::unique_ptr<test::TempHome> home;
    std::string root, saver;
    PackSpec pack;
    SaverContext ctx{true};
    std::unique_ptr<FrmSet> form;
};

TEST_F(FrmSetTest, LoadShowsTheRowsOfTheCataloguesTickedByTheFlags)
{
    FrmSet& f = Load();
    ASSERT_EQ(f.StyleList->count(), 32);
    ASSERT_EQ(f.FontList->count(), 7);
    EXPECT_EQ(f.StyleList->item(0)->text(), QString::fromUtf8("随机方块切换(2)"));
    EXPECT_EQ(f.StyleList->item(27)->text(), QString::fromUtf8("淡入淡出"));
    EXPECT_EQ(f.StyleList->item(31)->text(), QString::fromUtf8("揭页切换(2)"));
    EXPECT_EQ(f.FontList->item(6)->text(), QString::fromUtf8("螺旋显示(2)"));
    StyleSet styles{};
    styles[0] = styles[5] = styles[31] = true;
    // Comparing the whole set also proves that no other row is ticked.
    EXPECT_EQ(f.StyleTicks(), styles);
    EffectSet effects{};
    effects[2] = true;
    EXPECT_EQ(f.EffectTicks(), effects);
}

// The strings from interval to shadowColour go into the package; the fields after them are what
// the loaded dialog and settings must show. Rows are filled by position, so a new field needs a
// value in each row.
struct LoadCase {
    const char* name;
    std::string interval, percent, order, layers, captionEvery, shadowColour;
    QString shownTime;
    int timeValue;
    QString shownPercent;
    int percentValue;
    bool inOrder, shadow;
    int layersAfter;
};

TEST_F(FrmSetTest, LoadMirrorsTheTimesOnTheirScrollBars)
{
    // Both scroll bars run backwards: the time bar holds 100 minus the seconds (5 gives 95) and
    // the percent bar 301 minus the percentage (150 gives 151). Of the orders here only "1"
    // selects in-order, and of the layer counts only "4" ticks the shadow; "3" ends as 1.
    const LoadCase cases[] = {
        {"interval 5", "5", "100", "1", "4", "3", "255", "5", 95, "100", 201, true, true, 4},
        {"interval 3", "3", "150", "2", "1", "12", "0", "3", 97, "150", 151, false, false, 1},
        {"empty interval is 97", "", "100", "2", "4", "7", "0", "97", 3, "100", 201, false, true, 4},
        {"interval 0 is 97", "0", "100", "", "3", "7", "0", "97", 3, "100", 201, false, false, 1},
        // Outside the scroll bars' ranges: clamped, and the change handler shows the end value.
        {"interval 150", "150", "500", "1", "4", "7", "0", "99", 1, "300", 1, true, true, 4},
        {"interval not a number", "abc", "1", "1", "4", "7", "0", "97", 3, "1", 300, true, true, 4},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        pack.intervalSeconds = c.interval;
        pack.timePercent = c.percent;
        pack.pictureOrder = c.order;
        pack.shadowLayers = c.layers;
        pack.captionEvery = c.captionEvery;
        pack.shadowColor = c.shadowColour;
        // The context lives through all rows, so without this a value from the previous row could
        // hide a failed load.
        ctx.settings = SaverSettings();
        FrmSet& f = Load();
        EXPECT_EQ(f.TxtTime->text(), c.shownTime);
        EXPECT_EQ(f.VScrollTime->value(), c.timeValue);
        EXPECT_EQ(f.TxtTimePercent->text(), c.shownPercent);
        EXPECT_EQ(f.VScrollTimePercent->value(), c.percentValue);
        // The factor follows the percentage after clamping: a package value of 500 is shown as 300
        // and gives 3.0.
        EXPECT_FLOAT_EQ(ctx.settings.TimeFactor, c.shownPercent.toFloat() / 100.0f);
        EXPECT_EQ(f.OptInOrder->isChecked(), c.inOrder);
        EXPECT_EQ(f.OptRandom->isChecked(), !c.inOrder);
        EXPECT_EQ(f.ChkShadow->isChecked(), c.shadow);
        EXPECT_EQ(ctx.settings.ShadowLayers, c.layersAfter);
        EXPECT_EQ(f.TxtLoop->text().toStdString(), c.captionEvery);
        // Red is the low byte of a colour number. The table uses only 255 and 0, so green and blue
        // are 0.
        EXPECT_EQ(f.LblShadowColor->palette().color(QPalette::Window), QColor(std::stoi(c.shadowColour) & 255, 0, 0));
    }
}

TEST_F(FrmSetTest, TheSettingsFileReplacesThePackageValues)
{
    pack.intervalSeconds = "5";
    WriteSaverFile(pack, saver);
    PrepareStartup(ctx, saver, "/c");
    // Fills the settings from the package first, so that the file written below differs from it
    // only in the interval, the factor and the ticks.
    ReadShowPackage(ctx);
    ctx.settings.IntervalSeconds = "8";
    ctx.settings.TimeFactor = 2.5f;
    StyleSet styles{};
    styles[9] = true;
    WriteSettingsFile(ctx.settings, root + "SEA.SET", styles, {});  // any letter case is found
    // Drops the values set above: the 8 seconds expected below can then come only from the file,
    // as the package says 5.
    ctx.settings = SaverSettings();
    FrmSet& f = Load();
    EXPECT_EQ(f.TxtTime->text(), "8");
    EXPECT_EQ(f.VScrollTime->value(), 92);
    EXPECT_EQ(f.TxtTimePercent->text(), "250");
    EXPECT_EQ(f.StyleTicks(), styles);
    // The package ticks effect 2, but the file was written with no effects, and the file wins even
    // when its set is empty.
    EXPECT_EQ(f.EffectTicks(), (EffectSet{}));
}

TEST_F(FrmSetTest, TypingIntoTheTimeBoxMovesItsScrollBarUntilTheNumberLeavesTheRange)
{
    FrmSet& f = Load();
    // The rules judge the whole text at key release, so the box must start empty for the typed
    // digits to be the entire number.
    f.TxtTime->clear();
    QTest::keyClick(f.TxtTime, Qt::Key_1);
    EXPECT_EQ(f.VScrollTime->value(), 99);
    QTest::keyClick(f.TxtTime, Qt::Key_5);
    EXPECT_EQ(f.VScrollTime->value(), 85);
    EXPECT_EQ(f.TxtTime->text(), "15");
    // The text is now 150, past the bar's end of 99: the box is emptied, but the bar keeps 85 from
    // the last good number.
    QTest::keyClick(f.TxtTime, Qt::Key_0);
    EXPECT_EQ(f.TxtTime->text(), "");
    EXPECT_EQ(f.VScrollTime->value(), 85);
    // The numeric pad's digits count as digit keys.
    QTest::keyClick(f.TxtTime, Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(f.VScrollTime->value(), 93);
    // Any other key empties the box, even when the text is a good number.
    QTest::keyClick(f.TxtTime, Qt::Key_Left);
    EXPECT_EQ(f.TxtTime->text(), "");
    // An empty box ignores keys.
    QTest::keyClick(f.TxtTime, Qt::Key_Backspace);
    EXPECT_EQ(f.TxtTime->text(), "");
    EXPECT_EQ(f.VScrollTime->value(), 93);
}

TEST_F(FrmSetTest, KeyReleaseRulesTakeWindowsKeyCodes)
{
    FrmSet& f = Load();
    // The codes 48 to 57 are the digit row and 96 to 105 the numeric pad; 8 is Backspace and 46
    // Delete. A digit key alone is not enough: "9a" with key 57 is emptied because the text is no
    // number.
    struct Case {
        QLineEdit* box;
        QString text;
        int key;
        QString after;
    } cases[] = {
        {f.TxtTime, "0", 48, ""},          {f.TxtTime, "99", 105, "99"},    {f.TxtTime, "9a", 57, ""},
        {f.TxtTime, "5", 8, ""},           {f.TxtTime, "5", 46, ""},        {f.TxtTimePercent, "300", 48, "300"},
        {f.TxtTimePercent, "301", 49, ""}, {f.TxtTimePercent, "0", 96, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text + " key " + QString::number(c.key)).toStdString());
        c.box->setText(c.text);
        if (c.box == f.TxtTime) f.TxtTime_KeyUp(c.key);
        else f.TxtTimePercent_KeyUp(c.key);
        EXPECT_EQ(c.box->text(), c.after);
    }
    // Rejected texts leave the bars alone, so each still shows its last accepted number: 100 - 99
    // = 1 and 301 - 300 = 1. The factor likewise stays at 3.0.
    EXPECT_EQ(f.VScrollTime->value(), 1);
    EXPECT_EQ(f.VScrollTimePercent->value(), 1);
    EXPECT_FLOAT_EQ(ctx.settings.TimeFactor, 3.0f);
}

TEST_F(FrmSetTest, ThePercentBoxSetsTheTimeFactor)
{
    FrmSet& f = Load();
    f.TxtTimePercent->clear();
    // Each digit is judged on release, so 2 and 25 are accepted on the way; the final 250 puts the
    // bar at 301 - 250 = 51.
    QTest::keyClicks(f.TxtTimePercent, "250");
    EXPECT_EQ(f.VScrollTimePercent->value(), 51);
    EXPECT_FLOAT_EQ(ctx.settings.TimeFactor, 2.5f);
    // The scroll bar's own change sets it as well: one large step up from 51.
    f.VScrollTimePercent->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(f.VScrollTimePercent->value(), 1);
    EXPECT_EQ(f.TxtTimePercent->text(), "300");
    EXPECT_FLOAT_EQ(ctx.settings.TimeFactor, 3.0f);
}

TEST_F(FrmSetTest, TheUpArrowOfTheTimeScrollBarAddsASecond)
{
    pack.intervalSeconds = "3";
    FrmSet& f = Load();
    ASSERT_EQ(f.VScrollTime->value(), 97);
    // Stepping up lowers the bar's value from 97 to 96, and 100 - 96 shows 4 seconds.
    f.VScrollTime->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(f.TxtTime->text(), "4");
    EXPECT_EQ(ctx.settings.IntervalSeconds, "3");  // OK takes the interval from the box
}

TEST_F(FrmSetTest, TheCaptionBoxTakesDigitsAndResetsToSevenOnOtherKeys)
{
    FrmSet& f = Load();
    f.TxtLoop->clear();
    QTest::keyClicks(f.TxtLoop, "12");
    EXPECT_EQ(ctx.settings.CaptionEvery, "12");
    // Backspace leaves "1", which is a good number, but the key is not a digit, so the default
    // replaces it in the box and in the settings.
    QTest::keyClick(f.TxtLoop, Qt::Key_Backspace);
    EXPECT_EQ(f.TxtLoop->text(), "7");
    EXPECT_EQ(ctx.settings.CaptionEvery, "7");
    // No range check: a large number stands.
    f.TxtLoop->setText(" 1000 ");
    // Setting the text sends no key, so the handler is called directly with the code of the digit
    // 0. The stored value loses the surrounding blanks.
    f.TxtLoop_KeyUp(48);
    EXPECT_EQ(ctx.settings.CaptionEvery, "1000");
}

TEST_F(FrmSetTest, OkChecksStylesThenTimeThenPercent)
{
    FrmSet& f = Load();
    // All three inputs are made bad at once. Each click must report only the first failure, and
    // each repair below uncovers the next check.
    for (int k = 0; k < kStyleCount; ++k) f.StyleList->item(k)->setCheckState(Qt::Unchecked);
    f.TxtTime->clear();
    f.TxtTimePercent->clear();
    f.CmdOk_Click();
    f.StyleList->item(4)->setCheckState(Qt::Checked);
    f.CmdOk_Click();
    f.TxtTime->setText("6");
    f.CmdOk_Click();
    // Text that came in without a key (pasted) and is no number counts as missing.
    f.TxtTimePercent->setText("abc");
    f.CmdOk_Click();
    // Four clicks, one box each. The assertion stops the test here because the lines below index
    // the list.
    ASSERT_EQ(gBoxes.size(), 4u);
    EXPECT_EQ(gBoxes[0].text, "请最少选中一种切换花式！");
    EXPECT_EQ(gBoxes[1].text, "请输入图片切换间隔时间");
    EXPECT_EQ(gBoxes[2].text, "请输入花式切换时间");
    EXPECT_EQ(gBoxes[3].text, "请输入花式切换时间");
    for (const Box& b : gBoxes) EXPECT_EQ(b.title, "注意！");
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(FileExists(ctx.SettingsFilePath()));
}

TEST_F(FrmSetTest, OkWritesTheSettingsFileAndUnloads)
{
    FrmSet& f = Load();
    for (int k = 0; k < kStyleCount; ++k)
        f.StyleList->item(k)->setCheckState(k == 0 || k == 31 ? Qt::Checked : Qt::Unchecked);
    for (int k = 0; k < 7; ++k) f.FontList->item(k)->setCheckState(k == 6 ? Qt::Checked : Qt::Unchecked);
    f.TxtTime->setText(" 12 ");
    f.TxtTimePercent->clear();
    QTest::keyClicks(f.TxtTimePercent, "150");
    f.OptInOrder->setChecked(true);
    f.ChkShadow->setChecked(false);
    // A real click also tests that the button is connected to its handler, which a direct call
    // would not.
    QTest::mouseClick(f.CmdOk, Qt::LeftButton);
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Accepted);

    RecordFile file(ctx.SettingsFilePath());
    // The file is 20 records of 128 bytes, numbered from 1. The interval is in record 14, the
    // order in 13, the percentage in 15 and the shadow layers in 18, where an unticked shadow is
    // written as 1 layer.
    EXPECT_EQ(file.Length(), 20 * 128);
    EXPECT_EQ(file.Text(14), "12");
    EXPECT_EQ(file.Text(13), "1");
    EXPECT_EQ(file.Text(15), "150");
    EXPECT_EQ(file.Text(18), "1");
    // A flag record has one character per row, "1" for ticked and a blank otherwise, padded to
    // 128: here 1 + 30 + 1 + 96. Effect row 6 likewise gives 6 + 1 + 121.
    EXPECT_EQ(file.Flags(19), "1" + std::string(30, ' ') + "1" + std::string(96, ' '));
    EXPECT_EQ(file.Flags(20), std::string(6, ' ') + "1" + std::string(121, ' '));

    // Random order is written as "2".
    SaverContext again(true);
    // The package and the file saved above both say in order, so a "2" at the end can only come
    // from the choice made below.
    pack.pictureOrder = "1";
    WriteSaverFile(pack, saver);
    PrepareStartup(again, saver, "/c");
    FrmSet second(again);
    second.Form_Load();
    EXPECT_TRUE(second.OptInOrder->isChecked());
    second.OptRandom->setChecked(true);
    second.CmdOk_Click();
    EXPECT_EQ(RecordFile(again.SettingsFilePath()).Text(13), "2");
}

TEST_F(FrmSetTest, AFailedSaveShowsTheErrorAndKeepsTheOldFile)
{
    FrmSet& f = Load();
    // A first, successful save provides the file that the failing one must leave untouched. It
    // also hides the dialog, which is why it is shown again below.
    f.CmdOk_Click();
    const std::string before = ReadWholeFile(ctx.SettingsFilePath());
    f.show();
    // A caption frequency longer than a record can hold.
    f.TxtLoop->setText(QString(130, '9'));
    // Setting the text alone does not send a key; this release, with a digit's code, passes the
    // 130 characters on to the settings, 2 more than a record's 128.
    f.TxtLoop_KeyUp(57);
    f.CmdOk_Click();
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].title, "错误");
    // Only the start of the message is compared: searching backwards from position 0 can match
    // nowhere else.
    EXPECT_EQ(gBoxes[0].text.rfind("程序遇到错误，错误号： 5\r", 0), 0u);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(ReadWholeFile(ctx.SettingsFilePath()), before);
}

TEST_F(FrmSetTest, CancelAndCloseSaveNothingAndRelease)
{
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "close box" : "cancel");
        ctx.settings = SaverSettings();
        FrmSet& f = Load();
        // Makes sure that the list was filled, or the count of 1 after closing would prove
        // nothing.
        ASSERT_GT(ctx.settings.StyleCodes.Count(), 1);
        if (viaClose) f.close();
        else QTest::mouseClick(f.CmdCancel, Qt::LeftButton);
        EXPECT_FALSE(f.isVisible());
        EXPECT_FALSE(FileExists(ctx.SettingsFilePath()));
        EXPECT_EQ(ctx.settings.StyleCodes.Count(), 1);  // ReleaseResources shrank the list
    }
}

TEST_F(FrmSetTest, TheExportButtonIsHiddenWhenForbiddenOrWithoutPayload)
{
    FrmSet& open = Load();
    EXPECT_FALSE(open.CmdExport->isHidden());
    pack.exportForbidden = "1";
    FrmSet& forbidden = Load();
    EXPECT_TRUE(forbidden.CmdExport->isHidden());
    // Allowed again, so that the missing payload is the only reason left for hiding the button.
    pack.exportForbidden = "0";
    pack.linked = true;  // a linked package holds no bytes: PayloadSize "0"
    pack.pictures = {{{root + "a.jpg", "", "JPG"}, "", "0", "0"}};
    // The music entry carries bytes of its own, so it has to go for the payload to be empty.
    pack.music.clear();
    WriteWholeFile(root + "a.jpg", "x");
    FrmSet& linked = Load();
    EXPECT_EQ(ctx.settings.PayloadSize, "0");
    EXPECT_TRUE(linked.CmdExport->isHidden());
}

TEST_F(FrmSetTest, ExportWritesEveryEntryNamedByNumberAndTag)
{
    FrmSet& f = Load();
    const std::string target = root + "out";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(target)));
    // An empty path stands for a cancelled folder dialog, after which nothing may be written.
    f.chooseFolder = [] { return std::string(); };
    f.CmdExport_Click();
    EXPECT_TRUE(QDir(QString::fromStdString(target)).isEmpty());
    f.chooseFolder = [&] { return target; };  // no trailing "/"
    f.CmdExport_Click();
    // Numbers start at 1 and run on from the pictures into the music; the entry's tag becomes the
    // extension.
    EXPECT_EQ(ReadWholeFile(target + "/1.JPG"), "jpeg bytes");
    EXPECT_EQ(ReadWholeFile(target + "/2.BMP"), "bitmap bytes!");
    EXPECT_EQ(ReadWholeFile(target + "/3.MP3"), "music");
    EXPECT_FALSE(ctx.start.ExportNaming);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(FrmSetTest, TheSwatchOpensTheColourDialogOnlyWithShadow)
{
    // 65280 is 255 * 256, full green with no red or blue, which the dialog must be offered as its
    // initial colour.
    pack.shadowColor = "65280";
    FrmSet& f = Load();
    int calls = 0;
    // Starts at a colour that the package does not use, so the comparison below fails if the value
    // was never passed on.
    Colour offered = 1;
    f.chooseColour = [&](Colour initial) -> std::optional<Colour> {
        ++calls;
        offered = initial;
        return calls == 1 ? std::optional<Colour>(Rgb(10, 20, 30)) : std::nullopt;
    };
    f.ChkShadow->setChecked(false);
    QTest::mouseClick(f.LblShadowColor, Qt::LeftButton);
    EXPECT_EQ(calls, 0);
    f.ChkShadow->setChecked(true);
    QTest::mouseClick(f.LblShadowColor, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(offered, Rgb(0, 255, 0));
    // Stored as a decimal number in text form: 10 + 20 * 256 + 30 * 65536 = 1971210.
    EXPECT_EQ(ctx.settings.ShadowColor, std::to_string(Rgb(10, 20, 30)));
    EXPECT_EQ(f.LblShadowColor->palette().color(QPalette::Window), QColor(10, 20, 30));
    f.LblShadowColor_Click();  // cancelled: nothing changes
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ctx.settings.ShadowColor, std::to_string(Rgb(10, 20, 30)));
}

TEST_F(FrmSetTest, TheFontDialogStoresWholePointsBoldColourAndTheMatchedFace)
{
    pack.fontName = "黑体";
    pack.fontSize = "24";
    pack.fontBold = "0";
    pack.textColor = "255";
    FrmSet& f = Load();
    FontChoice offered;
    f.chooseFont = [&](const FontChoice& initial) -> std::optional<FontChoice> {
        offered = initial;
        QFont chosen(QStringLiteral("WenQuanYi Micro Hei"));
        // The half point is there to show that the size is stored in whole points, as "12".
        chosen.setPointSizeF(12.5);
        chosen.setWeight(QFont::Bold);
        chosen.setItalic(true);
        return FontChoice{chosen, Rgb(1, 2, 3)};
    };
    f.CmdFont_Click();
    EXPECT_DOUBLE_EQ(offered.font.pointSizeF(), 24.0);
    EXPECT_EQ(offered.font.weight(), QFont::Normal);
    EXPECT_EQ(offered.font.family(), MapFontFace("黑体"));
    EXPECT_EQ(offered.colour, Rgb(255, 0, 0));
    EXPECT_EQ(ctx.settings.FontBold, "1");
    EXPECT_EQ(ctx.settings.FontSize, "12");
    EXPECT_EQ(ctx.settings.TextColor, std::to_string(Rgb(1, 2, 3)));
    QFont probe(QStringLiteral("WenQuanYi Micro Hei"));
    // The expected name is asked of Qt rather than written out, because the matched face depends
    // on the fonts installed on the machine running the test.
    EXPECT_EQ(ctx.settings.FontName, QFontInfo(probe).family().toStdString());
    EXPECT_FALSE(ctx.settings.FontName.empty());

    f.chooseFont = [](const FontChoice&) { return std::optional<FontChoice>(); };
    f.CmdFont_Click();
    EXPECT_EQ(ctx.settings.FontSize, "12");
}

TEST_F(FrmSetTest, EscapeInTheFontDialogCancelsItWhole)
{
    pack.fontSize = "24";
    FrmSet& f = Load();
    bool opened = false, leftOpen = false;
    // The click below blocks in the modal dialog's event loop, so the key press has to be queued
    // beforehand; the timer fires once that loop runs. The captured locals stay alive because the
    // click returns only after the dialog closes.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QFontDialog* fonts = dialog ? dialog->findChild<QFontDialog*>() : nullptr;
        if (!fonts) {
            // Without the font dialog inside there is nothing to send Escape to. The outer dialog
            // must still be closed, or the click would never return.
            if (dialog) dialog->reject();
            return;
        }
        opened = true;
        QTest::keyClick(fonts, Qt::Key_Escape);
        leftOpen = dialog->isVisible();
        if (leftOpen) dialog->reject();  // the empty box the fault left behind
    });
    f.CmdFont_Click();
    // Guards against an empty success: if the font dialog was never found, the checks below would
    // hold anyway.
    ASSERT_TRUE(opened);
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(ctx.settings.FontSize, "24");
}

TEST_F(FrmSetTest, UninstallDeclinedKeepsTheDialogAcceptedEndsIt)
{
    std::vector<std::vector<std::string>> started;
    // Records the command line instead of starting a process.
    SetSpawnHook([&](const std::vector<std::string>& argv) { started.push_back(argv); });
    saver = root + "data/starsail/Sea.scr";  // an installed copy: the uninstaller deletes it
    // The directory must exist before the load, which writes the saver into it.
    QDir().mkpath(QString::fromStdString(root + "data/starsail"));
    FrmSet& f = Load();
    // Saves once so that there is a settings file whose survival or removal can be checked, then
    // the hidden dialog is shown again.
    f.CmdOk_Click();
    ASSERT_TRUE(FileExists(ctx.SettingsFilePath()));
    f.show();

    gAnswer = BoxAnswer::No;
    QTest::mouseClick(f.CmdUnInstall, Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(FileExists(ctx.SettingsFilePath()));
    EXPECT_TRUE(started.empty());

    gAnswer = BoxAnswer::Yes;
    QTest::mouseClick(f.CmdUnInstall, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(FileExists(ctx.SettingsFilePath()));
    ASSERT_EQ(started.size(), 1u);
    // The uninstaller is told what to delete through its last argument, the full path of the
    // saver.
    EXPECT_EQ(started[0].back(), saver);
    EXPECT_EQ(f.ExitStatus(), 0);
    ASSERT_EQ(gBoxes.size(), 2u);
    // Both clicks asked, so the accepted question is the second box. The name in it is the saver's
    // file name without its extension.
    EXPECT_EQ(gBoxes[1].text, "你决定要卸载Sea屏幕保护吗？");
}

}  // namespace
}  // namespace starsail
