// One object number, one unit, in the window: the routes by which a list's number reached two
// units, each as an operator takes it at the real window against the virtual device. Each ends
// with every object number in at most one unit, or with the question that stops it; the record
// read back after each holds as open exactly the rows the window holds open.

#include "Station.h"
#include "UiTestSupport.h"
#include "provision/Messages.h"
#include "provision/RecordReader.h"
#include "tests/support/Files.h"
#include "ui/ObjectListDialog.h"

#include <QLabel>
#include <QTableView>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using uitest::logLines;
using uitest::waitUntil;
using Data = vdev::VirtualDevice::Data;

const QByteArray kThree = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
                          "007;+79990000071;+79990000072;+79990000073;+79990000074\n"
                          "008;+79990000081;+79990000082;+79990000083;+79990000084\n"
                          "009;+79990000091;+79990000092;+79990000093;+79990000094\n";

// Reads the object number straight from the unit's stored image: three characters from byte 48. It
// suits the three-character numbers used in these lists; a longer number would be cut and never
// match.
QString objectOf(const Data &unit)
{
    return QString::fromLatin1(reinterpret_cast<const char *>(unit.data()) + 48, 3);
}

// A bench for the morning: the station, its list and record, and the units taken off the bench.
struct Floor : uitest::Station
{
    // The unit on the bench goes onto the shelf; a fresh one from the factory takes its place.
    void swapUnit()
    {
        // The image is copied to the shelf before the factory one replaces it, otherwise what the
        // unit held would be lost to unitsHolding. The virtual device itself stays the same, so
        // the port sees no loss of link.
        shelf.push_back(device.stored());
        device.setStored(factory);
    }
    int unitsHolding(const QString &object) const
    {
        // The comparison gives 0 or 1 for the unit on the bench, and each shelf unit adds its own.
        // A unit that is neither on the bench nor on the shelf is not counted, so a route that
        // brings in another device must put its image on the shelf.
        int units = objectOf(device.stored()) == object;
        for (const Data &unit : shelf)
            units += objectOf(unit) == object;
        return units;
    }
    void recordOn()
    {
        // The answer to the file question is laid ready before the action that asks it. A failed
        // ASSERT here leaves this helper alone; the route goes on, and the test's loop notices the
        // failure afterwards.
        answers[ui::FileChoice::Record] = record;
        window->actRecord->trigger();
        ASSERT_TRUE(window->actRecord->isChecked());
    }
    provision::UnitWork &work() { return window->bench().work(); }
    // The record on, the list loaded, the first unit read and written with its first row.
    void writeFirstUnit()
    {
        // The order matters: the record is on before the list, so the write is recorded, and the
        // unit is read before the write, which would otherwise raise the question of route 6. No
        // read follows the write, so the row is left awaiting its check.
        recordOn();
        loadList(list);
        readBack();
        write();
    }
    // The objects of the rows the record says a unit may hold: the last of their rows a frame
    // with no check after it, or a mismatch.
    QStringList openInRecord() const
    {
        // The list is loaded afresh from its file and the record is read against it, so nothing
        // here comes from the window's own state. That makes it an independent witness for
        // openInWindow. It knows the three-object list alone, not the other lists some routes
        // load.
        const provision::ObjectList rows = provision::ObjectList::Load(list);
        std::vector<protocol::TDeviceSettings> values;
        for (const provision::ListRow &row : rows.rows())
            values.push_back(row.values());
        // The states are taken to run parallel to values, one per list row, so index i serves for
        // both.
        QStringList open;
        const std::vector<provision::RowFromRecord> states
            = provision::ReadListRecord(record, values);
        for (std::size_t i = 0; i < states.size(); ++i) {
            // An empty last means the record has no entry for the row, so no unit can hold it. A
            // row written and then checked has verified set and is passed over; one written with
            // no check after it is open.
            if (!states[i].verified && states[i].last
                && *states[i].last != provision::RecordResult::Verified)
                open << QString::fromStdU16String(values[i].objectNumber);
        }
        return open;
    }
    QStringList openInWindow()
    {
        // Needs a loaded list, since List() is used without a test for null. Rows already done are
        // left out, to match the verified rows that openInRecord skips.
        QStringList open;
        for (const auto &[index, row] : work().OpenRowsNow()) {
            if (!work().List()->rows()[std::size_t(index)].done())
                open << QString::fromStdU16String(
                    work().List()->rows()[std::size_t(index)].objectNumber());
        }
        return open;
    }

