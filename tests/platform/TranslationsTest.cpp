// Qt's own texts are Chinese once the translations are loaded: the standard buttons of a box and
// the labels of the system dialogs.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QColorDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/Translations.h"

namespace starsail {
namespace {

TEST(Translations, StandardButtonsAndDialogsSpeakChinese)
{
    ASSERT_TRUE(LoadTranslations()) << "qtbase_zh_CN.qm is not installed";
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8("是(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8("否(&N)"));
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));

    QColorDialog colours;
    colours.setOption(QColorDialog::DontUseNativeDialog);
    QStringList labels;
    for (QLabel* l : colours.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.join('|').contains(QString::fromUtf8("基本颜色"))) << labels.join('|').toStdString();
}

TEST(Translations, CommandLineTextsFollowTheLocale)
{
    // Our texts are English in the source; the Chinese ones come from the programs' resources,
    // which this test program does not carry, so only the fallback is visible here.
    EXPECT_EQ(Tr("starsail", "no saver file given"), QString("no saver file given"));
}

}  // namespace
}  // namespace starsail
