/*
 * Handles keys for buttons and context menus through event filters, copies log text as plain text
 * and recolours line edits through their palettes. A filter returns true to swallow a key it has
 * dealt with and false to let the event reach the widget.
 */
#include "Widgets.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>

namespace ui {

bool EnterPressesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Keypad Enter carries the keypad modifier, so it is masked out; Ctrl+Enter still passes
    // through.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    // Repeats are swallowed without a click.
    if (!key->isAutoRepeat())
        static_cast<QAbstractButton *>(watched)->click();
    return true;
}

bool MenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        m_pending = false;
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier;
    const bool shiftF10 = key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
    if (!menuKey && !shiftF10)
        return false;
    // The X11 and Windows platforms follow the menu key with a menu event of their own, right
    // behind the key: open the menu only if none came.
    m_pending = true;
    QPointer<QWidget> widget = qobject_cast<QWidget *>(watched);
    // The zero timer fires once control is back in the event loop, leaving time for a platform
    // menu event to clear the flag. The QPointer turns null if the widget is deleted meanwhile.
    QTimer::singleShot(0, this, [this, widget] {
        if (!m_pending || widget == nullptr)
            return;
        m_pending = false;
        const QRect cursor = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint pos = cursor.isValid() ? cursor.center() : widget->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, pos, widget->mapToGlobal(pos));
        // This event passes through the same filter, which returns false and lets the widget open
        // its menu.
        QCoreApplication::sendEvent(widget, &menu);
    });
    return true;
}

QMimeData *LogMemo::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    // Document positions count a paragraph break as one character, as the raw text does: a
    // selection from 3 to 8 takes five characters from position 3.
    QString text = document()->toRawText().mid(
        selection.selectionStart(), selection.selectionEnd() - selection.selectionStart());
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void SetTextColour(QLineEdit *field, const QColor &colour)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, colour);
    field->setPalette(palette);
}

void ShowAsReadOnly(QLineEdit *field)
{
    SetTextColour(field, field->palette().color(QPalette::Dark));
}

} // namespace ui