    // Written while the Floor is being built; files belongs to the base Station, which is
    // constructed first.
    QString list = testsupport::writeFile(files, "list.csv", kThree);
    // A path alone: no file is made here, which lets the test tell by its existence whether a
    // route kept a record.
    QString record = files.filePath("record.csv");
    // Oldest first: the front is the first unit taken off the bench.
    std::vector<Data> shelf;
};

// One case of the table. The steps run on a Floor of their own, so no route sees the units, list
// or record of another; an ASSERT inside them ends just those steps.
struct Route
{
    const char *what;
    std::function<void(Floor &)> steps;
};

} // namespace

TEST(OneUnitWindow, EveryRouteEndsWithEachNumberInOneUnitOrWithTheQuestion)
{
    const Route routes[] = {
        {"1: a list worked before the record was on is not forgotten",
            [](Floor &f) {
                f.loadList(f.list);
                EXPECT_TRUE(logLines(*f.window).contains(provision::kNoRecordForListLine));
                f.readBack();
                f.write();
                f.readBack();
                // The record turned on takes the rows written and checked before it.
                f.recordOn();
                // Two rows are owed: the write of 007 and the check that the second read gave.
                EXPECT_EQ(
                    logLines(*f.window).last(), "Дописано строк протокола, не записанных ранее: 2");
                f.swapUnit();
                f.readBack();
                f.write();
                f.readBack();
                // The next start with the record: 009, not 007 again.
                f.reopen();
                f.recordOn();
                f.loadList(f.list);
                // 007 and 008 are both checked by now, the first from the rows added late, so the
                // first row still to do is the third.
                EXPECT_EQ(f.newTexts()[0], "009");
                const std::vector<provision::RecordRow> rows = provision::ReadRecordRows(f.record);
                // Two rows for each of two objects: 007 written, 007 checked, 008 written, 008
                // checked. Index 1 is therefore the check added late, and its time may not be
                // later than the write of 008 at index 2.
                ASSERT_EQ(rows.size(), 4u);
                EXPECT_EQ(rows[1].values.objectNumber, u"007");
                EXPECT_EQ(rows[1].result, provision::RecordResult::Verified);
                EXPECT_LE(rows[1].time, rows[2].time);
            }},
        {"2: at the list's end the fields are empty and writing is off",
            [](Floor &f) {
                f.recordOn();
                f.loadList(f.list);
                for (int unit = 0; unit < 3; ++unit) {
                    // The first pass uses the unit already on the bench; swapping at the start of
                    // later passes gives three units for three rows and leaves the last one in
                    // place.
                    if (unit > 0)
                        f.swapUnit();
                    f.readBack();
                    f.write();
                    f.readBack();
                }
                EXPECT_EQ(f.newTexts(), QStringList({"", "", "", "", ""}));
                EXPECT_FALSE(f.window->Button2->isEnabled());
                EXPECT_EQ(logLines(*f.window).last(), "Все объекты списка записаны (3 из 3)");
                f.window->actShowList->trigger();
                EXPECT_EQ(f.window->objectListDialog()->whyLine()->text(),
                    "Все объекты списка записаны (3 из 3)");
                EXPECT_TRUE(f.window->objectListDialog()->whyLine()->isVisible());
                // Counted before the swap and the click, so the equality below shows that the
                // click on the disabled button sent nothing to the new unit.
                const int frames = f.device.framesStored();
                f.swapUnit();
                f.readBack();
                QTest::mouseClick(f.window->Button2, Qt::LeftButton);
                EXPECT_EQ(f.device.framesStored(), frames);
            }},
        {"3: a list loaded after another starts from its own first row",
            [](Floor &f) {
                f.loadList(testsupport::writeFile(f.files, "other.csv",
                    "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
                    "101;+79990000011;;;\n102;+79990000012;;;\n"));
                f.readBack();
                f.write();
                f.readBack();
                EXPECT_EQ(f.newTexts()[0], "102");
                f.loadList(f.list);
                // One row of the other list was done, so a position carried over would have shown
                // 008 here.
                EXPECT_EQ(f.newTexts()[0], "007");
                EXPECT_TRUE(logLines(*f.window).contains("Объект 1 из 3: 007"));
                // The unit on the bench holds 101; a fresh one is taken so that 007 goes into a
                // unit of its own.
                f.swapUnit();
                f.readBack();
                f.write();
                f.readBack();
                EXPECT_EQ(f.newTexts()[0], "008");
            }},
        {"4: closing right after a write asks, and the row stays open at the next start",
            [](Floor &f) {
                f.writeFirstUnit();
                const QString question = "Строка 2 (007) записана в прибор, а проверки ещё нет: "
                                         "прибор с этим номером останется непроверенным. Закрыть "
                                         "программу?";
                // Questions are answered No until answerYes is set, so this first close is refused
                // and the window stays; the second one goes through.
                f.window->close();
                EXPECT_EQ(f.questions.last(), question);
                EXPECT_TRUE(f.window->isVisible());
                f.answerYes = true;
                f.window->close();
                EXPECT_FALSE(f.window->isVisible());
                EXPECT_TRUE(logLines(*f.window).contains(
                    "Прибор на этом порту записан как объект 007 (строка 2), но не проверен: "
                    "отложите его и проверьте отдельно"));
                // Back to No before the next start, so that the later question about 007 is
                // declined.
                f.answerYes = false;
                f.reopen();
                f.recordOn();
                f.loadList(f.list);
                EXPECT_EQ(f.openInWindow(), QStringList({"007"}));
                f.window->actShowList->trigger();
                EXPECT_EQ(
                    f.window->objectListDialog()->table()->model()->index(0, 2).data(), "записан");
                // Another unit: asked, Нет the default, and 007 passed over.
                f.swapUnit();
                f.readBack();
                const int frames = f.device.framesStored();
                QTest::mouseClick(f.window->Button2, Qt::LeftButton);
                EXPECT_TRUE(f.questions.last().startsWith("Строка 2 (007) записана в прибор в "))
                    << f.questions.last().toStdString();
                EXPECT_TRUE(f.questions.last().endsWith(", но проверки нет: прибор с этим "
                                                        "номером может быть у вас. Записать её в "
                                                        "этот прибор?"));
                // Declining stores nothing and moves the work on to 008, while 007 stays open for
                // the unit that has it.
                EXPECT_EQ(f.device.framesStored(), frames);
                EXPECT_EQ(f.newTexts()[0], "008");
                // The unit set aside, back on the bench: its report is 007's check.
                f.device.setStored(f.shelf.front());
                // The unit is on the bench again, so it must leave the shelf: counted in both
                // places, 007 would appear in two units and fail the test's final check.
                f.shelf.erase(f.shelf.begin());
                f.readBack();
                EXPECT_EQ(logLines(*f.window).last(),
                    "Прибор прошит по строке 2 (007), записанной без проверки: прошитые настройки "
                    "совпадают с записанными, строка проверена");
                EXPECT_EQ(f.openInWindow(), QStringList());
            }},
        {"5: a lost link names the unit to set aside, and its row goes to no other unit",
            [](Floor &f) {
                f.writeFirstUnit();
                f.device.hangUp();
                ASSERT_TRUE(waitUntil([&] { return !f.errors.boxes.empty(); }));
                EXPECT_TRUE(f.errors.boxes.back().text.contains(
                    "Порт закрыт\nПрибор на этом порту записан как объект 007 (строка 2), но не "
                    "проверен: отложите его и проверьте отдельно"))
                    << f.errors.boxes.back().text.toStdString();
                // Another adapter and unit at the same place: the port opens again by itself.
                vdev::VirtualDevice other;
                // The old link goes first, so that the same port name can lead to the new device.
                std::filesystem::remove(f.dir.path() + "/ttyS0");
                f.dir.link("ttyS0", other.slavePath());
                ASSERT_TRUE(waitUntil([&] { return f.window->afCom.Active(); }));
                f.readBack();
                QTest::mouseClick(f.window->Button2, Qt::LeftButton);
                EXPECT_TRUE(f.questions.last().startsWith("Строка 2 (007) записана в прибор в "));
                EXPECT_EQ(other.framesStored(), 0);
                EXPECT_EQ(f.newTexts()[0], "008");
                // One row for 007 means its single write, with neither a check nor a second write
                // added after the new device came.
                int written = 0;
                for (const provision::RecordRow &row : provision::ReadRecordRows(f.record))
                    written += row.values.objectNumber == u"007";
                EXPECT_EQ(written, 1);
                // The second device ends with these steps, so its image is kept on the shelf to be
                // counted; the first, holding 007, is still the Floor's own device.
                f.shelf.push_back(other.stored());
            }},
        {"6: writing before the unit has answered asks first",
            [](Floor &f) {
                f.recordOn();
                f.loadList(f.list);
                QTest::mouseClick(f.window->Button2, Qt::LeftButton);
                EXPECT_EQ(f.questions.last(),
                    "Прибор ещё не ответил: записать строку 2, не зная, что в нём?");
                EXPECT_EQ(
                    logLines(*f.window).last(), "Настройки не записаны: прибор ещё не ответил");
                f.answerYes = true;
                f.write();
                // Two in all: the question refused and the one accepted. The write raised no
                // other.
                EXPECT_EQ(f.questions.size(), 2);
                f.readBack();
            }},
        {"5: closing the port, loading another list or closing this one with a check awaited asks",
            [](Floor &f) {
                f.writeFirstUnit();
                const QString written = "Строка 2 (007) записана в прибор, а проверки ещё нет: "
                                        "прибор с этим номером останется непроверенным. ";
                f.answers[ui::FileChoice::LoadList] = f.list;
                // Questions asked so far are set aside, so the comparison below covers just the
                // three actions, in their order.
                const int asked = int(f.questions.size());
                QTest::mouseClick(f.window->btnOpenPort, Qt::LeftButton);
                f.window->actLoadList->trigger();
                f.window->actCloseList->trigger();
                EXPECT_EQ(f.questions.mid(asked),
                    QStringList({written + "Закрыть порт?", written + "Взять другой список?",
                        written + "Закрыть список?"}));
                // Нет to each: the port, the list and the unit's row as they were.
                EXPECT_TRUE(f.window->afCom.Active());
                EXPECT_EQ(f.work().CurrentRow(), 0);
                EXPECT_TRUE(f.work().CheckAwaited());
                // The check still works after three refusals: the read closes 007 and moves on to
                // 008.
                f.readBack();
                EXPECT_EQ(f.newTexts()[0], "008");
            }},
        {"10: a list with one number on two rows is worked only once the operator says so",
            [](Floor &f) {
                const QString twice = testsupport::writeFile(f.files, "twice.csv",
                    "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n007;+7;;;\n008;+7;;;\n"
                    "007;+8;;;\n");
                f.answers[ui::FileChoice::LoadList] = twice;
                f.window->actLoadList->trigger();
                EXPECT_EQ(f.questions.last(),
                    "Номер объекта 007 встречается в строках 2 и 4\nПульт так и задумал? Работать "
                    "по этому списку?");
                // A refused list is not kept even in part: the work has none, and the log gives
                // the reason and then the file.
                EXPECT_EQ(f.work().List(), nullptr);
                EXPECT_EQ(logLines(*f.window).mid(logLines(*f.window).size() - 2),
                    QStringList({"Список объектов не загружен: Номер объекта 007 встречается в "
                                 "строках 2 и 4",
                        "Файл: " + twice}));
                f.loadList(twice);
                // Must stop the steps on failure, as there would be no list for the next line to
                // show a number from.
                ASSERT_NE(f.work().List(), nullptr);
                EXPECT_EQ(f.newTexts()[0], "007");
            }},
        {"the unit just checked is not written again unasked",
            [](Floor &f) {
                f.writeFirstUnit();
                f.readBack();
                const int frames = f.device.framesStored();
                QTest::mouseClick(f.window->Button2, Qt::LeftButton);
                EXPECT_EQ(f.questions.last(),
                    "Прибор уже прошит как объект 007 (строка 2) и проверен. Записать в него "
                    "строку 3?");
                EXPECT_EQ(f.device.framesStored(), frames);
            }},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.what);
        Floor floor;
        route.steps(floor);
        // A fatal failure inside the steps or a helper returns from that function alone, so it is
        // looked for here; the remaining routes are then not run.
        if (::testing::Test::HasFatalFailure())
            return;
        // The numbers of both lists, 101 and 102 being those of route 3. At most one, not exactly
        // one: a route may stop before a number is written at all.
        for (const QString object : {"007", "008", "009", "101", "102"})
            EXPECT_LE(floor.unitsHolding(object), 1) << object.toStdString();
        // Routes that never turn the record on have no file to compare, and openInWindow needs a
        // list. The lists are compared in order; after the lost link, for example, both must hold
        // just 007.
        if (QFile::exists(floor.record) && floor.window->bench().work().List()) {
            EXPECT_EQ(floor.openInRecord(), floor.openInWindow());
        }
    }
}
