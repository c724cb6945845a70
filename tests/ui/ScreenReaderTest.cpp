// The window through a screen reader's eyes.

#include "ui/Unit1.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The two groups' fields are told apart by what they hold and whose it is, since their labels
// ("Номер объекта" in both) are alike; the labels on screen stay as they are.
TEST(ScreenReader, EveryFieldSaysWhichItIsAndTheLogWhatItIs)
{
    TForm1 w;
    struct Row
    {
        QWidget *widget;
        QString name;
        QAccessible::Role role;
    };
    const Row rows[] = {
        {w.cspePortNum, "№ COM-порта", QAccessible::SpinBox},
        {w.Edit10, "Номер объекта, прошитый", QAccessible::EditableText},
        {w.Edit1, "НОМЕР 1, прошитый", QAccessible::EditableText},
        {w.Edit2, "НОМЕР 2, прошитый", QAccessible::EditableText},
        {w.Edit3, "НОМЕР 3, прошитый", QAccessible::EditableText},
        {w.Edit4, "НОМЕР 4, прошитый", QAccessible::EditableText},
        {w.Edit9, "Номер объекта, новый", QAccessible::EditableText},
        {w.Edit5, "НОМЕР 1, новый", QAccessible::EditableText},
        {w.Edit6, "НОМЕР 2, новый", QAccessible::EditableText},
        {w.Edit7, "НОМЕР 3, новый", QAccessible::EditableText},
        {w.Edit8, "НОМЕР 4, новый", QAccessible::EditableText},
        {w.memoLog, "Журнал", QAccessible::EditableText},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.widget->objectName().toStdString());
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(row.widget);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->text(QAccessible::Name), row.name);
        EXPECT_EQ(access->role(), row.role);
    }
    EXPECT_EQ(w.Label14->text(), "Номер объекта");
    EXPECT_EQ(w.Label13->text(), "Номер объекта");
    EXPECT_EQ(w.Label1->text(), "Прошитый НОМЕР 1");
    EXPECT_EQ(w.Label5->text(), "Новый НОМЕР 1");
}

// The port box is a spin box: its value the number within its bounds, its arrows named buttons,
// stepped by a screen reader's actions as by the arrows, and its text an edit's.
TEST(ScreenReader, ThePortBoxIsASpinBoxWithNamedArrows)
{
    TForm1 w;
    int chosen = 0;
    QObject::connect(w.cspePortNum, &TCSpinEdit::numberChosen, [&] { ++chosen; });
    w.cspePortNum->SetValue(33);
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(w.cspePortNum);
    ASSERT_NE(box, nullptr);
    QAccessibleValueInterface *value = box->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 33);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 256);
    EXPECT_EQ(box->text(QAccessible::Value), "33");
    EXPECT_TRUE(box->state().editable);

    QStringList arrows;
    for (int i = 0; i < box->childCount(); ++i) {
        EXPECT_EQ(box->child(i)->role(), QAccessible::Button);
        arrows << box->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(arrows, QStringList({"Увеличить номер порта", "Уменьшить номер порта"}));

    QAccessibleActionInterface *actions = box->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(w.cspePortNum->Value(), 34);
    // A button pressed by a screen reader is clicked a moment later.
    for (const int expected : {33, 32}) {
        box->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.cspePortNum->Value() == expected; }, 1000));
    }
    value->setCurrentValue(300);
    EXPECT_EQ(w.cspePortNum->Value(), 256);
    // Each one is the operator's choice, as a click on an arrow is.
    EXPECT_EQ(chosen, 4);
    // Any number a screen reader sends is held to the bounds, one beyond an int's too.
    for (const auto &[sent, expected] : std::initializer_list<std::pair<double, int>> {
             {1e12, 256}, {-1e12, 1}, {33.6, 34}, {300, 256}}) {
        value->setCurrentValue(sent);
        EXPECT_EQ(w.cspePortNum->Value(), expected) << sent;
    }

    QAccessibleTextInterface *text = box->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), "256");
    box->editableTextInterface()->replaceText(0, 3, "7");
    EXPECT_EQ(w.cspePortNum->text(), "7");

    // While the port is open the box is off, and no action steps it.
    w.cspePortNum->setEnabled(false);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(w.cspePortNum->Value(), 7);
}

} // namespace
