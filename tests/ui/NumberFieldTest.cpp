// What the new-settings fields let in: typed, pasted and dropped text.

#include "UiTestSupport.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Feeds the new-settings fields of a TForm1 by key events, input-method commits, paste and drop,
// and checks the text that stays and whether the hint shows. Tables of cases drive most tests, and
// clear() returns the field and the hint to a known state before each case. The hint is recognised
// by its text alone, so this constant must match the window's wording to the letter.
const QString kHint = QStringLiteral("Допустимы только цифры и знак +");

std::vector<TNumberField *> newSettingsFields(TForm1 &w)
{
    return {w.Edit9, w.Edit5, w.Edit6, w.Edit7, w.Edit8};
}

// The hint as the operator sees it: a window showing its text.
QWidget *shownHint()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const auto *label = qobject_cast<QLabel *>(widget);
        // A hidden label may live on with the same text, so visibility has to be tested too.
        if (label != nullptr && label->isVisible() && label->text() == kHint)
            return widget;
    }
    return nullptr;
}

bool hintShown()
{
    return shownHint() != nullptr;
}

// Empties the field and takes down a hint still showing.
void clear(TNumberField *field)
{
    // Focus comes first, as a hint belonging to another field goes when that field loses focus.
    field->setFocus();
    field->clear();
    // Each pass hides one matching label, so the loop ends when none is visible.
    while (QWidget *hint = shownHint())
        hint->hide();
    ASSERT_FALSE(hintShown());
}

// One key press per character, as a keyboard delivers them; a surrogate pair is one character.
void typeKeys(QWidget *field, const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        // An emoji such as U+1F4DE takes two QChars and goes out in one event; a high surrogate at
        // the very end of the text is sent alone.
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // With Key_unknown the field has just the event's text to judge by.
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        // The loop's own ++i covers the first unit, so a pair adds one more here.
        i += n - 1;
    }
}

struct TypeCase
{
    const char *name;
    QString typed;
    QString number; // what a 12-character field holds afterwards
    // Whether the hint is up after the last character, even if that one was let in: " 79990000000"
    // is refused at its first key, and the hint must outlast the eleven digits that follow.
    bool hint;
};

TEST(NumberFields, TypingLetsInOnlyDigitsAndPlus)
{
    TForm1 w;
    uitest::showActive(w);
    // U+FF17 and U+0667 are digits to Unicode but are refused here: of the scripts' digits, the
    // ASCII ones get in.
    const TypeCase cases[] = {
        {"a number as people write it", "+7 (999) 123-45-67", "+79991234567", true},
        {"with blanks", "8 999 123 45 67", "89991234567", true},
        {"digits and plus only", "+79990000001", "+79990000001", false},
        {"leading blank", " 79990000000", "79990000000", true},
        {"zero-width space first", QString(QChar(0x200B)) + "79990000000", "79990000000", true},
        {"emoji first", QString::fromUtf8("\xF0\x9F\x93\x9E") + "79990000000", "79990000000", true},
        {"fullwidth digit first", QString(QChar(0xFF17)) + "9990000000", "9990000000", true},
        {"Arabic-Indic digit", QString(QChar(0x0667)) + "1", "1", true},
        {"Cyrillic", QStringLiteral("нет"), "", true},
    };
    for (TNumberField *field : newSettingsFields(w)) {
        for (const TypeCase &c : cases) {
            SCOPED_TRACE(field->objectName().toStdString() + ": " + c.name);
            clear(field);
            typeKeys(field, c.typed);
            // Fields may differ in length, so the expected number is cut to the field's own limit.
            // Refused characters use up no room: the 18 typed in "+7 (999) 123-45-67" still fill a
            // 12-character field with the whole number.
            EXPECT_EQ(field->text(), c.number.left(field->maxLength()));
            EXPECT_EQ(hintShown(), c.hint);
        }
    }
}

