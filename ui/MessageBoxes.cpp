#include "MessageBoxes.h"

#include <QMessageBox>

namespace ui {

QString DisplayLines(const QString &text)
{
    QString lines;
    lines.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            lines.append(c);
            continue;
        }
        lines.append(u'\n');
        const QChar other = c == u'\r' ? u'\n' : u'\r';
        if (i + 1 < text.size() && text.at(i + 1) == other)
            ++i;
    }
    return lines;
}

static QMessageBox::Icon qtIcon(protocol::MessageIcon icon)
{
    switch (icon) {
    case protocol::MessageIcon::None:
        return QMessageBox::NoIcon;
    case protocol::MessageIcon::Information:
        return QMessageBox::Information;
    case protocol::MessageIcon::Warning:
        return QMessageBox::Warning;
    case protocol::MessageIcon::Stop:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

void ShowModalMessageBox(
    QWidget *owner, const QString &text, const QString &caption, protocol::MessageIcon icon)
{
    QMessageBox box(qtIcon(icon), caption, DisplayLines(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace ui
