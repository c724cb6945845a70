#pragma once

#include <QClipboard>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class QMenu;

// A field for what the device stores in a number: the ASCII digits and '+'. Text that arrives any
// other way than by code (typed, pasted, dropped, from an input method) keeps only those, in their
// order, before the field's limit is applied. Typed or composed text of which anything is refused,
// and pasted or dropped text of which nothing is left, show a hint under the field until the field
// loses focus or a few seconds pass. Clicks and keys go through the hint to whatever lies beneath.
class TNumberField : public QLineEdit
{
    Q_OBJECT

public:
    explicit TNumberField(QWidget *parent = nullptr);

    // The digits and '+' of text, in their order; the rest is dropped.
    static QString StripNonPhoneChars(const QString &text);

    // Inserts the clipboard's text, filtered, in place of the selection.
    void PasteFiltered(QClipboard::Mode mode = QClipboard::Clipboard);

    // Adds the window's own items behind the usual editing items of the context menu.
    void SetMenuExtras(std::function<void(QMenu *menu)> extras)
    {
        m_menuExtras = std::move(extras);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showHint();

    std::function<void(QMenu *menu)> m_menuExtras;
    // Made the first time it is needed.
    QLabel *m_hint = nullptr;
    QTimer m_hintTimer;
};
