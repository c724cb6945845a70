// The window's construction: its controls, start texts, wiring, tab order, placement and font fit.
#include "Fonts.h"
#include "Guard.h"
#include "Texts.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QStyle>
#include <QUrl>

namespace {

// Size of the window's inside at the base font, in the same pixels as the table in createControls.
// The table's farthest edges are btnHelp's right side, 287 + 259 = 546, and the log's bottom, 348
// + 138 = 486, so a control moved outwards may need these raised too.
constexpr int kClientWidth = 556;
constexpr int kClientHeight = 497;
using F = protocol::SettingsField;

// How many characters a field of the settings holds: as many as the frame carries.
constexpr int lengthOf(F field)
{
    // The cast is for setMaxLength, which takes an int. fitsAt compares against the same value to
    // pick the sample text for a field.
    return static_cast<int>(protocol::FieldSize(field));
}

using ui::ToQString;

// How wide one line of text draws, measured as QLabel measures it for its own size.
int textWidth(const QFontMetrics &metrics, const QString &text)
{
    // The rectangle is far larger than any caption, so it does not limit the measurement. Advance
    // and bounding width can differ for the same text; the larger one keeps the last glyph from
    // being cut.
    const QRect layout = metrics.boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft, text);
    return qMax(metrics.horizontalAdvance(text), layout.width());
}

