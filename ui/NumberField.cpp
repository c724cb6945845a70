#include "NumberField.h"

#include "protocol/Frames.h"
#include "provision/Messages.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace {

// How long the hint stays when focus stays in the field: as long as a tooltip does.
constexpr int kHintShownMs = 10000;

// Whether QLineEdit inserts the key's text as typed input: it judges by the first character and
// the exact modifiers, so Ctrl with a keypad key counts as typing, and then inserts all of the
// text.
bool insertsText(const QKeyEvent &event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    // Formatting characters (zero-width joiner and the like) are typed with Ctrl+Shift.
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// Looks like a tooltip, but is a window of its own that takes no input: QToolTip's window takes
// the click meant for the field beneath it.
class HintLabel : public QLabel
{
public:
    explicit HintLabel(QWidget *field)
        : QLabel(field,
            Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setPalette(QToolTip::palette());
        setFont(QToolTip::font());
        ensurePolished();
        setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
        setIndent(1);
        setWindowOpacity(
            style()->styleHint(QStyle::SH_ToolTipLabel_Opacity, nullptr, this) / 255.0);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QStylePainter painter(this);
        QStyleOptionFrame panel;
        panel.initFrom(this);
        painter.drawPrimitive(QStyle::PE_PanelTipLabel, panel);
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

TNumberField::TNumberField(QWidget *parent)
    : QLineEdit(parent)
{
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(kHintShownMs);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] { m_hint->hide(); });
}

QString TNumberField::StripNonPhoneChars(const QString &text)
{
    QString kept;
    for (const QChar c : text) {
        if (protocol::IsPhoneChar(c.unicode()))
            kept += c;
    }
    return kept;
}

void TNumberField::PasteFiltered(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (text.isEmpty())
        return;
    const QString kept = StripNonPhoneChars(text);
    if (kept.isEmpty()) {
        showHint();
        return;
    }
    // Replaces the selection; the limit cuts what does not fit.
    insert(kept);
}

void TNumberField::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        PasteFiltered();
        event->accept();
        return;
    }
    if (!isReadOnly() && insertsText(*event)) {
        const QString text = event->text();
        const QString kept = StripNonPhoneChars(text);
        if (kept != text) {
            if (!kept.isEmpty())
                insert(kept);
            event->accept();
            showHint();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TNumberField::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    const QString kept = StripNonPhoneChars(commit);
    if (kept == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
    showHint();
}

void TNumberField::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString pasteKey = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction *action : menu->actions()) {
        // A submenu that inserts control characters would go round the filter.
        if (action->menu() != nullptr) {
            menu->removeAction(action);
            continue;
        }
        // The standard menu names each entry's shortcut behind a tab; the paste entry's is
        // the paste key.
        if (action->text().endsWith(u'\t' + pasteKey)) {
            disconnect(action, nullptr, this, nullptr);
            connect(action, &QAction::triggered, this, [this] { PasteFiltered(); });
        }
    }
    if (m_menuExtras)
        m_menuExtras(menu);
    menu->popup(event->globalPos());
}

void TNumberField::dropEvent(QDropEvent *event)
{
    const QString text = event->mimeData()->text();
    const QString kept = StripNonPhoneChars(text);
    if (kept == text) {
        QLineEdit::dropEvent(event);
        return;
    }
    // Without any text left the field refuses the drop.
    QMimeData filteredData;
    if (!kept.isEmpty())
        filteredData.setText(kept);
    QDropEvent filtered(event->position(), event->possibleActions(), &filteredData,
        event->buttons(), event->modifiers(), event->type());
    filtered.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&filtered);
    event->setDropAction(filtered.dropAction());
    event->setAccepted(filtered.isAccepted());
    if (kept.isEmpty())
        showHint();
}

void TNumberField::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes the selection on X11.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()
        && !isReadOnly()) {
        deselect();
        PasteFiltered(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TNumberField::focusOutEvent(QFocusEvent *event)
{
    if (m_hint != nullptr)
        m_hint->hide();
    QLineEdit::focusOutEvent(event);
}

void TNumberField::showHint()
{
    if (m_hint == nullptr)
        m_hint = new HintLabel(this);
    m_hint->setText(provision::kInputRule);
    m_hint->adjustSize();
    // Just under the field, where the text goes on; above it where the screen ends first.
    QPoint at = mapToGlobal(QPoint(cursorRect().left(), height()));
    if (const QScreen *screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        if (at.y() + m_hint->height() > room.bottom() + 1)
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_hint->height());
        at.setX(std::clamp(
            at.x(), room.left(), std::max(room.left(), room.right() + 1 - m_hint->width())));
    }
    m_hint->move(at);
    m_hint->show();
    m_hintTimer.start();
}
