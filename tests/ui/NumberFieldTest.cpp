// What the new-settings fields let in: typed, pasted and dropped text.

#include "UiTestSupport.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

const QString kHint = QStringLiteral("Допустимы только цифры и знак +");

std::vector<TNumberField *> newSettingsFields(TForm1 &w)
{
    return {w.Edit9, w.Edit5, w.Edit6, w.Edit7, w.Edit8};
}

// Empties the field and takes down a hint still showing (QToolTip::hideText takes its time).
void clear(TNumberField *field)
{
    field->setFocus();
    field->clear();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel"))
            widget->hide();
    }
    ASSERT_FALSE(QToolTip::isVisible());
}

bool hintShown()
{
    return QToolTip::isVisible() && QToolTip::text() == kHint;
}

// One key press per character, as a keyboard delivers them; a surrogate pair is one character.
void typeKeys(QWidget *field, const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}

struct TypeCase
{
    const char *name;
    QString typed;
    QString number; // what a 12-character field holds afterwards
    bool hint;
};

TEST(NumberFields, TypingLetsInOnlyDigitsAndPlus)
{
    TForm1 w;
    uitest::showActive(w);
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
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "799");
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "799");
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "799");
    EXPECT_FALSE(hintShown());
}

struct PasteCase
{
    const char *name;
    QString clipboard;
    QString number; // what an emptied 12-character field holds afterwards
    bool hint;
};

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
                    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                        field->mapToGlobal(QPoint(5, 5)));
                    QApplication::sendEvent(field, &event);
                    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                    ASSERT_NE(menu, nullptr);
                    QAction *paste = nullptr;
                    for (QAction *action : menu->actions()) {
                        if (action->text().contains(QStringLiteral("Paste")))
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
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        EXPECT_EQ(field->text(), c.number);
        EXPECT_EQ(drop.isAccepted(), !c.number.isEmpty());
        EXPECT_EQ(hintShown(), c.hint);
    }
}

} // namespace
