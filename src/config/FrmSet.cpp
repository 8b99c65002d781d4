/*
 * Builds and runs a fixed-size settings dialog over a shared SaverContext. The constructor lays
 * out the controls and connects their signals; Form_Load must run next to read the package and
 * settings file and put their values into the controls. Most changes go straight from a handler
 * into ctx_.settings, but the interval and picture order are collected only when OK is pressed,
 * and the ticks of the two lists are then handed to the file writer as separate sets. Each time
 * setting has a text box and a scroll bar that keep each other in step. RunFrmSet owns the dialog
 * and waits on its finished signal, which also releases the shared resources.
 */
#include "config/FrmSet.h"

#include <algorithm>
#include <cmath>

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "captions/Captions.h"
#include "install/Install.h"
#include "package/Pictures.h"
#include "package/ShowPackage.h"
#include "platform/Convert.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "settings/SettingsFile.h"
#include "transitions/Catalogue.h"

namespace starsail {

namespace {
// Places in twips, 15 to the pixel.
QRect Twips(int left, int top, int width, int height) { return QRect(left / 15, top / 15, width / 15, height / 15); }

// The plain text format keeps characters such as < in a settings path from being read as markup.
// The label is sized once, so whoever changes its text later must call adjustSize again, as
// ShowSettingsPlace does.
QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    label->move(left / 15, top / 15);
    return label;
}

QGroupBox* MakeGroup(QWidget* parent, int left, int top, int width, int height)
{
    auto* group = new QGroupBox(parent);
    group->setGeometry(Twips(left, top, width, height));
    return group;
}

QColor ToQColor(Colour c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
Colour FromQColor(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

// A stored colour as the swatch shows it; text that is no number shows black.
Colour ColourFromText(const std::string& text)
{
    auto v = ParseDecimal(text);
    // The bound on the size keeps the conversion to int64_t defined; infinities and NaN are turned
    // away before it.
    if (!v || !std::isfinite(*v) || std::fabs(*v) > 4294967295.0) return 0;
    // A negative number wraps through uint32_t before the top byte is masked off: "-1" becomes
    // 0xFFFFFFFF and then 0xFFFFFF, which is white.
    return Colour(uint32_t(int64_t(NearestReal(*v)))) & 0xFFFFFF;
}

// The key-release rule's "whole number from lo to hi" (blanks around allowed, nothing else).
std::optional<int> WholeInRange(const QString& text, int lo, int hi)
{
    const std::string t = Trim(text.toStdString());
    // Six digits at most, so std::stoi cannot overflow. Leading zeros count towards the six: "007"
    // gives 7, but "0000007" is refused. Signs and decimal points fail the digit test below.
    if (t.empty() || t.size() > 6) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    int n = std::stoi(t);
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

bool IsDigitKey(int keyCode) { return (keyCode >= 48 && keyCode <= 57) || (keyCode >= 96 && keyCode <= 105); }

QPushButton* MakeButton(QWidget* parent, const char* text, QRect place)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setGeometry(place);
    b->setAutoDefault(false);  // the dialog has no default button: Enter in a text box does nothing
    return b;
}

void Tint(QPushButton* b, QColor colour)
{
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, colour);
    b->setPalette(pal);
}

std::optional<Colour> RunColourDialog(QWidget* owner, Colour initial)
{
    // Sixteen black custom colours every time: the choices are not kept.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, QColor(0, 0, 0));
    QColorDialog dialog(ToQColor(initial), owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // A cancel must be an empty optional, since 0 is itself a colour, black.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return FromQColor(dialog.selectedColor());
}

// Qt's font dialog with a colour row below it: the text colour is part of the choice. Sizes
// outside 10 to 50 points are brought into that range.
std::optional<FontChoice> RunFontDialog(QWidget* owner, const FontChoice& initial)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(QString::fromUtf8("字体"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* fonts = new QFontDialog(&dialog);
    // A QDialog is a window of its own even when it has a parent; the plain widget flag turns it
    // into a child that the layout can hold.
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog | QFontDialog::ScalableFonts);
    fonts->setCurrentFont(initial.font);
    layout->addWidget(fonts);
    // The embedded font dialog still takes Escape and Enter for itself and would only hide, leaving
    // an empty box: its answer is the whole dialog's.
    QObject::connect(fonts, &QDialog::rejected, &dialog, &QDialog::reject);
    QObject::connect(fonts, &QDialog::accepted, &dialog, &QDialog::accept);

    Colour colour = initial.colour;
    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(new QLabel(QString::fromUtf8("颜色："), &dialog));
    auto* swatch = new QPushButton(&dialog);
    swatch->setFixedSize(48, 20);
    swatch->setAutoDefault(false);
    // colour is captured by reference, so each call paints the latest choice. The lambdas run only
    // inside dialog.exec(), while the local is still alive.
    auto paint = [swatch, &colour] {
        swatch->setStyleSheet(QString("background-color: %1; border: 1px solid black;").arg(ToQColor(colour).name()));
    };
    paint();
    QObject::connect(swatch, &QPushButton::clicked, &dialog, [&] {
        QColor c = QColorDialog::getColor(ToQColor(colour), &dialog, QString(), QColorDialog::DontUseNativeDialog);
        // A cancelled colour dialog returns an invalid colour; the earlier choice then stays.
        if (c.isValid()) {
            colour = FromQColor(c);
            paint();
        }
    });
    colourRow->addWidget(swatch);
    colourRow->addStretch();
    layout->addLayout(colourRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QFont font = fonts->currentFont();
    // pointSizeF is -1 for a font whose size was set in pixels; QFontInfo then gives the size in
    // points of the font actually matched. The clamp turns 8 into 10 and 72 into 50.
    double points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    font.setPointSizeF(std::clamp(points, 10.0, 50.0));
    return FontChoice{font, colour};
}

// A cancel comes back as an empty string, which CmdExport_Click takes as "do nothing".
std::string RunFolderDialog(QWidget* owner)
{
    QString dir = QFileDialog::getExistingDirectory(
        owner, QString::fromUtf8("请选择一个目录来存放屏幕保护的图片和音乐"), QString(), QFileDialog::ShowDirsOnly);
    return dir.toStdString();
}
}  // namespace

// Draws the same picture at five sizes on a grid of 64 units, scaled by s: at 16 pixels s is 0.25,
// so the tile of 62 units is 15.5 pixels wide. It paints on QPixmap, so the application object
// must already exist.
QIcon ProgramIcon()
{
    // A white sail under a golden star on a night-blue tile.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size / 64.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(22, 48, 110));
        p.drawRoundedRect(QRectF(1 * s, 1 * s, 62 * s, 62 * s), 10 * s, 10 * s);
        p.setBrush(QColor(240, 244, 250));
        QPainterPath sail;
        sail.moveTo(30 * s, 18 * s);
        sail.lineTo(30 * s, 50 * s);
        sail.lineTo(52 * s, 50 * s);
        sail.closeSubpath();
        sail.moveTo(27 * s, 24 * s);
        sail.lineTo(27 * s, 50 * s);
        sail.lineTo(12 * s, 50 * s);
        sail.closeSubpath();
        p.drawPath(sail);
        p.setBrush(QColor(150, 90, 40));
        p.drawRect(QRectF(10 * s, 52 * s, 44 * s, 5 * s));
        QPainterPath star;
        const double cx = 47 * s, cy = 16 * s, outer = 9 * s, inner = 3.6 * s;
        // Ten corners, 36 degrees apart, alternate between the outer and inner radius. The first
        // is at -90 degrees, which points up because y grows downwards; the next is an inner
        // corner at -54 degrees.
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2) ? inner : outer;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(cx + r * std::cos(a), cy + r * std::sin(a));
            if (i == 0) star.moveTo(pt);
            else star.lineTo(pt);
        }
        star.closeSubpath();
        p.setBrush(QColor(255, 200, 40));
        p.drawPath(star);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QFont DialogFont()
{
    QFont font(MapFontFace("宋体"));
    // A size in pixels keeps the text in step with the layout, which is fixed in pixels too,
    // whatever the screen's dpi.
    font.setPixelSize(12);  // 9 points at 96 dpi
    return font;
}

// The digit keys are consecutive in both numberings, so an offset is enough: Key_7 gives 48 + 7 =
// 55 from the digit row and 96 + 7 = 103 from the keypad. The other codes returned here, 0
// included, lie outside both ranges that IsDigitKey accepts.
int WindowsKeyCode(int qtKey, bool keypad)
{
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return (keypad ? 96 : 48) + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default: return 0;  // no other key matters to the rules
    }
}

FrmSet::FrmSet(SaverContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ctx_(ctx)
{
    // The handlers reach these dialogs only through the three members, so a replacement assigned
    // after construction takes effect at the next click.
    chooseColour = [this](Colour initial) { return RunColourDialog(this, initial); };
    chooseFont = [this](const FontChoice& initial) { return RunFontDialog(this, initial); };
    chooseFolder = [this] { return RunFolderDialog(this); };

    setWindowTitle(QString::fromUtf8("设置"));
    setWindowIcon(ProgramIcon());
    // Must come before the first MakeLabel call: each label is fitted once, to the font it
    // inherits at that moment.
    setFont(DialogFont());
    setFixedSize(5085 / 15, 4680 / 15);

    LblStyles = MakeLabel(this, "图片切换花式：", 150, 165);
    StyleList = new QListWidget(this);
    StyleList->setGeometry(Twips(150, 360, 2115, 1530));
    LblEffects = MakeLabel(this, "字体显示样式：", 150, 2010);
    FontList = new QListWidget(this);
    FontList->setGeometry(Twips(150, 2205, 2115, 1320));
    for (QListWidget* list : {StyleList, FontList}) {
        // The selected row carries no setting; StyleTicks and EffectTicks read only the check
        // marks.
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setTextElideMode(Qt::ElideNone);  // long rows are cut at the edge, not shortened
    }
    // One table feeds the rows and the dispatch: row k is code k.
    for (const StyleRow& row : StyleCatalogue()) {
        auto* item = new QListWidgetItem(QString::fromUtf8(row.text), StyleList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // An item without a check state draws no box at all, even when it is flagged as checkable,
        // so the unticked state has to be set explicitly.
        item->setCheckState(Qt::Unchecked);
    }
    for (const EffectRow& row : EffectTable()) {
        auto* item = new QListWidgetItem(QString::fromUtf8(row.text), FontList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    OrderGroup = MakeGroup(this, 2400, 150, 2550, 810);
    LblOrder = MakeLabel(OrderGroup, "图片显示顺序：", 150, 240);
    // The two radio buttons exclude each other because they share OrderGroup as parent.
    OptInOrder = new QRadioButton(QString::fromUtf8("按顺序"), OrderGroup);
    OptInOrder->adjustSize();
    OptInOrder->move(150 / 15, 510 / 15);
    OptRandom = new QRadioButton(QString::fromUtf8("随机的"), OrderGroup);
    OptRandom->adjustSize();
    OptRandom->move(1125 / 15, 495 / 15);
    OptRandom->setChecked(true);

    TimeGroup = MakeGroup(this, 2385, 1005, 2565, 885);
    LblInterval = MakeLabel(TimeGroup, "图片切换间隔时间：", 150, 210);
    TxtTime = new QLineEdit(QStringLiteral("3"), TimeGroup);
    TxtTime->setGeometry(Twips(1770, 165, 480, 270));
    // Siblings made later lie on top, so each scroll bar has to be created after the text box it
    // overlaps.
    VScrollTime = new QScrollBar(Qt::Vertical, TimeGroup);
    VScrollTime->setGeometry(Twips(2025, 195, 195, 210));
    VScrollTime->setRange(1, 99);
    VScrollTime->setPageStep(1);
    // The bar runs backwards, so that its upper arrow, which lowers the value, raises the number
    // shown. The text is 100 minus the value: 97 stands for the 3 seconds above.
    VScrollTime->setValue(97);
    LblSeconds = MakeLabel(TimeGroup, "秒", 2310, 210);
    LblPace = MakeLabel(TimeGroup, "图片花式切换时间：", 150, 570);
    TxtTimePercent = new QLineEdit(QStringLiteral("100"), TimeGroup);
    TxtTimePercent->setGeometry(Twips(1770, 510, 555, 270));
    VScrollTimePercent = new QScrollBar(Qt::Vertical, TimeGroup);
    VScrollTimePercent->setGeometry(Twips(2100, 540, 195, 210));
    VScrollTimePercent->setRange(1, 300);
    VScrollTimePercent->setPageStep(50);
    // Backwards as well, with 301 as the sum: 201 stands for 100 percent.
    VScrollTimePercent->setValue(201);
    LblPercent = MakeLabel(TimeGroup, "%", 2385, 555);
    // The scroll bars sit over the right end of their text boxes: keep the digits clear of them.
    TxtTime->setTextMargins(0, 0, 14, 0);
    TxtTimePercent->setTextMargins(0, 0, 14, 0);

    CaptionGroup = MakeGroup(this, 2415, 2100, 2520, 1440);
    LblCaption = MakeLabel(CaptionGroup, "屏保中显示的文字：", 150, 285);
    LblEvery = MakeLabel(CaptionGroup, "循环", 150, 750);
    TxtLoop = new QLineEdit(QStringLiteral("7"), CaptionGroup);
    TxtLoop->setGeometry(Twips(525, 705, 300, 255));
    LblPicturesOnce = MakeLabel(CaptionGroup, "张图片显示一次", 870, 750);
    ChkShadow = new QCheckBox(QString::fromUtf8("字体阴影"), CaptionGroup);
    ChkShadow->setGeometry(Twips(90, 1080, 1035, 210));
    ChkShadow->setChecked(true);
    LblShadowColor = new QLabel(CaptionGroup);
    LblShadowColor->setGeometry(Twips(1155, 1050, 360, 240));
    LblShadowColor->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Without this the label would not paint the palette's Window colour, which is what SetSwatch
    // changes.
    LblShadowColor->setAutoFillBackground(true);
    LblShadowColor->setToolTip(QString::fromUtf8("点击设置颜色"));
    LblShadowColor->setCursor(Qt::PointingHandCursor);
    SetSwatch(0);
    CmdFont = MakeButton(CaptionGroup, "字体设置", Twips(1590, 975, 855, 330));

    RuleUpper = new QFrame(this);
    RuleUpper->setFrameStyle(QFrame::HLine | QFrame::Plain);
    RuleUpper->setGeometry(150 / 15, 3645 / 15, 4815 / 15, 1);
    RuleLower = new QFrame(this);
    RuleLower->setFrameStyle(QFrame::HLine | QFrame::Plain);
    RuleLower->setGeometry(150 / 15, 3705 / 15, 4815 / 15, 1);

    CmdUnInstall = MakeButton(this, "卸载屏保", Twips(150, 3870, 870, 375));
    Tint(CmdUnInstall, QColor(255, 192, 192));
    CmdUnInstall->setToolTip(QString::fromUtf8("卸载这个屏幕保护"));
    CmdExport = MakeButton(this, "导出", Twips(1155, 3870, 840, 375));
    Tint(CmdExport, QColor(128, 255, 128));
    CmdExport->setToolTip(QString::fromUtf8("将屏保的图片和音乐保存到选定的目录下"));
    CmdOk = MakeButton(this, "确定", Twips(3150, 3870, 840, 375));
    CmdCancel = MakeButton(this, "取消", Twips(4095, 3870, 840, 375));
    LblMadeBy = MakeLabel(this, "由星帆图片屏幕保护程序为您制作", 150, 4410);

    // Connected only once the controls have their starting values. Otherwise building the dialog
    // would run the handlers and overwrite TimeFactor in the shared settings before Form_Load has
    // read anything.
    connect(VScrollTime, &QScrollBar::valueChanged, this, [this] { VScrollTime_Change(); });
    connect(VScrollTimePercent, &QScrollBar::valueChanged, this, [this] { VScrollTimePercent_Change(); });
    connect(ChkShadow, &QCheckBox::toggled, this, [this] { ChkShadow_Click(); });
    connect(CmdFont, &QPushButton::clicked, this, [this] { CmdFont_Click(); });
    connect(CmdExport, &QPushButton::clicked, this, [this] { CmdExport_Click(); });
    connect(CmdUnInstall, &QPushButton::clicked, this, [this] { CmdUnInstall_Click(); });
    connect(CmdOk, &QPushButton::clicked, this, [this] { CmdOk_Click(); });
    connect(CmdCancel, &QPushButton::clicked, this, [this] { CmdCancel_Click(); });
    // Any way of closing unloads the dialog, which releases the shared resources.
    connect(this, &QDialog::finished, this, [this] { ReleaseResources(ctx_); });
    // A line edit has no signal for a key release and a label has none for a click, so the dialog
    // watches their events in eventFilter.
    for (QObject* watched : {static_cast<QObject*>(TxtTime), static_cast<QObject*>(TxtTimePercent),
                             static_cast<QObject*>(TxtLoop), static_cast<QObject*>(LblShadowColor)})
        watched->installEventFilter(this);

    // Centring uses the dialog's own rectangle, so it relies on the fixed size set above. With no
    // screen the position is left to the window system.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Settings of a saver in a folder we may not write go to the config folder: the dialog says so on
// a line of its own below the credit line.
void FrmSet::ShowSettingsPlace()
{
    const std::string saved = ctx_.SettingsSavePath();
    // When both paths agree there is nothing to tell. The height is put back as well, because an
    // earlier call may have made room for the line.
    if (saved == ctx_.SettingsFilePath()) {
        if (LblSettingsPlace) LblSettingsPlace->hide();
        setFixedSize(5085 / 15, 4680 / 15);
        return;
    }
    if (!LblSettingsPlace) LblSettingsPlace = MakeLabel(this, "", 150, 4680);
    const QString path = QString::fromStdString(saved);
    const QString lead = QString::fromUtf8("设置保存在：");
    // The width left for the path: 339 pixels less a margin of 10 on either side and less the lead
    // text. A longer path loses its middle, and the tooltip keeps it whole.
    const int room = 5085 / 15 - 2 * 10 - LblSettingsPlace->fontMetrics().horizontalAdvance(lead);
    LblSettingsPlace->setText(lead + LblSettingsPlace->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
    LblSettingsPlace->setToolTip(path);
    LblSettingsPlace->adjustSize();
    LblSettingsPlace->show();
    // The line starts at 312 pixels, exactly where the normal dialog ends, so the dialog grows by
    // the label's height and 6 pixels.
    setFixedSize(5085 / 15, 4680 / 15 + LblSettingsPlace->height() + 6);
}

// The signals are already connected here, so setting a control can run its handler, which writes
// back into the settings being shown. The settings file is read after the package, so whatever it
// sets replaces the package's value.
void FrmSet::Form_Load()
{
    SaverSettings& s = ctx_.settings;
    ReadShowPackage(ctx_);
    if (const std::string set = ctx_.SettingsReadPath(); !set.empty()) ReadSettingsFile(ctx_, set);
    ShowSettingsPlace();

    // The flag text holds one character per row, and only '1' ticks it. Rows beyond the end of a
    // shorter text stay unticked.
    for (int k = 0; k < StyleList->count(); ++k)
        StyleList->item(k)->setCheckState(
            size_t(k) < s.StyleFlags.size() && s.StyleFlags[size_t(k)] == '1' ? Qt::Checked : Qt::Unchecked);
    for (int k = 0; k < FontList->count(); ++k)
        FontList->item(k)->setCheckState(
            size_t(k) < s.EffectFlags.size() && s.EffectFlags[size_t(k)] == '1' ? Qt::Checked : Qt::Unchecked);

    // A stored interval that is no number shows the default, as an empty one does; one outside
    // 1..99 puts the scroll bar at its end, whose change handler shows that end's number.
    auto interval = ParseDecimal(s.IntervalSeconds);
    if (s.IntervalSeconds.empty() || s.IntervalSeconds == "0" || !interval || !std::isfinite(*interval)) {
        s.IntervalSeconds = "97";
        // This 97 is in seconds, not a scroll position: the bar below goes to 100 - 97 = 3.
        interval = 97;
    }
    // The text goes in before the bar moves, so that the bar's handler has the last word. On a
    // fresh dialog "150" gives 100 - 150 = -50, clamped to 1, and the handler replaces the text
    // with 99.
    TxtTime->setText(QString::fromStdString(s.IntervalSeconds));
    VScrollTime->setValue(int(std::clamp(100.0 - NearestReal(std::clamp(*interval, -1e6, 1e6)), 1.0, 99.0)));

    // TimeFactor is a fraction and the box shows percent; NaN or infinity counts as 100. On a
    // fresh dialog a factor of 5 asks for 301 - 500 = -199, so the bar goes to 1, and its handler
    // sets the text to 300 and TimeFactor to 3.
    double percent = std::isfinite(s.TimeFactor) ? double(s.TimeFactor) * 100.0 : 100.0;
    const int shown = Nearest(std::clamp(percent, -1e6, 1e6));
    TxtTimePercent->setText(QString::number(shown));
    VScrollTimePercent->setValue(std::clamp(301 - shown, 1, 300));

    // Any stored order other than "1" means random.
    if (s.PictureOrder == "1") OptInOrder->setChecked(true);
    else OptRandom->setChecked(true);
    TxtLoop->setText(QString::fromStdString(s.CaptionEvery));
    SetSwatch(ColourFromText(s.ShadowColor));
    // Only 4 layers tick the box. If this changes the tick, ChkShadow_Click writes the setting
    // back: a stored 2 unticks it and becomes 1.
    ChkShadow->setChecked(s.ShadowLayers == 4);
    if (s.ExportForbidden == "1" || s.PayloadSize == "0") CmdExport->hide();
}

// The text boxes are checked on key release because the press has by then already changed their
// text. Events are passed on to the base class, so the controls still handle them as usual.
bool FrmSet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key can send repeated releases; only the real one is judged.
        if (!key->isAutoRepeat()) {
            const int code = WindowsKeyCode(key->key(), key->modifiers() & Qt::KeypadModifier);
            if (watched == TxtTime) TxtTime_KeyUp(code);
            else if (watched == TxtTimePercent) TxtTimePercent_KeyUp(code);
            else if (watched == TxtLoop) TxtLoop_KeyUp(code);
        }
    } else if (event->type() == QEvent::MouseButtonRelease && watched == LblShadowColor) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing the button outside the swatch does nothing, so a press can be taken back by
        // dragging away.
        if (mouse->button() == Qt::LeftButton && LblShadowColor->rect().contains(mouse->position().toPoint()))
            LblShadowColor_Click();
    }
    return QDialog::eventFilter(watched, event);
}

void FrmSet::VScrollTime_Change() { TxtTime->setText(QString::number(99 - VScrollTime->value() + 1)); }

void FrmSet::VScrollTimePercent_Change()
{
    // Value 1 gives 300 percent and value 300 gives 1. The setting is the same number as a
    // fraction, so 150 percent is stored as 1.5.
    const int percent = 300 - VScrollTimePercent->value() + 1;
    TxtTimePercent->setText(QString::number(percent));
    ctx_.settings.TimeFactor = float(percent) / 100.0f;
}

// An empty box is left alone so that the user can delete and retype. A valid number moves the bar,
// whose handler writes the text back in plain form: "07" sets the bar to 93 and the box to "7".
// Any non-digit key, or a number out of range, empties the box. IntervalSeconds is not touched
// here; CmdOk_Click takes it from the text.
void FrmSet::TxtTime_KeyUp(int keyCode)
{
    if (TxtTime->text().isEmpty()) return;
    auto n = WholeInRange(TxtTime->text(), 1, 99);
    if (IsDigitKey(keyCode) && n) VScrollTime->setValue(100 - *n);
    else TxtTime->clear();
}

void FrmSet::TxtTimePercent_KeyUp(int keyCode)
{
    if (TxtTimePercent->text().isEmpty()) return;
    auto n = WholeInRange(TxtTimePercent->text(), 1, 300);
    if (IsDigitKey(keyCode) && n) {
        VScrollTimePercent->setValue(301 - *n);
        // Stored here too, since setValue emits no signal when the bar already stands at that
        // value.
        ctx_.settings.TimeFactor = float(*n) / 100.0f;
    } else {
        // TimeFactor keeps its last value, but CmdOk_Click refuses to save while the box is empty.
        TxtTimePercent->clear();
    }
}

// Unlike the two time boxes, a key that is no digit puts back 7 instead of emptying the box. An
// emptied box leaves the stored value as it was.
void FrmSet::TxtLoop_KeyUp(int keyCode)
{
    if (TxtLoop->text().isEmpty()) return;
    if (IsDigitKey(keyCode)) {
        ctx_.settings.CaptionEvery = Trim(TxtLoop->text().toStdString());
    } else {
        TxtLoop->setText(QStringLiteral("7"));
        ctx_.settings.CaptionEvery = "7";
    }
}

// Form_Load recognises the tick by the value 4, so the two places must change together.
void FrmSet::ChkShadow_Click() { ctx_.settings.ShadowLayers = ChkShadow->isChecked() ? 4 : 1; }

void FrmSet::SetSwatch(Colour c)
{
    // The masked colour is kept as the starting colour of the next choice, not just shown.
    swatch_ = c & 0xFFFFFF;
    QPalette pal = LblShadowColor->palette();
    pal.setColor(QPalette::Window, ToQColor(swatch_));
    LblShadowColor->setPalette(pal);
}

void FrmSet::LblShadowColor_Click()
{
    // The swatch reacts only while the shadow is switched on.
    if (!ChkShadow->isChecked()) return;
    auto chosen = chooseColour(swatch_);
    if (!chosen) return;
    SetSwatch(*chosen);
    // Saved as decimal text, the form ColourFromText reads back: 0x0000FF becomes "255".
    ctx_.settings.ShadowColor = std::to_string(*chosen & 0xFFFFFF);
}

void FrmSet::CmdFont_Click()
{
    SaverSettings& s = ctx_.settings;
    FontChoice initial;
    initial.font = QFont(MapFontFace(s.FontName));
    auto size = ParseDecimal(s.FontSize);
    // Rounded to a tenth of a point: "10.54" becomes 105.4, then 105, then 10.5. Text that is no
    // number starts the dialog at 9 points.
    double points = (size && std::isfinite(*size)) ? NearestReal(std::clamp(*size, 1.0, 2000.0) * 10.0) / 10.0 : 9.0;
    initial.font.setPointSizeF(std::max(points, 1.0));
    initial.font.setWeight(s.FontBold == "1" ? QFont::Bold : QFont::Normal);
    initial.colour = ColourFromText(s.TextColor);

    auto chosen = chooseFont(initial);
    // Nothing has been written up to here, so a cancel leaves every font setting as it was.
    if (!chosen) return;
    // Only the exact Bold weight counts; a semi-bold or black face is saved as "0".
    s.FontBold = chosen->font.weight() == QFont::Bold ? "1" : "0";
    const double chosenPoints =
        chosen->font.pointSizeF() > 0 ? chosen->font.pointSizeF() : QFontInfo(chosen->font).pointSizeF();
    s.FontSize = std::to_string(Nearest(chosenPoints * 10.0) / 10);
    s.TextColor = std::to_string(chosen->colour & 0xFFFFFF);
    // The face the system matched for the choice, as the caption drawing will find it.
    const QString face = QFontInfo(chosen->font).family();
    // At most 79 characters are kept, and an empty match leaves the old name in place.
    if (!face.isEmpty()) s.FontName = face.left(79).toStdString();
}

void FrmSet::CmdExport_Click()
{
    std::string dir = chooseFolder();
    if (dir.empty()) return;
    // ExportNaming is on only for the extraction. The catch below falls through, so the flag is
    // cleared after a RunError as well.
    ctx_.start.ExportNaming = true;
    if (dir.back() != '/') dir += '/';
    try {
        ExtractPayloadFiles(ctx_, ctx_.settings.EntryCount, dir);
    } catch (const RunError& e) {
        ShowMessageBox("程序遇到错误，错误号： " + std::to_string(e.Number()) + "\r" + e.Description(), "错误",
                       BoxButtons::Ok, BoxIcon::Critical);
    }
    ctx_.start.ExportNaming = false;
}

// Stay keeps the dialog open with nothing changed here. Any other outcome closes it, and Failed
// first sets the exit status to 1. done() emits finished, which releases the resources and ends
// the loop in RunFrmSet.
void FrmSet::CmdUnInstall_Click()
{
    UninstallOutcome outcome = UninstallSaver(ctx_);
    if (outcome == UninstallOutcome::Stay) return;
    if (outcome == UninstallOutcome::Failed) exitStatus_ = 1;
    done(QDialog::Rejected);
}

StyleSet FrmSet::StyleTicks() const
{
    StyleSet ticks{};
    // Bounded by both the array size and the row count, so a list shorter than the set leaves the
    // remaining entries false. EffectTicks does the same.
    for (int k = 0; k < kStyleCount && k < StyleList->count(); ++k)
        ticks[size_t(k)] = StyleList->item(k)->checkState() == Qt::Checked;
    return ticks;
}

EffectSet FrmSet::EffectTicks() const
{
    EffectSet ticks{};
    for (int k = 0; k < kEffectCount && k < FontList->count(); ++k)
        ticks[size_t(k)] = FontList->item(k)->checkState() == Qt::Checked;
    return ticks;
}

// All checks come before the first write, so a refused OK leaves the settings untouched and the
// dialog open. Only the first problem found is reported.
void FrmSet::CmdOk_Click()
{
    auto note = [](const char* text) { ShowMessageBox(text, "注意！", BoxButtons::Ok, BoxIcon::Information); };
    const auto styles = StyleTicks();
    if (std::none_of(styles.begin(), styles.end(), [](bool b) { return b; })) {
        note("请最少选中一种切换花式！");
        return;
    }
    // Text that reached a box without a key (pasted) and is no number in range counts as missing:
    // it could not be played.
    if (!WholeInRange(TxtTime->text(), 1, 99)) {
        note("请输入图片切换间隔时间");
        return;
    }
    if (!WholeInRange(TxtTimePercent->text(), 1, 300)) {
        note("请输入花式切换时间");
        return;
    }
    SaverSettings& s = ctx_.settings;
    // WholeInRange accepts blanks around the number, so they are trimmed before it is stored.
    s.IntervalSeconds = Trim(TxtTime->text().toStdString());
    if (OptInOrder->isChecked()) s.PictureOrder = "1";
    else if (OptRandom->isChecked()) s.PictureOrder = "2";
    try {
        // The effects are passed without a check: none ticked is allowed, whereas at least one
        // style is required.
        WriteSettingsFile(s, ctx_.SettingsSavePath(), styles, EffectTicks());
    } catch (const RunError& e) {
        // The old file is still whole; the dialog stays so that the user can try again.
        ShowMessageBox("程序遇到错误，错误号： " + std::to_string(e.Number()) + "\r" + e.Description(), "错误",
                       BoxButtons::Ok, BoxIcon::Critical);
        return;
    }
    accept();
}

// Closes without writing the file. What the handlers have already put into ctx_.settings is not
// undone.
void FrmSet::CmdCancel_Click() { reject(); }

int RunFrmSet(SaverContext& ctx, bool uninstallOnly)
{
    FrmSet form(ctx);
    form.Form_Load();
    if (uninstallOnly) {
        UninstallOutcome outcome = UninstallSaver(ctx);
        // On this path the form is never shown or finished, so its finished handler does not run
        // and the release has to be made here.
        ReleaseResources(ctx);
        return outcome == UninstallOutcome::Failed ? 1 : 0;
    }
    // The form is shown without exec(), so a local loop does the waiting. The constructor's
    // connection to finished was made first, so the resources are released before the loop is told
    // to quit.
    QEventLoop loop;
    QObject::connect(&form, &QDialog::finished, &loop, &QEventLoop::quit);
    form.show();
    loop.exec();
    // OK and Cancel both give 0; the status is 1 only after a failed uninstallation.
    return form.ExitStatus();
}

}  // namespace starsail