TEST(NumberFields, EditingKeysAndShortcutsStillWork)
{
    TForm1 w;
    uitest::showActive(w);
    TNumberField *field = w.Edit5;
    clear(field);
    typeKeys(field, "+7999");
    // Backspace turns "+7999" into "+799"; Home and Delete then take the plus off the front,
    // leaving "799".
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "799");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "799");
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "799");
    // Undo takes back the Delete alone, so the plus returns while the last 9 stays erased.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "+799");
    EXPECT_FALSE(hintShown());
}

struct KeyCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Given apart from the key, so a case can pair the two freely, or carry several characters in
    // one event.
    QString text; // what the key event carries
    QString number; // what an emptied field holds afterwards
    // Expected where a character was turned away, not where the key types nothing to begin with,
    // as with Ctrl and the main-row minus.
    bool hint;
};

// QLineEdit types the text of any key but Ctrl or Ctrl+Shift with a main-row key, and all of the
// text an event carries: only the digits and '+' of it may get in.
TEST(NumberFields, KeysInsertOnlyDigitsAndPlusWhateverTheModifiers)
{
    TForm1 w;
    uitest::showActive(w);
    const Qt::KeyboardModifiers ctrlKeypad = Qt::ControlModifier | Qt::KeypadModifier;
    // The same key and text can go either way: Key_5 with "5" enters the digit under Ctrl with the
    // keypad flag, and nothing under Ctrl alone. Position matters for control characters: behind a
    // digit they are dropped with a hint, while at the front they make the whole text go unused,
    // the "1" included, with no hint.
    const KeyCase cases[] = {
        {"Ctrl+keypad minus", Qt::Key_Minus, ctrlKeypad, "-", "", true},
        {"Ctrl+keypad star", Qt::Key_Asterisk, ctrlKeypad, "*", "", true},
        {"Ctrl+keypad slash", Qt::Key_Slash, ctrlKeypad, "/", "", true},
        {"Ctrl+keypad decimal point", Qt::Key_Period, ctrlKeypad, ".", "", true},
        {"Ctrl+keypad decimal comma", Qt::Key_Comma, ctrlKeypad, ",", "", true},
        {"Ctrl+Shift+keypad minus", Qt::Key_Minus, ctrlKeypad | Qt::ShiftModifier, "-", "", true},
        {"Alt+keypad minus", Qt::Key_Minus, Qt::AltModifier | Qt::KeypadModifier, "-", "", true},
        {"Ctrl+keypad plus types a plus", Qt::Key_Plus, ctrlKeypad, "+", "+", false},
        {"Ctrl+keypad digit types the digit", Qt::Key_5, ctrlKeypad, "5", "5", false},
        {"Ctrl+main-row minus types nothing", Qt::Key_Minus, Qt::ControlModifier, "-", "", false},
        {"Ctrl+main-row digit types nothing", Qt::Key_5, Qt::ControlModifier, "5", "", false},
        {"several digits at once", Qt::Key_unknown, Qt::NoModifier, "123", "123", false},
        {"digits and a letter at once", Qt::Key_unknown, Qt::NoModifier, "12a", "12", true},
        {"a control character behind a digit", Qt::Key_unknown, Qt::NoModifier, "1\x01", "1", true},
        {"a tab and a line feed behind digits", Qt::Key_unknown, Qt::NoModifier, "12\t\n", "12",
            true},
        {"a control character first types nothing", Qt::Key_unknown, Qt::NoModifier,
            QChar(0x01) + QString("1"), "", false},
    };
    TNumberField *field = w.Edit7;
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        clear(field);
        // sendKeyEvent takes the text as an argument, where keyClick would work it out from the
        // key.
        QTest::sendKeyEvent(QTest::Click, field, c.key, c.text, c.modifiers);
        EXPECT_EQ(field->text(), c.number);
        EXPECT_EQ(hintShown(), c.hint);
    }
}

