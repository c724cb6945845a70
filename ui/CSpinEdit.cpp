/*
 * Turns a line edit into a bounded integer box whose text is the only store of the number. Reading
 * goes through ReadValue, while stepping, picking from the menu and committing write back through
 * SetValue. The two child buttons share one repeat timer, and m_held names the button it steps
 * for. Operator actions end in numberChosen, which also marks the box as changed since focus;
 * SetValue alone does not emit it.
 */
#include "CSpinEdit.h"

#include "Guard.h"
#include "Texts.h"
#include "Widgets.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionButton>

namespace ui {

SpinArrowButton::SpinArrowButton(Direction direction, QWidget *parent)
    : QAbstractButton(parent)
    , m_direction(direction)
{
    // A click on an arrow leaves the focus in the edit, so it does not trigger the commit in
    // focusOutEvent.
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
    // At the minimum button width of 9 this inset still leaves the arrow 3 pixels across.
    arrow.rect = rect().adjusted(3, 1, -3, -1);
    if (isDown())
        arrow.rect.translate(1, 1);
    style()->drawPrimitive(
        m_direction == Direction::Up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
        &arrow, &painter, this);
}

void SpinArrowButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so for a release over the button released and clicked are handled
    // before mouseLetGo. The extra buttonReleased call that follows finds nothing left to stop.
    QAbstractButton::mouseReleaseEvent(event);
    emit mouseLetGo();
}

} // namespace ui

using ui::SpinArrowButton;

TCSpinEdit::TCSpinEdit(seriallink::PortNaming naming, QWidget *parent)
    : QLineEdit(parent)
    , m_naming(std::move(naming))
    , m_minValue(seriallink::kMinComNumber)
    , m_maxValue(seriallink::kMaxComNumber)
    , m_up(new SpinArrowButton(SpinArrowButton::Direction::Up, this))
    , m_down(new SpinArrowButton(SpinArrowButton::Direction::Down, this))
{
    // Only what can be part of an integer; anything else would read as 1 anyway.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]*")), this));
    // Ten unsigned digits still fit, more than an int can hold, which is why ReadValue checks the
    // digit count before converting.
    setMaxLength(10);

    for (SpinArrowButton *button : {m_up, m_down}) {
        connect(button, &QAbstractButton::pressed, this,
            [this, button] { ui::Guarded([&] { buttonPressed(button); }); });
        connect(button, &QAbstractButton::released, this,
            [this] { ui::Guarded([&] { buttonReleased(); }); });
        // Without this connection a release outside the button would leave the timer running until
        // its next tick notices.
        connect(button, &SpinArrowButton::mouseLetGo, this,
            [this] { ui::Guarded([&] { buttonReleased(); }); });
        connect(button, &QAbstractButton::clicked, this,
            [this, button] { ui::Guarded([&] { buttonClicked(button); }); });
    }
    m_repeat.setSingleShot(false);
    connect(&m_repeat, &QTimer::timeout, this, [this] { ui::Guarded([&] { repeatTick(); }); });
    connect(this, &QLineEdit::textChanged, this,
        [this] { ui::Guarded([&] { setToolTip(DeviceDescription()); }); });
    // textEdited comes from the operator's editing but not from setText, so SetValue does not
    // count as a choice.
    connect(this, &QLineEdit::textEdited, this, &TCSpinEdit::numberChosen);
    connect(this, &TCSpinEdit::numberChosen, this, [this] { m_changedSinceFocus = true; });
    installEventFilter(new ui::MenuKeys(this));

    // Comes after the connections so that this first textChanged also fills in the tooltip.
    SetValue(m_minValue);
    placeButtons();
}

int TCSpinEdit::ReadValue(const QString &text, int minValue, int maxValue)
{
    // Leading zeros are skipped but one digit must remain: "007" captures "7" and "000" captures
    // "0". The \z anchor refuses a trailing newline, which $ would let through.
    static const QRegularExpression integer(QStringLiteral("\\A([+-]?)0*([0-9]+)\\z"));
    const QRegularExpressionMatch match = integer.match(text);
    if (!match.hasMatch())
        return minValue;
    const bool negative = match.captured(1) == QLatin1String("-");
    const QString digits = match.captured(2);
    // Digits beyond nine cannot be in range; compare without converting them.
    if (digits.size() > 9)
        return negative ? minValue : maxValue;
    // At most nine digits are left, so the conversion cannot overflow. With bounds 1 and 256,
    // "300" gives 256 and "-5" gives 1.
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
    setText(QString::number(qBound(m_minValue, value, m_maxValue)));
}

