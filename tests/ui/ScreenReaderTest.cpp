// The window through a screen reader's eyes.

#include "ui/Unit1.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace {

// The window is never shown or activated here: the names and roles are asked of widgets that
// merely exist.
TEST(ScreenReader, FieldsAreNamedByTheirLabelsAndTheLogByWhatItIs)
{
    TForm1 w;
    struct Row
    {
        QWidget *widget;
        QString name;
        QAccessible::Role role;
    };
    const Row rows[] = {
        {w.cspePortNum, "№ COM-порта", QAccessible::EditableText},
        {w.Edit10, "Номер объекта", QAccessible::EditableText},
        {w.Edit1, "Прошитый НОМЕР 1", QAccessible::EditableText},
        {w.Edit2, "Прошитый НОМЕР 2", QAccessible::EditableText},
        {w.Edit3, "Прошитый НОМЕР 3", QAccessible::EditableText},
        {w.Edit4, "Прошитый НОМЕР 4", QAccessible::EditableText},
        {w.Edit9, "Номер объекта", QAccessible::EditableText},
        {w.Edit5, "Новый НОМЕР 1", QAccessible::EditableText},
        {w.Edit6, "Новый НОМЕР 2", QAccessible::EditableText},
        {w.Edit7, "Новый НОМЕР 3", QAccessible::EditableText},
        {w.Edit8, "Новый НОМЕР 4", QAccessible::EditableText},
        {w.memoLog, "Журнал", QAccessible::EditableText},
    };
    for (const Row &row : rows) {
        // Edit10 and Edit9 expect the same spoken name, so the trace carries the object name to
        // tell which of the two a failure came from.
        SCOPED_TRACE(row.widget->objectName().toStdString());
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(row.widget);
        // The two checks below dereference the pointer, so a null one ends the test at this row
        // and the rows after it go unchecked.
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->text(QAccessible::Name), row.name);
        EXPECT_EQ(access->role(), row.role);
    }
}

} // namespace