TEST(NumberFields, InputMethodCommitsKeepOnlyDigitsAndPlus)
{
    TForm1 w;
    uitest::showActive(w);
    // In the mixed case the blank, brackets, letter and hyphen fall out of "+7 (999) д-1", leaving
    // "+79991".
    const TypeCase cases[] = {
        {"digits and plus", "+7999", "+7999", false},
        {"mixed", QStringLiteral("+7 (999) д-1"), "+79991", true},
        {"control characters", "1\t2\n", "12", true},
        {"nothing left", QStringLiteral("нет"), "", true},
    };
    TNumberField *field = w.Edit8;
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        clear(field);
        // Composed first, then committed.
        QInputMethodEvent composing(c.typed, {});
        // Text being composed is displayed by the field but is not yet part of text().
        QApplication::sendEvent(field, &composing);
        QInputMethodEvent commit;
        // The commit event has an empty preedit string, which ends the composition as its text
        // goes in.
        commit.setCommitString(c.typed);
        QApplication::sendEvent(field, &commit);
        EXPECT_EQ(field->text(), c.number);
        EXPECT_EQ(hintShown(), c.hint);
    }
}

// A click goes to the topmost window at its point that takes input, as the windowing system
// gives it; the offscreen platform leaves that to us. Tooltips and popups lie above the window.
void clickAsAPerson(QWidget &window, QPoint global)
{
    QWidget *target = &window;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The geometry of a top-level widget is in screen coordinates, so it can be compared with
        // the global point directly. A window flagged transparent for input is passed over, which
        // is how a click on the hint can fall through to the form.
        if (widget != &window && widget->isVisible() && widget->geometry().contains(global)
            && !widget->windowFlags().testFlag(Qt::WindowTransparentForInput))
            target = widget;
    }
    QWindow *handle = target->windowHandle();
    ASSERT_NE(handle, nullptr);
    // Sent to the native window rather than to a chosen widget, so that Qt itself finds the child
    // under the point.
    QTest::mouseClick(handle, Qt::LeftButton, {}, handle->mapFromGlobal(global));
}

TEST(NumberFields, AClickOnTheHintReachesTheFieldBeneath)
{
    TForm1 w;
    uitest::showActive(w);
    clear(w.Edit5);
    // The blank is refused, which brings up the hint; the digits after it leave it showing.
    typeKeys(w.Edit5, "+7 999");
    ASSERT_EQ(w.Edit5->text(), "+7999");
    const QWidget *hint = shownHint();
    ASSERT_NE(hint, nullptr);

    // Where the hint lies over "Новый НОМЕР 2".
    const QRect edit6(w.Edit6->mapToGlobal(QPoint(0, 0)), w.Edit6->size());
    // Both rectangles are in screen coordinates. An empty overlap would mean the click never met
    // the hint, and the test would prove nothing.
    const QRect covered = hint->geometry() & edit6;
    ASSERT_FALSE(covered.isEmpty());
    const QPoint at = covered.center();
    ASSERT_TRUE(hint->geometry().contains(at));
    ASSERT_TRUE(w.Edit6->rect().contains(w.Edit6->mapFromGlobal(at)));
    clickAsAPerson(w, at);

    EXPECT_EQ(QApplication::focusWidget(), w.Edit6);
    // The click moved the focus out of Edit5, and its hint went with it.
    EXPECT_FALSE(hintShown());
    // The keyboard goes where the focus is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    typeKeys(QApplication::focusWidget(), "+7111");
    EXPECT_EQ(w.Edit6->text(), "+7111");
    // Still the old number, so none of the keys reached the first field.
    EXPECT_EQ(w.Edit5->text(), "+7999");
}

TEST(NumberFields, HintGoesWhenFocusLeavesTheField)
{
    TForm1 w;
    uitest::showActive(w);
    clear(w.Edit9);
    typeKeys(w.Edit9, "x");
    ASSERT_TRUE(hintShown());
    // Tab has to move the focus on, not count as a refused character; the next line makes sure it
    // did before the hint is checked.
    QTest::keyClick(w.Edit9, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), w.Edit9);
    EXPECT_FALSE(hintShown());
}

struct PasteCase
{
    const char *name;
    QString clipboard;
    QString number; // what an emptied 12-character field holds afterwards
    // Unlike typing, a paste that loses some characters raises no hint as long as something is
    // left: "+7 (999) 123-45-67" gives true when typed and false here.
    bool hint;
};