int TCSpinEdit::CommitValue()
{
    const int value = Value();
    // "007" is rewritten as "7", but text that already matches is left alone, because setText
    // would move the cursor and drop the undo history.
    if (text() != QString::number(value))
        SetValue(value);
    return value;
}

void TCSpinEdit::StepBy(int steps)
{
    // Value() is already in range, so an empty box reads as 1 and one step up gives 2, while a
    // step up from 256 stays there.
    SetValue(Value() + steps);
}

QString TCSpinEdit::DeviceDescription() const
{
    const int value = Value();
    std::optional<seriallink::PortInfo> port = m_naming.Port(value);
    // Windows names a port it does not list all the same.
    if (!port) {
        // The fallback fills in only the number and the path. If there is no path either, port
        // stays empty and PortTooltip gets the number alone.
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
    // sendEvent delivers before it returns, so the event can live on the stack. The list is then
    // built by contextMenuEvent, just as for a right click.
    QContextMenuEvent ask(QContextMenuEvent::Keyboard, below, mapToGlobal(below));
    QCoreApplication::sendEvent(this, &ask);
}

void TCSpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // While the port is open the box is disabled and no menu comes; this is a second lock.
    if (!isEnabled())
        return;
    QMenu *menu = createStandardContextMenu();
    // popup returns while the menu is still open, so the menu has to delete itself. The actions
    // created below are its children and go with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Everything new is inserted before the first standard action, which keeps the ports in their
    // order and above the separator.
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
        // The number is copied because ports is gone by the time an item is triggered.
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
    // The base class shows the tooltip as it stands now, so the refresh has to come before this
    // call.
    return QLineEdit::event(event);
}

void TCSpinEdit::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys on the keypad carry this modifier, and Alt+Down there should open the list too.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier)
        || (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier)) {
        ShowPortList();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // A read-only box swallows the arrow keys without stepping.
        if (!isReadOnly()) {
            StepBy(event->key() == Qt::Key_Up ? 1 : -1);
            emit numberChosen();
        }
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
    // Commits before the base class can emit editingFinished, so its listeners see the settled
    // text. An emptied box becomes 1 here, without numberChosen.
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
    // Nothing steps on the press itself. Passing the delay each time also undoes the shorter
    // interval left by an earlier hold.
    m_repeat.start(kRepeatDelayMs);
}

void TCSpinEdit::buttonReleased()
{
    m_held = nullptr;
    m_repeat.stop();
}

// Runs after buttonReleased, since Qt emits released before clicked. Holding Up from 10 for about
// 650 ms ticks at 400, 500 and 600 ms, and this last step makes it 14.
void TCSpinEdit::buttonClicked(SpinArrowButton *button)
{
    // clicked comes only for a release over the button: that release is a step of its own.
    m_repeat.stop();
    m_held = nullptr;
    StepBy(button->direction() == SpinArrowButton::Direction::Up ? 1 : -1);
    emit numberChosen();
}

void TCSpinEdit::repeatTick()
{
    // A button can stop being down without a released signal (released outside it).
    if (m_held == nullptr || !m_held->isDown()) {
        buttonReleased();
        return;
    }
    // From the first tick on, the long initial delay gives way to the short interval.
    m_repeat.setInterval(kRepeatIntervalMs);
    StepBy(m_held->direction() == SpinArrowButton::Direction::Up ? 1 : -1);
    emit numberChosen();
}

int TCSpinEdit::buttonWidth() const
{
    // Two thirds of the height, rounded to the nearest pixel and at least 9: a height of 20 gives
    // 13, and 22 gives 15.
    return qMax(9, (height() * 2 + 1) / 3);
}

void TCSpinEdit::placeButtons()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int width = buttonWidth();
    const int inner = height() - 2 * frame;
    const int upHeight = inner / 2;
    const int left = this->width() - frame - width;
    m_up->setGeometry(left, frame, width, upHeight);
    // The lower button takes the odd pixel: height 23 with a frame of 2 leaves 19, split into 9
    // and 10.
    m_down->setGeometry(left, frame + upHeight, width, inner - upHeight);
    // Keeps the digits from running underneath the buttons.
    setTextMargins(0, 0, width, 0);
}
