#pragma once

#include <QColor>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>

// Small pieces the window is built from.
namespace ui {

// Enter, on the main keys or the keypad, presses the focused button as Space does, as Windows
// users expect. Held down, it presses once. Installed on a button as an event filter.
class EnterPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The menu key and Shift+F10 open the watched widget's context menu, where the platform does not
// already do so for the menu key. Installed on a widget as an event filter.
class MenuKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A key asked for the menu and no menu event has come for it yet.
    bool m_pending = false;
};

// The operation log. It copies its plain text straight from the document: the rich-text and
// office-document copies a text widget also offers, and even its plain-text copy made through a
// document fragment, took the user-interface thread long in a full log.
class LogMemo : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData *createMimeDataFromSelection() const override;
};

void SetTextColour(QLineEdit *field, const QColor &colour);

// The read-only colour of the current-settings fields: the system's dark 3D-shadow colour.
void ShowAsReadOnly(QLineEdit *field);

} // namespace ui