// The third case fixes the order of filter and limit. Filtered first, it gives the 14 characters
// "+7999123456789", cut to "+79991234567"; cut to 12 first, "+7 (999) 123" would leave just
// "+7999123".
const PasteCase kPastes[] = {
    {"a number as people write it", "+7 (999) 123-45-67", "+79991234567", false},
    {"with blanks", "8 999 123 45 67", "89991234567", false},
    {"longer than the field once filtered", "+7 (999) 123-45-67, доб. 89", "+79991234567", false},
    {"digits of other scripts", QString(QChar(0xFF11)) + QChar(0x0662) + "3", "3", false},
    {"nothing left", QStringLiteral("телефон"), "", true},
};

TEST(NumberFields, PastingKeepsDigitsAndPlusInOrderThenTheLimit)
{
    TForm1 w;
    uitest::showActive(w);
    enum class How { CtrlV, ShiftInsert, ContextMenu };
    // Each way of pasting runs over every field and every case, since shortcut and menu entry
    // could take different paths to the text.
    for (const How how : {How::CtrlV, How::ShiftInsert, How::ContextMenu}) {
        for (TNumberField *field : newSettingsFields(w)) {
            for (const PasteCase &c : kPastes) {
                SCOPED_TRACE(field->objectName().toStdString() + ", way " + std::to_string(int(how))
                    + ": " + c.name);
                clear(field);
                QApplication::clipboard()->setText(c.clipboard);
                if (how == How::CtrlV) {
                    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                } else if (how == How::ShiftInsert) {
                    QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
                } else {
                    // The keyboard reason opens the menu with no mouse press; the menu does not
                    // block, so it is already the active popup when sendEvent returns.
                    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                        field->mapToGlobal(QPoint(5, 5)));
                    QApplication::sendEvent(field, &event);
                    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                    ASSERT_NE(menu, nullptr);
                    // Found by its shortcut, which reads the same in English and Russian.
                    const QString shortcut = u'\t'
                        + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
                    QAction *paste = nullptr;
                    for (QAction *action : menu->actions()) {
                        // Qt puts a tab between an entry's label and its shortcut, so the tab in
                        // the search text keeps a longer shortcut with the same ending from
                        // matching.
                        if (action->text().endsWith(shortcut))
                            paste = action;
                    }
                    ASSERT_NE(paste, nullptr);
                    // As a click on the entry does: the menu closes, then the entry acts.
                    menu->close();
                    paste->trigger();
                }
                EXPECT_EQ(field->text(), c.number.left(field->maxLength()));
                EXPECT_EQ(hintShown(), c.hint);
            }
        }
    }

    // Pasting over a selection replaces it.
    w.Edit5->setText("+70000000000");
    // Selects the ten zeros after "+7". "(12) 34" filters to "1234", which takes their place and
    // gives "+71234".
    w.Edit5->setSelection(2, 10);
    QApplication::clipboard()->setText("(12) 34");
    QTest::keyClick(w.Edit5, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.Edit5->text(), "+71234");
}

TEST(NumberFields, DroppedTextIsFilteredLikePastedText)
{
    TForm1 w;
    uitest::showActive(w);
    TNumberField *field = w.Edit6;
    for (const PasteCase &c : kPastes) {
        SCOPED_TRACE(c.name);
        clear(field);
        QMimeData data;
        data.setText(c.clipboard);
        const QPointF at(5, 5);
        // Enter, move and drop are sent in the order a real drag delivers them, all with the same
        // data and position.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        // Not cut to maxLength() as in the paste test, so Edit6 has to hold all 12 characters.
        EXPECT_EQ(field->text(), c.number);
        // A drop that leaves nothing after filtering, such as "телефон", must stay unaccepted and
        // show the hint; one that leaves a single digit is accepted.
        EXPECT_EQ(drop.isAccepted(), !c.number.isEmpty());
        EXPECT_EQ(hintShown(), c.hint);
    }
}

} // namespace
