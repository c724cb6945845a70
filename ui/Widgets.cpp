#include "Widgets.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace ui {

bool EnterPressesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    if (!key->isAutoRepeat())
        static_cast<QAbstractButton *>(watched)->click();
    return true;
}

QMimeData *LogMemo::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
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
