#include "MessageBoxes.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <memory>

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
        // Only the opposite character completes a pair, so blank lines survive: "a\r\n\nb" becomes
        // "a\n\nb", and "\n\n" stays two line ends.
        const QChar other = c == u'\r' ? u'\n' : u'\r';
        if (i + 1 < text.size() && text.at(i + 1) == other)
            ++i;
    }
    return lines;
}

static QMessageBox::Icon qtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox *CreateMessageBox(
    QWidget *owner, const QString &text, const QString &caption, MessageIcon icon)
{
    auto *box = new QMessageBox(qtIcon(icon), caption, DisplayLines(text), QMessageBox::Ok, owner);
    // Without this Qt guesses the format, and a message that looks like HTML would be shown as
    // markup.
    box->setTextFormat(Qt::PlainText);
    // QMessageBox wraps at a narrow width of its own; the help text's lines are meant to stand
    // whole, so only lines too wide for the screen are wrapped.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        const QScreen *screen
            = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
        // Three quarters of the usable width, so 1440 pixels where 1920 are available.
        const int room = screen != nullptr ? screen->availableGeometry().width() * 3 / 4 : 800;
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString &line : box->text().split(u'\n'))
            widest = qMax(widest, metrics.horizontalAdvance(line));
        label->setWordWrap(widest > room);
    }
    return box;
}

void ShowModalMessageBox(
    QWidget *owner, const QString &text, const QString &caption, MessageIcon icon)
{
    // Deletes the box once it closes; as a child it would otherwise stay with owner.
    const std::unique_ptr<QMessageBox> box(CreateMessageBox(owner, text, caption, icon));
    box->exec();
}

bool AskModalQuestion(QWidget *owner, const QString &text, const QString &caption)
{
    const std::unique_ptr<QMessageBox> box(
        CreateMessageBox(owner, text, caption, MessageIcon::Warning));
    box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

} // namespace ui
