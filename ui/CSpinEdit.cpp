/*
 * Keeps a port number in a line edit whose text is the number's only store: reads go through
 * ReadValue, while steps, menu picks and the program write through SetValue. The arrow buttons'
 * signals drive one repeat timer and the m_held pointer, and end in StepByOperator, as do the
 * arrow keys and a screen reader's actions. Choices made by the operator also emit numberChosen,
 * which marks the box as changed since it took focus; a plain SetValue or StepBy does not. The
 * accessibility class holds no state and passes its calls on to the box, through a factory
 * installed during static initialisation.
 */
#include "CSpinEdit.h"

#include "Guard.h"
#include "Texts.h"
#include "Widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace ui {

SpinArrowButton::SpinArrowButton(Direction direction, QWidget *parent)
    : QAbstractButton(parent)
    , m_direction(direction)
{
    // A click on an arrow leaves the keyboard focus where it is, and Tab does not stop here.
    setFocusPolicy(Qt::NoFocus);
    // A child without a cursor of its own would show the edit's text cursor.
    setCursor(Qt::ArrowCursor);
}

void SpinArrowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton panel;
    panel.initFrom(this);
    panel.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &panel, &painter, this);

    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = rect().adjusted(3, 1, -3, -1);
    // The arrow moves one pixel right and down with the sunken panel, so the whole button looks
    // pressed.
    if (isDown())
        arrow.rect.translate(1, 1);
    style()->drawPrimitive(
        m_direction == Direction::Up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
        &arrow, &painter, this);
}

void SpinArrowButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so a release over the button has already emitted clicked, and the
    // step is done, when mouseLetGo follows.
    QAbstractButton::mouseReleaseEvent(event);
    emit mouseLetGo();
}

