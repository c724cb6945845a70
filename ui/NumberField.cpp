#include "NumberField.h"

#include "Texts.h"
#include "protocol/Frames.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolTip>

namespace {

// Whether a key press would type its text rather than act as a shortcut or an editing key, as
// QLineEdit decides it.
bool typesCharacter(const QKeyEvent &event, QChar c)
{
    if (c.category() == QChar::Other_Control)
        return false;
    // Formatting characters (zero-width joiner and the like) are typed with Ctrl+Shift.
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return modifiers != Qt::ControlModifier
        && modifiers != (Qt::ShiftModifier | Qt::ControlModifier);
}

} // namespace

TNumberField::TNumberField(QWidget *parent)
    : QLineEdit(parent)
{ }

QString TNumberField::KeepPhoneChars(const QString &text)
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
    const QString kept = KeepPhoneChars(text);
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
    if (!isReadOnly()) {
        const QString text = event->text();
        for (const QChar c : text) {
            if (typesCharacter(*event, c) && !protocol::IsPhoneChar(c.unicode())) {
                event->accept();
                showHint();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TNumberField::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    const QString kept = KeepPhoneChars(commit);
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
    const QString kept = KeepPhoneChars(text);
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

std::optional<QString> TNumberField::NextNumber(const QString &text, int limit, QString *why)
{
    bool digits = !text.isEmpty();
    for (const QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits) {
        *why = text.isEmpty() ? QStringLiteral("поле пусто")
                              : QStringLiteral("«%1» — не число").arg(text);
        return std::nullopt;
    }
    const QString next = QString::number(text.toLongLong() + 1).rightJustified(text.size(), u'0');
    if (next.size() > limit) {
        *why = QStringLiteral("«%1» — наибольший номер, который вмещает поле").arg(text);
        return std::nullopt;
    }
    return next;
}

void TNumberField::showHint()
{
    QToolTip::showText(mapToGlobal(cursorRect().bottomLeft()), ui::ToQString(ui::kInputHint), this);
}