// The wrapped flag does more than break lines: fitsAt and placeControls read it back through
// wordWrap() to decide whether the label's room in the table is a height or a width.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, bool wrapped = false)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(wrapped);
    // One-line labels put the baseline where Windows puts it for the 13 px line the layout
    // was drawn with; Qt's line for Wine's Tahoma is shorter.
    label->setAlignment(Qt::AlignLeft | (wrapped ? Qt::AlignTop : Qt::AlignBottom));
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, std::u16string_view text)
{
    auto *button = new QPushButton(ToQString(text), parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->installEventFilter(new ui::EnterPressesButton(button));
    return button;
}

// Works for a class that takes its parent in the constructor and has setMaxLength. The limit set
// here is also read back by fitsAt, so a field without the right maxLength would be measured with
// the wrong sample.
template <class Field> Field *makeField(QWidget *parent, const char *name, int maxLength)
{
    auto *field = new Field(parent);
    field->setObjectName(QLatin1String(name));
    field->setMaxLength(maxLength);
    return field;
}

// A current-settings field.
QLineEdit *makeShownField(QWidget *parent, const char *name, int maxLength)
{
    auto *field = makeField<QLineEdit>(parent, name, maxLength);
    // Read-only stops typing but not setText, through which ShowCurrentSettings fills the field.
    // The text can still be selected and copied, which a disabled field would not allow.
    field->setReadOnly(true);
    ui::ShowAsReadOnly(field);
    return field;
}

QGroupBox *makeGroup(QWidget *parent, const char *name, std::u16string_view title)
{
    auto *group = new QGroupBox(ToQString(title), parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

} // namespace

TForm1::TForm1(seriallink::PortNaming naming, std::optional<QFont> font, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_bench(naming)
    , afCom(m_bench.port())
    , portWatcher(naming)
    , tmrDetectDevice(m_bench.huntTimer())
    , tmrReportStall(m_bench.reportTimer())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ToQString(ui::kWindowCaption));
    setFont(font ? *font : ui::WindowFont());

    afCom.setObjectName(QStringLiteral("afCom"));
    afCom.SetComNumber(1);
    tmrDetectDevice.setObjectName(QStringLiteral("tmrDetectDevice"));
    tmrReportStall.setObjectName(QStringLiteral("tmrReportStall"));

    m_messageBoxes = [this](const QString &text, const QString &caption, ui::MessageIcon icon) {
        ui::ShowModalMessageBox(this, text, caption, icon);
    };
    m_fileDialogs = [this](ui::FileChoice choice) { return ui::AskForFile(this, choice); };
    m_reportDialogs = [this](ui::FileChoice choice) { return ui::AskForReportFile(this, choice); };
    m_openFile
        = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    createControls(naming);
    createMenus();
    setStartTexts();
    wireHandlers();
    showBench();
    orderTabs();

    double scale = double(ui::TextHeight(this->font())) / ui::kBaseTextHeight;
    // A font wider than Tahoma gets the room it needs: grow the whole layout until it fits.
    while (!fitsAt(scale) && scale < 4.0)
        scale += 1.0 / (2 * ui::kBaseTextHeight);
    m_scale = scale;
    placeControls(scale);

    cspePortNum->setFocus();
    portWatcher.Start();
}

TForm1::~TForm1()
{
    // The port goes with the window without a word in the log.
    afCom.OnPortOpen = nullptr;
    afCom.OnPortClose = nullptr;
    afCom.OnDataRecived = nullptr;
    afCom.OnDeviceLost = nullptr;
    afCom.Close();
}

void TForm1::createControls(const seriallink::PortNaming &naming)
{
    Label15 = makeLabel(this, "Label15", ToQString(ui::kPortLabel));
    cspePortNum = new TCSpinEdit(naming, this);
    cspePortNum->setObjectName(QStringLiteral("cspePortNum"));
    btnOpenPort = makeButton(this, "btnOpenPort", ui::kOpenCaption);
    btnHelp = makeButton(this, "btnHelp", ui::kHelpButton);
    btnHelp->setToolTip(provision::ProgramLine());
    btnDetectDevice = makeButton(this, "btnDetectDevice", ui::kDetectButton);
    Button2 = makeButton(this, "Button2", ui::kWriteButton);

    GroupBox1 = makeGroup(this, "GroupBox1", ui::kCurrentGroup);
    Label14 = makeLabel(GroupBox1, "Label14", ui::CurrentFieldLabel(F::ObjectNumber));
    Edit10 = makeShownField(GroupBox1, "Edit10", lengthOf(F::ObjectNumber));
    Label1 = makeLabel(GroupBox1, "Label1", ui::CurrentFieldLabel(F::Number1));
    Edit1 = makeShownField(GroupBox1, "Edit1", lengthOf(F::Number1));
    Label2 = makeLabel(GroupBox1, "Label2", ui::CurrentFieldLabel(F::Number2));
    Edit2 = makeShownField(GroupBox1, "Edit2", lengthOf(F::Number2));
    Label3 = makeLabel(GroupBox1, "Label3", ui::CurrentFieldLabel(F::Number3));
    Edit3 = makeShownField(GroupBox1, "Edit3", lengthOf(F::Number3));
    Label4 = makeLabel(GroupBox1, "Label4", ui::CurrentFieldLabel(F::Number4));
    Edit4 = makeShownField(GroupBox1, "Edit4", lengthOf(F::Number4));

    GroupBox2 = makeGroup(this, "GroupBox2", ui::kNewGroup);
    Label13 = makeLabel(GroupBox2, "Label13", provision::NewFieldLabel(F::ObjectNumber));
    Edit9 = makeField<TNumberField>(GroupBox2, "Edit9", lengthOf(F::ObjectNumber));
    Label5 = makeLabel(GroupBox2, "Label5", provision::NewFieldLabel(F::Number1));
    Edit5 = makeField<TNumberField>(GroupBox2, "Edit5", lengthOf(F::Number1));
    Label8 = makeLabel(GroupBox2, "Label8", provision::NewFieldLabel(F::Number2));
    Edit6 = makeField<TNumberField>(GroupBox2, "Edit6", lengthOf(F::Number2));
    Label6 = makeLabel(GroupBox2, "Label6", provision::NewFieldLabel(F::Number3));
    Edit7 = makeField<TNumberField>(GroupBox2, "Edit7", lengthOf(F::Number3));
    Label7 = makeLabel(GroupBox2, "Label7", provision::NewFieldLabel(F::Number4));
    Edit8 = makeField<TNumberField>(GroupBox2, "Edit8", lengthOf(F::Number4));

    Label9 = makeLabel(this, "Label9", ToQString(ui::kNumberNotes[0]), true);
    Label10 = makeLabel(this, "Label10", ToQString(ui::kNumberNotes[1]), true);
    Label11 = makeLabel(this, "Label11", ToQString(ui::kNumberNotes[2]), true);
    Label12 = makeLabel(this, "Label12", ToQString(ui::kNumberNotes[3]), true);

    memoLog = new ui::LogMemo(this);
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    memoLog->setTabChangesFocus(true);
    memoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A flooded line must not fill the memory: the newest lines stay, and no undo history grows.
    memoLog->setUndoRedoEnabled(false);
    memoLog->setMaximumBlockCount(kLogLineLimit);

    // Screen readers name each field by what it holds and in which group, since the two object
    // numbers' labels are alike; the port box by its label, and the log by what it is.
    const std::pair<QLabel *, QWidget *> labelled[] = {{Label15, cspePortNum}, {Label14, Edit10},
        {Label1, Edit1}, {Label2, Edit2}, {Label3, Edit3}, {Label4, Edit4}, {Label13, Edit9},
        {Label5, Edit5}, {Label8, Edit6}, {Label6, Edit7}, {Label7, Edit8}};
    for (const auto &[label, field] : labelled)
        label->setBuddy(field);
    const auto current = currentSettingsFields();
    const auto next = newSettingsFields();
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        const QString name = provision::FieldName(field);
        current[std::size_t(field)]->setAccessibleName(ToQString(ui::kCurrentFieldName).arg(name));
        next[std::size_t(field)]->setAccessibleName(ToQString(ui::kNewFieldName).arg(name));
    }
    memoLog->setAccessibleName(ToQString(ui::kLogName));

    btnDetectDevice->setEnabled(false);
    Button2->setEnabled(false);

    // Positions at the base font. Room, up to the next control less a 2 px gap: how wide a
    // one-line label may grow, how far down the text of a wrapped one may reach (the lower
    // ones' boxes reach under the log).
    m_layout = {
        {Label15, 16, 16, 73, 13, 95 - 16 - 2},
        {cspePortNum, 95, 13, 59, 22},
        {btnOpenPort, 160, 11, 121, 25},
        {btnHelp, 287, 11, 259, 25},
        {btnDetectDevice, 16, 42, 265, 25},
        {Button2, 287, 42, 259, 25},
        {GroupBox1, 16, 73, 265, 168},
        {Label14, 13, 23, 77, 13, 133 - 13 - 2},
        {Edit10, 133, 20, 57, 21},
        {Label1, 13, 63, 100, 13, 133 - 13 - 2},
        {Edit1, 133, 60, 121, 21},
        {Label2, 13, 90, 100, 13, 133 - 13 - 2},
        {Edit2, 133, 87, 121, 21},
        {Label3, 13, 117, 100, 13, 133 - 13 - 2},
        {Edit3, 133, 114, 121, 21},
        {Label4, 13, 144, 100, 13, 133 - 13 - 2},
        {Edit4, 133, 141, 121, 21},
        {GroupBox2, 288, 73, 252, 168},
        {Label13, 16, 23, 77, 13, 119 - 16 - 2},
        {Edit9, 119, 20, 57, 21},
        {Label5, 16, 56, 80, 13, 119 - 16 - 2},
        {Edit5, 119, 53, 121, 21},
        {Label8, 16, 83, 80, 13, 119 - 16 - 2},
        {Edit6, 119, 80, 121, 21},
        {Label6, 16, 110, 80, 13, 119 - 16 - 2},
        {Edit7, 119, 107, 121, 21},
        {Label7, 16, 137, 80, 13, 119 - 16 - 2},
        {Edit8, 119, 134, 121, 21},
        {Label9, 28, 247, 178, 52, 52},
        {Label10, 28, 303, 165, 52, 348 - 303 - 2},
        {Label11, 304, 247, 153, 52, 52},
        {Label12, 304, 303, 153, 52, 348 - 303 - 2},
        {memoLog, 14, 348, 526, 138},
    };
}