bool IntegerText::IsInteger(QStringView text)
{
    // Empty text and a lone sign pass too, since all_of is true for no digits. Typing needs that:
    // "-" comes before "-5", and the box can be emptied. ReadValue gives such text its meaning.
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.mid(1) : text;
    return std::all_of(
        digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QValidator::State IntegerText::validate(QString &input, int &) const
{
    // There is no Intermediate state: a keystroke either fits or is refused. Range is not checked
    // here, so 999 can be typed and is pulled in later.
    return IsInteger(input) ? Acceptable : Invalid;
}

namespace {

// The port box as a screen reader meets it: a spin box whose value is the number, stepped by its
// two named arrows or by the increase and decrease actions, its text read and edited as an edit's.
class PortBoxAccessible : public QAccessibleWidget,
                          public QAccessibleValueInterface,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface
{
public:
    explicit PortBoxAccessible(TCSpinEdit *box)
        : QAccessibleWidget(box, QAccessible::SpinBox)
    { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Each interface is a separate base at its own address, and the caller turns the void
        // pointer straight back into the type it asked for. Every case therefore has to convert to
        // that exact base first.
        switch (type) {
        case QAccessible::ValueInterface:
            return static_cast<QAccessibleValueInterface *>(this);
        case QAccessible::TextInterface:
            return static_cast<QAccessibleTextInterface *>(this);
        case QAccessible::EditableTextInterface:
            return static_cast<QAccessibleEditableTextInterface *>(this);
        default:
            return QAccessibleWidget::interface_cast(type);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !box()->isReadOnly();
        state.readOnly = box()->isReadOnly();
        return state;
    }
    QString text(QAccessible::Text type) const override
    {
        // The value as text is what the edit shows, which may differ from currentValue until the
        // text is committed: "007" here, 7 there.
        return type == QAccessible::Value ? box()->text() : QAccessibleWidget::text(type);
    }
    QStringList actionNames() const override
    {
        return QStringList {increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == increaseAction() || action == decreaseAction())
            box()->StepByOperator(action == increaseAction() ? 1 : -1);
        else
            QAccessibleWidget::doAction(action);
    }

    // QAccessibleValueInterface
    QVariant currentValue() const override { return box()->Value(); }
    void setCurrentValue(const QVariant &value) override
    {
        // Held to the bounds before it is a whole number: an int would wrap a larger one round.
        bool number = false;
        const double wanted = value.toDouble(&number);
        // NaN has to be stopped here: it compares false with both bounds, so clamp would return it
        // unchanged and lround has no whole number for it.
        if (!number || std::isnan(wanted))
            return;
        const double within
            = std::clamp(wanted, double(box()->MinValue()), double(box()->MaxValue()));
        // The target becomes a step, so that StepByOperator's read-only and disabled checks apply
        // and numberChosen is emitted. With 3 in the box, a wanted 12.6 rounds to 13 and makes a
        // step of 10; a wanted 1000 is first held to the maximum.
        box()->StepByOperator(int(std::lround(within)) - box()->Value());
    }
    QVariant maximumValue() const override { return box()->MaxValue(); }
    QVariant minimumValue() const override { return box()->MinValue(); }
    QVariant minimumStepSize() const override { return 1; }

    // QAccessibleTextInterface
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // An edit has at most one selection, so just index 0 can answer. The end is exclusive, and
        // 0, 0 stands for none.
        if (index == 0 && box()->hasSelectedText()) {
            *start = box()->selectionStart();
            *end = *start + int(box()->selectedText().size());
        }
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    // With room for one selection only, adding one replaces the one before.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { box()->deselect(); }
    void setSelection(int, int start, int end) override { box()->setSelection(start, end - start); }
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        return box()->text().mid(start, end - start);
    }
    int characterCount() const override { return int(box()->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QFontMetrics metrics(box()->font());
        const QString text = box()->text();
        const QRect inside = box()->contentsRect().marginsRemoved(box()->textMargins());
        const int left = inside.left() + metrics.horizontalAdvance(text.left(offset));
        // The offset just past the last character has no glyph to measure; it gets a one-pixel
        // width, enough to place a caret.
        const int width = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 1;
        const QRect rect(
            left, inside.top() + (inside.height() - metrics.height()) / 2, width, metrics.height());
        return QRect(box()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return box()->cursorPositionAt(box()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        // insert puts the new text in place of the selection and keeps to the validator. For an
        // empty range, as from insertText, nothing is selected and the caret just moves to start;
        // with empty text, as from deleteText, the selection is only removed.
        box()->setSelection(start, end - start);
        box()->insert(text);
    }

private:
    // The cast holds because the constructor accepts nothing but a TCSpinEdit.
    TCSpinEdit *box() const { return static_cast<TCSpinEdit *>(widget()); }
};

QAccessibleInterface *portBoxAccessible(const QString &className, QObject *object)
{
    // Qt asks installed factories for any class of object; a null answer lets it go on looking
    // elsewhere.
    if (className == QLatin1String("TCSpinEdit") && object != nullptr && object->isWidgetType())
        return new PortBoxAccessible(static_cast<TCSpinEdit *>(object));
    return nullptr;
}

// Before any box is made: an edit's interface is made and kept as soon as its text is first set.
const bool kPortBoxAccessible = (QAccessible::installFactory(&portBoxAccessible), true);

} // namespace

} // namespace ui

using ui::SpinArrowButton;

// The order matters: the buttons must exist before placeButtons moves them, and the textChanged
// connections must be made before the first SetValue so that it also fills the tooltip. The
// buttons and the validator are children of the box and go with it.
TCSpinEdit::TCSpinEdit(seriallink::PortNaming naming, QWidget *parent)
    : QLineEdit(parent)
    , m_naming(std::move(naming))
    , m_minValue(seriallink::kMinComNumber)
    , m_maxValue(seriallink::kMaxComNumber)
    , m_up(new SpinArrowButton(SpinArrowButton::Direction::Up, this))
    , m_down(new SpinArrowButton(SpinArrowButton::Direction::Down, this))
{
    // Only what can be part of an integer; anything else would read as 1 anyway.
    setValidator(new ui::IntegerText(this));
    // Ten characters still allow 9999999999, which is more than an int holds; ReadValue settles
    // such text by its length.
    setMaxLength(10);

    for (SpinArrowButton *button : {m_up, m_down}) {
        connect(button, &QAbstractButton::pressed, this,
            [this, button] { ui::Guarded([&] { buttonPressed(button); }); });
        connect(button, &QAbstractButton::released, this,
            [this] { ui::Guarded([&] { buttonReleased(); }); });
        // A release away from the button may bring only this signal. After an ordinary release it
        // comes on top of the others, which does no harm, as buttonReleased can run twice.
        connect(button, &SpinArrowButton::mouseLetGo, this,
            [this] { ui::Guarded([&] { buttonReleased(); }); });
        connect(button, &QAbstractButton::clicked, this,
            [this, button] { ui::Guarded([&] { buttonClicked(button); }); });
    }
    m_repeat.setSingleShot(false);
    connect(&m_repeat, &QTimer::timeout, this, [this] { ui::Guarded([&] { repeatTick(); }); });
    connect(this, &QLineEdit::textChanged, this,
        [this] { ui::Guarded([&] { setToolTip(DeviceDescription()); }); });
    // textEdited is not emitted by setText, so numbers set by the program stay out of
    // numberChosen.
    connect(this, &QLineEdit::textEdited, this, &TCSpinEdit::numberChosen);
    connect(this, &TCSpinEdit::numberChosen, this, [this] { m_changedSinceFocus = true; });
    installEventFilter(new ui::MenuKeys(this));

    m_up->setAccessibleName(ui::ToQString(ui::kPortUpName));
    m_down->setAccessibleName(ui::ToQString(ui::kPortDownName));
    // A screen reader hears the number as the spin box's value.
    connect(this, &QLineEdit::textChanged, this, [this] {
        // The event is built only while an assistive tool is listening; otherwise each text change
        // would do the work for nothing.
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(this, Value());
            QAccessible::updateAccessibility(&changed);
        }
    });

    SetValue(m_minValue);
    placeButtons();
}

// Works on the text alone: sign, then leading zeros, then length, then conversion. With bounds 1
// and 256, "+0300" loses its sign and zero, gives 300 and returns 256; "-0012" gives -12 and
// returns 1; "000" keeps its last zero and returns 1.
int TCSpinEdit::ReadValue(const QString &text, int minValue, int maxValue)
{
    const bool signed_ = text.startsWith(u'+') || text.startsWith(u'-');
    // The size equals signed_ in two cases: empty text (0 and 0) and a sign alone (1 and 1).
    // Neither has a digit to convert.
    if (!ui::IntegerText::IsInteger(text) || text.size() == qsizetype(signed_))
        return minValue;
    const bool negative = text.startsWith(u'-');
    // The zeros in front count for nothing, but a zero alone is a number.
    qsizetype first = signed_;
    while (first + 1 < text.size() && text[first] == u'0')
        ++first;
    const QStringView digits = QStringView(text).mid(first);
    // Digits beyond nine cannot be in range; compare without converting them.
    if (digits.size() > 9)
        return negative ? minValue : maxValue;
    // At most nine digits are left, so the largest magnitude is 999999999, which an int holds with
    // either sign.
    const int magnitude = digits.toInt();
    const int value = negative ? -magnitude : magnitude;
    return qBound(minValue, value, maxValue);
}

int TCSpinEdit::Value() const
{
    return ReadValue(text(), m_minValue, m_maxValue);
}

void TCSpinEdit::SetValue(int value)
{
    // setText emits textChanged, which renews the tooltip, but only if the text really differs.
    setText(QString::number(qBound(m_minValue, value, m_maxValue)));
}

int TCSpinEdit::CommitValue()
{
    const int value = Value();
    // Text that already reads right is left alone, because setText would clear the undo history
    // and the selection and move the cursor to the end. "007" is rewritten as "7".
    if (text() != QString::number(value))
        SetValue(value);
    return value;
}

void TCSpinEdit::StepBy(int steps)
{
    // Unreadable text counts as the minimum, so one step up from an empty box gives 2. From 255,
    // five steps make 260, which SetValue holds to 256.
    SetValue(Value() + steps);
}

void TCSpinEdit::StepByOperator(int steps)
{
    if (isReadOnly() || !isEnabled())
        return;
    StepBy(steps);
    // Emitted even when the number stayed at a bound: a step up at 256 still counts as a choice.
    emit numberChosen();
}

QString TCSpinEdit::DeviceDescription() const
{
    const int value = Value();
    std::optional<seriallink::PortInfo> port = m_naming.Port(value);
    // Windows names a port it does not list all the same.
    if (!port) {
        // A number that is not listed but has a path gets an entry with just those two fields
        // filled in. Without a path, port stays empty and PortTooltip is told so.
        if (const std::optional<std::string> path = m_naming.DevicePath(value)) {
            port.emplace();
            port->comNumber = value;
            port->path = *path;
        }
    }
    return ui::PortTooltip(value, port);
}

void TCSpinEdit::ShowPortList()
{
    const QPoint below(0, height());
    QContextMenuEvent ask(QContextMenuEvent::Keyboard, below, mapToGlobal(below));
    // Delivered at once, so the event may live on the stack, and the list opens by the same route
    // as a right click.
    QCoreApplication::sendEvent(this, &ask);
}

void TCSpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // While the port is open the box is disabled and no menu comes; this is a second lock.
    if (!isEnabled())
        return;
    QMenu *menu = createStandardContextMenu();
    // popup returns while the menu is still open, so nobody here can delete it; it deletes itself
    // on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Everything new is inserted before this first editing action, which keeps the ports in the
    // order m_naming gave them.
    QAction *editing = menu->actions().value(0);
    const std::vector<seriallink::PortInfo> ports = m_naming.Ports();
    if (ports.empty()) {
        auto *none = new QAction(provision::kNoPorts, menu);
        none->setEnabled(false);
        menu->insertAction(editing, none);
    }
    for (const seriallink::PortInfo &port : ports) {
        // An ampersand in a device's name is no shortcut.
        QString text = provision::PortListItem(port);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto *item = new QAction(text, menu);
        // Copied, because the action fires after this function has returned and the list of ports
        // is gone.
        const int number = port.comNumber;
        connect(item, &QAction::triggered, this, [this, number] {
            ui::Guarded([&] {
                SetValue(number);
                emit numberChosen();
            });
        });
        menu->insertAction(editing, item);
    }
    menu->insertSeparator(editing);
    menu->popup(event->globalPos());
}

bool TCSpinEdit::event(QEvent *event)
{
    // The device behind a number can come and go (USB adapters): look again when asked.
    if (event->type() == QEvent::ToolTip)
        setToolTip(DeviceDescription());
    // The base class shows whatever the tooltip property holds, so the text had to be renewed
    // before this call.
    return QLineEdit::event(event);
}

void TCSpinEdit::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys on the number pad carry the keypad modifier; without removing it, Alt+Down from
    // there would not match.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier)
        || (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier)) {
        ShowPortList();
        event->accept();
        return;
    }
    // Alt+Down has to be caught above, or it would count as a step here. Other modifiers make no
    // difference to the arrows.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        StepByOperator(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TCSpinEdit::focusInEvent(QFocusEvent *event)
{
    // Focus back from the box's own menu, or with its window, is no new visit.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_changedSinceFocus = false;
    QLineEdit::focusInEvent(event);
}

void TCSpinEdit::focusOutEvent(QFocusEvent *event)
{
    // Committed before the base class handles the event, since that may emit editingFinished and
    // its listeners should find the corrected text.
    ui::Guarded([this] { CommitValue(); });
    QLineEdit::focusOutEvent(event);
}

void TCSpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButtons();
}

