// The list of objects in the window: loaded from the new settings' menu, worked through with the
// real window against the virtual device, its dialog used by keyboard alone.

#include "Station.h"
#include "UiTestSupport.h"
#include "tests/support/Files.h"
#include "ui/ObjectListDialog.h"

#include <QLineEdit>
#include <QTableView>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using uitest::logLines;
using uitest::Station;
using uitest::waitUntil;

// Five units; 012 is written on the second and on the fifth row.
const QByteArray kList = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
                         "010;+79990000101;+79990000102;+79990000103;+79990000104\n"
                         "011;+79990000111;+79990000112;+79990000113;+79990000114\n"
                         "012;+79990000121;+79990000122;+79990000123;+79990000124\n"
                         "013;+79990000131;+79990000132;+79990000133;+79990000134\n"
                         "012;+79990000141;+79990000142;+79990000143;+79990000144\n";

QString listFile(const Station &station)
{
    return testsupport::writeFile(station.files, "list.csv", kList);
}

vdev::VirtualDevice::Data unitHolding(const QStringList &values)
{
    vdev::VirtualDevice::Data data {};
    for (int i = 0; i < 4; ++i)
        std::memcpy(data.data() + 12 * i, values[i + 1].toLatin1().constData(), 12);
    std::memcpy(data.data() + 48, values[0].toLatin1().constData(), 3);
    return data;
}

} // namespace

TEST(ObjectListWindow, LoadedItFillsTheNewSettingsAndGoesOnAfterEachMatch)
{
    Station station;
    TForm1 &w = *station.window;
    const QString list = listFile(station);
    station.answers[ui::FileChoice::LoadList] = list;
    w.actStepObjectNumber->setChecked(true);
    EXPECT_FALSE(w.actShowList->isVisible());
    w.actLoadList->trigger();
    EXPECT_TRUE(w.actShowList->isVisible());
    EXPECT_TRUE(w.actCloseList->isVisible());
    // The list gives the object numbers: no step meanwhile.
    EXPECT_FALSE(w.actStepObjectNumber->isChecked());
    EXPECT_FALSE(w.actStepObjectNumber->isEnabled());
    EXPECT_EQ(station.newTexts(),
        QStringList({"010", "+79990000101", "+79990000102", "+79990000103", "+79990000104"}));
    const int mark = logLines(w).size();

    station.write();
    station.readBack();
    EXPECT_EQ(station.newTexts()[0], "011");
    // A unit that keeps something else: the row stays for it.
    vdev::Behaviour faulty;
    faulty.storesInstead
        = unitHolding({"011", "+79990000111", "+79990000112", "+79990000113", "+70000000000"});
    station.device.setBehaviour(faulty);
    station.write();
    station.readBack();
    EXPECT_EQ(station.newTexts()[0], "011");
    const QStringList log = logLines(w).mid(mark);
    EXPECT_TRUE(log.contains("Объект 2 из 5: 011"));
    EXPECT_EQ(log.last(), "Прошитые настройки не совпадают с записанными: НОМЕР 4");
    EXPECT_EQ(logLines(w).mid(1, 3),
        QStringList({"Загружен список объектов из файла " + list + ": 5 строк",
            "Номер объекта 012 встречается в строках 4 и 6", "Объект 1 из 5: 010"}));

    w.actCloseList->trigger();
    EXPECT_EQ(logLines(w).last(), "Список объектов закрыт");
    EXPECT_TRUE(w.actStepObjectNumber->isEnabled());
    EXPECT_FALSE(w.actShowList->isVisible());
}

TEST(ObjectListWindow, TheRecordSaysWhichRowsAreDoneAndAUnitDoneIsSaidSo)
{
    Station station;
    TForm1 &w = *station.window;
    const QString list = listFile(station);
    station.answers[ui::FileChoice::LoadList] = list;
    station.answers[ui::FileChoice::Record] = station.files.filePath("record.csv");
    w.actRecord->trigger();
    w.actLoadList->trigger();
    // 010 written and checked: the record has it.
    station.write();
    station.readBack();
    ASSERT_EQ(station.newTexts()[0], "011");
    w.actCloseList->trigger();

    // Loaded again with the record on: the day goes on at 011.
    w.actLoadList->trigger();
    EXPECT_EQ(station.newTexts()[0], "011");
    EXPECT_EQ(logLines(w).last(), "Объект 2 из 5: 011");
    // The unit on the bench is the one done as 010: said before it is written. Its read-back
    // matches its own write, not the row in the fields, which stays.
    station.readBack();
    EXPECT_EQ(logLines(w).mid(logLines(w).size() - 3),
        QStringList({"Настройки прибора получены", "Прибор уже прошит как объект 010 (строка 2)",
            "Прошитые настройки совпадают с записанными"}));
    EXPECT_EQ(station.newTexts()[0], "011");
}

TEST(ObjectListWindow, TheDialogFindsAnObjectNumberAndPutsItsRowInByKeyboard)
{
    Station station;
    TForm1 &w = *station.window;
    station.answers[ui::FileChoice::LoadList] = listFile(station);
    w.actLoadList->trigger();
    w.actShowList->trigger();
    ui::ObjectListDialog *dialog = w.objectListDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    QTableView *table = dialog->table();
    EXPECT_EQ(table->model()->rowCount(), 5);
    EXPECT_EQ(table->model()->headerData(6, Qt::Horizontal).toString(), "Состояние");

    // Typed into the box: the rows holding 13.
    uitest::typeInto(dialog->filterBox(), "13");
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), "013");
    QTest::keyClick(dialog->filterBox(), Qt::Key_Return);
    EXPECT_EQ(station.newTexts()[0], "013");
    EXPECT_EQ(logLines(w).last(), "Объект 4 из 5: 013");

    // Down into the table, down to the second 012, Enter.
    uitest::typeInto(dialog->filterBox(), "012");
    ASSERT_EQ(table->model()->rowCount(), 2);
    QTest::keyClick(dialog->filterBox(), Qt::Key_Down);
    EXPECT_EQ(dialog->focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(station.newTexts()[1], "+79990000141");
    EXPECT_EQ(logLines(w).last(), "Объект 5 из 5: 012");
    // The row in the new settings shows in bold.
    EXPECT_TRUE(table->model()->index(1, 0).data(Qt::FontRole).value<QFont>().bold());

    // A state follows the work.
    station.write();
    EXPECT_EQ(table->model()->index(1, 6).data().toString(), "записан");
    station.readBack();
    uitest::typeInto(dialog->filterBox(), "");
    EXPECT_EQ(table->model()->index(4, 6).data().toString(), "проверен");
    EXPECT_EQ(table->model()->index(0, 6).data().toString(), "—");
}