// Writes the current fields directly rather than through ShowCurrentSettings, which would store
// these placeholders as the last report and enable the transfer action.
void TForm1::setStartTexts()
{
    const auto current = currentSettingsFields();
    const auto next = newSettingsFields();
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        // The enumerator's value is the index, so both field arrays must keep the order of
        // protocol::SettingsField: ObjectNumber picks Edit10 and Edit9, Number1 picks Edit1 and
        // Edit5.
        const std::size_t i = static_cast<std::size_t>(field);
        const bool object = field == protocol::SettingsField::ObjectNumber;
        current[i]->setText(ToQString(object ? ui::kStartCurrentObjectNumber : ui::kDefaultNumber));
        next[i]->setText(ToQString(object ? ui::kStartNewObjectNumber : ui::kDefaultNumber));
    }
}

void TForm1::wireHandlers()
{
    using ui::Guarded;
    ui::ConnectGuarded(btnOpenPort, &QPushButton::clicked, this, &TForm1::btnOpenPortClick);
    ui::ConnectGuarded(btnDetectDevice, &QPushButton::clicked, this, &TForm1::btnDetectDeviceClick);
    ui::ConnectGuarded(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    ui::ConnectGuarded(btnHelp, &QPushButton::clicked, this, &TForm1::btnHelpClick);
    // The bench's own events reach it through the window's handlers.
    for (QTimer *timer : {&tmrDetectDevice, &tmrReportStall})
        QObject::disconnect(timer, &QTimer::timeout, &m_bench, nullptr);
    ui::ConnectGuarded(&tmrDetectDevice, &QTimer::timeout, this, &TForm1::tmrDetectDeviceTimer);
    ui::ConnectGuarded(&tmrReportStall, &QTimer::timeout, this, &TForm1::tmrReportStallTimer);
    afCom.OnPortOpen
        = [this](seriallink::TAfComPort *sender) { Guarded([&] { afComPortOpen(sender); }); };
    afCom.OnPortClose
        = [this](seriallink::TAfComPort *sender) { Guarded([&] { afComPortClose(sender); }); };
    afCom.OnDataRecived = [this](seriallink::TAfComPort *sender, int count) {
        Guarded([&] { afComDataRecived(sender, count); });
    };
    afCom.OnDeviceLost
        = [this](seriallink::TAfComPort *sender, const seriallink::PortError &error) {
              Guarded([&] { afComDeviceLost(sender, error); });
          };
    // The devices that come and go are the bench's news.
    m_bench.Follow(portWatcher);
    connect(cspePortNum, &TCSpinEdit::numberChosen, this,
        [this] { Guarded([this] { m_bench.NumberChosen(); }); });
    // The fields hold the bench's new settings.
    for (TNumberField *field : newSettingsFields()) {
        connect(field, &QLineEdit::textChanged, this,
            [this] { m_bench.SetNewSettings(ReadNewSettings()); });
    }
    m_bench.SetNewSettings(ReadNewSettings());
    // In list mode the fields hold the bench's row: a row of a shared list come free fills them.
    m_bench.work().FillFromFreeRows(true);
}

// The order is not the one seen on screen: within each group it runs from the object number to the
// last number and then upwards. Qt skips disabled controls, so with the port closed Tab goes from
// the port box past Button2 and btnDetectDevice to btnOpenPort.
void TForm1::orderTabs()
{
    const QWidget *const order[] = {
        cspePortNum,
        Button2,
        btnDetectDevice,
        btnOpenPort,
        memoLog,
        btnHelp,
        Edit10,
        Edit4,
        Edit3,
        Edit2,
        Edit1,
        Edit9,
        Edit8,
        Edit7,
        Edit6,
        Edit5,
    };
    // Each call puts the second widget right after the first, so the pairs must be linked from the
    // front; starting at 1 gives every widget its predecessor.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));
}

// Tries a scale without moving anything and gives up at the first control too small for its text.
// The font stays the same between calls while the boxes grow, which is why the constructor's loop
// can get there. The log matches no branch and sets no demand.
bool TForm1::fitsAt(double scale) const
{
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height();
    // Frame and margin come from the current style, so the same font can lead to different scales
    // under different styles.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int buttonMargin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
    // The same rounding as in placeControls, so that what is tested here is what gets placed.
    const auto scaled = [scale](int value) { return ui::Scaled(value, scale); };

    for (const Placement &place : m_layout) {
        const int width = scaled(place.width);
        const int height = scaled(place.height);
        if (auto *label = qobject_cast<QLabel *>(place.widget)) {
            if (label->wordWrap()) {
                // The height is left open to learn how far down the wrapped text reaches. A needed
                // width above the given one means a single word is wider than the label. The
                // height is held to the room, not the box: Label10 is 52 high but may fill only
                // 348 - 303 - 2 = 43 before it meets the log.
                const QRect needed = metrics.boundingRect(
                    QRect(0, 0, width, 100000), Qt::TextWordWrap, label->text());
                if (needed.width() > width || needed.height() > scaled(place.room))
                    return false;
            } else if (textWidth(metrics, label->text()) > scaled(place.room)
                || lineHeight > height) {
                // A one-line label may outgrow its own width up to its room: Label15 is 73 wide
                // but may take 95 - 16 - 2 = 77. Its height has no such reserve.
                return false;
            }
        } else if (auto *box = qobject_cast<QGroupBox *>(place.widget)) {
            // Keeps four frame widths and one line height free beside the title. With a 1 px frame
            // and a 13 px line, that is 17 of GroupBox1's 265, leaving 248 for the text.
            if (metrics.horizontalAdvance(box->title()) + 4 * frame + lineHeight > width)
                return false;
        } else if (auto *button = qobject_cast<QPushButton *>(place.widget)) {
            if (metrics.horizontalAdvance(button->text()) + 2 * (buttonMargin + frame) > width
                || lineHeight + 2 * frame > height)
                return false;
        } else if (qobject_cast<TCSpinEdit *>(place.widget) != nullptr) {
            // Three digits stand for the widest number. Beside them, two thirds of the box's
            // height is kept free, rounded to the nearest pixel: at height 22 that is 45 / 3 = 15,
            // so with a 1 px frame 59 - 2 - 4 - 15 = 38 remain for the digits.
            const int digits = metrics.horizontalAdvance(QStringLiteral("256"));
            if (digits + 2 * frame + 4 + (height * 2 + 1) / 3 > width
                || lineHeight + 2 * frame > height)
                return false;
        } else if (auto *field = qobject_cast<QLineEdit *>(place.widget)) {
            // Fields as long as Number1 are measured with the default number, which includes the
            // plus sign; a field of another length is measured with that many zeros.
            const QString sample = field->maxLength() == lengthOf(F::Number1)
                ? ToQString(ui::kDefaultNumber)
                : QString(field->maxLength(), QLatin1Char('0'));
            // With a 1 px frame, 6 px go to the edges: Edit9 has 57 - 6 = 51 left for its text,
            // Edit5 has 121 - 6 = 115.
            if (metrics.horizontalAdvance(sample) + 2 * frame + 4 > width
                || lineHeight + 2 * frame > height)
                return false;
        }
    }
    return true;
}

// Applies the scale the constructor settled on. Positions inside the groups are relative to the
// group, so the same factor serves them and the window's direct children.
void TForm1::placeControls(double scale)
{
    const QFontMetrics metrics(font());
    for (const Placement &place : m_layout) {
        int width = ui::Scaled(place.width, scale);
        // One-line labels size themselves to their text, as far as their room goes.
        auto *label = qobject_cast<QLabel *>(place.widget);
        if (label != nullptr && !label->wordWrap()) {
            // Not limited to the label's room here: fitsAt has already checked that, except when
            // the constructor's loop stopped at its cap.
            width = qMax(width, textWidth(metrics, label->text()));
        }
        place.widget->setGeometry(ui::Scaled(place.left, scale), ui::Scaled(place.top, scale),
            width, ui::Scaled(place.height, scale));
    }
    // No layout manager moves the controls, so the window must not be resized; the window flags
    // leave out the maximize button to match.
    setFixedSize(ui::Scaled(kClientWidth, scale), ui::Scaled(kClientHeight, scale));
}