void TCSpinEdit::buttonPressed(SpinArrowButton *button)
{
    m_held = button;
    // start also puts the interval back to the long delay after an earlier hold shortened it.
    m_repeat.start(kRepeatDelayMs);
}

void TCSpinEdit::buttonReleased()
{
    m_held = nullptr;
    m_repeat.stop();
}

void TCSpinEdit::buttonClicked(SpinArrowButton *button)
{
    // clicked comes only for a release over the button: that release is a step of its own.
    m_repeat.stop();
    m_held = nullptr;
    StepByOperator(button->direction() == SpinArrowButton::Direction::Up ? 1 : -1);
}

// Held for 650 ms, a button steps at 400, 500 and 600 ms, and the release over it adds a fourth:
// 10 becomes 14 on the up button.
void TCSpinEdit::repeatTick()
{
    // A button can stop being down without a released signal (released outside it).
    if (m_held == nullptr || !m_held->isDown()) {
        buttonReleased();
        return;
    }
    m_repeat.setInterval(kRepeatIntervalMs);
    StepByOperator(m_held->direction() == SpinArrowButton::Direction::Up ? 1 : -1);
}

int TCSpinEdit::buttonWidth() const
{
    // Two thirds of the height, rounded to the nearest pixel and at least 9: a height of 22 gives
    // 45 / 3 = 15, a height of 12 gives 8 and so 9.
    return qMax(9, (height() * 2 + 1) / 3);
}

void TCSpinEdit::placeButtons()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int width = buttonWidth();
    const int inner = height() - 2 * frame;
    const int upHeight = inner / 2;
    // For a box of 80 by 25 with a frame of 2, the width is 17 and left is 61. Of the inner 21
    // pixels the up button takes 10 and the down button the other 11, so an odd height leaves no
    // gap.
    const int left = this->width() - frame - width;
    m_up->setGeometry(left, frame, width, upHeight);
    m_down->setGeometry(left, frame + upHeight, width, inner - upHeight);
    // The right margin keeps the text from running under the buttons.
    setTextMargins(0, 0, width, 0);
}
