#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace ui {

enum class MessageIcon { None, Information, Warning, Stop };

// The one way the program shows a message box; tests put a recorder in its place.
using MessageBoxFn
    = std::function<void(const QString &text, const QString &caption, MessageIcon icon)>;

// The one way the program asks a yes-or-no question; true for "Да". Tests put their own answer in
// its place.
using QuestionFn = std::function<bool(const QString &text, const QString &caption)>;

// The text as lines for display: a CR LF or LF CR pair, or a lone CR or LF, ends one line.
QString DisplayLines(const QString &text);

// The box as it will be shown: text as lines, the caption, the icon, an OK button. Lines are
// kept whole as long as they fit well on the screen. The caller owns it.
QMessageBox *CreateMessageBox(
    QWidget *owner, const QString &text, const QString &caption, MessageIcon icon);

// A modal box with an OK button, owned by owner. Returns when the operator closes it; events
// (port data, timers) keep being handled meanwhile.
void ShowModalMessageBox(
    QWidget *owner, const QString &text, const QString &caption, MessageIcon icon);

// A modal question with "Да" and "Нет", "Нет" the default (Enter and Escape both say no), owned
// by owner; true when the operator answered "Да".
bool AskModalQuestion(QWidget *owner, const QString &text, const QString &caption);

} // namespace ui
