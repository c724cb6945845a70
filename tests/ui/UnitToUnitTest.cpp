// From unit to unit through the window and the virtual device: settings carried over, saved and
// loaded, the record of units written, the log saved for support, and the context menus.

#include "Station.h"
#include "UiTestSupport.h"
#include "provision/Messages.h"
#include "provision/RecordChain.h"
#include "provision/WhoWorks.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/LogTexts.h"
#include "tests/support/PrintText.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sys/resource.h>

using testsupport::kReadBackEqual;
using testsupport::kReceived;
using uitest::logLines;
using uitest::Station;
using uitest::waitUntil;

namespace {

using testsupport::storedBytes;

// A file that cannot be opened reads as empty text, so it shows up as a failed comparison. Line
// ends are kept as they are in the file, which matters for the record's \r\n.
QString text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The open context menu's items, without separators.
QStringList menuItems(QMenu *menu)
{
    // Hidden actions are left out, since the operator does not see them. An action's text may
    // carry its shortcut behind a tab; the part before the tab is kept, so the lists compared hold
    // the wording alone.
    QStringList items;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->isVisible())
            items << action->text().section(u'\t', 0, 0);
    }
    return items;
}

} // namespace

// The transfer is off until the window has a report, and then fills the five new fields from it.
// Each number takes 12 bytes, filled up with zeros: "89993333333" needs one, "+7 444" needs six.
// The object number takes the last 3 bytes, which makes 51.
TEST(UnitToUnit, CurrentSettingsCarryOverToTheNewOnesOnceAUnitReported)
{
    Station station;
    TForm1 &w = *station.window;
    EXPECT_FALSE(w.actTransfer->isEnabled());
    // Numbers 1..4, then the object number; number 4 holds a blank, which the new field's filter
    // drops as it drops a pasted one.
    station.device.setStored(storedBytes("+71111111111"
                                         "+72222222222"
                                         "89993333333\0"
                                         "+7 444\0\0\0\0\0\0"
                                         "042"));
    station.readBack();
    ASSERT_TRUE(w.actTransfer->isEnabled());
    w.actTransfer->trigger();
    // The object number comes first because newTexts starts with Edit9, though the unit stores it
    // last. "+7 444" arrives as "+7444", without its blank and its zeros.
    EXPECT_EQ(station.newTexts().join('|').toStdString(),
        "042|+71111111111|+72222222222|89993333333|+7444");
}

// A round trip through one file, then two ways of loading nothing: a file with a value missing and
// a cancelled dialog.
TEST(UnitToUnit, SettingsSavedAndLoadedThroughTheMenusLogTheirFile)
{
    Station station;
    TForm1 &w = *station.window;
    const QString path = station.files.filePath("batch.ini");
    station.answers[ui::FileChoice::SaveSettings] = path;
    station.answers[ui::FileChoice::LoadSettings] = path;
    uitest::typeInto(w.Edit9, "777");
    uitest::typeInto(w.Edit6, "+70000000002");
    w.actSaveSettings->trigger();
    // Both fields are changed after saving, so the values expected below can have come only from
    // the file.
    uitest::typeInto(w.Edit9, "1");
    uitest::typeInto(w.Edit6, "2");
    w.actLoadSettings->trigger();
    EXPECT_EQ(station.newTexts(),
        QStringList({"777", "+79990000000", "+70000000002", "+79990000000", "+79990000000"}));
    // The first line is skipped: it is the opening of the port, logged while the station was set
    // up.
    EXPECT_EQ(logLines(w).mid(1),
        QStringList({"Новые настройки сохранены в файл " + path,
            "Новые настройки загружены из файла " + path}));

    // A bad file changes nothing and says why in the error box.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The section and the object number are good and Number1 is missing. If the fields were filled
    // while reading, Edit9 would already hold 1 when the error is found; it must still hold 777.
    file.write("[Velris-M]\nObjectNumber=1\n");
    file.close();
    w.actLoadSettings->trigger();
    EXPECT_EQ(station.newTexts()[0], "777");
    ASSERT_EQ(station.errors.boxes.size(), 1u);
    EXPECT_EQ(station.errors.boxes[0].text, "Файл настроек не загружен: нет значения «Number1».");

    // Cancelled dialogs do nothing.
    station.answers.clear();
    // With no answers set, the station's dialog callback returns an empty path, which stands for a
    // cancelled dialog.
    w.actSaveSettings->trigger();
    w.actLoadSettings->trigger();
    // Port opened, saved, loaded: neither the failed load nor the cancelled dialogs added a line.
    EXPECT_EQ(logLines(w).size(), 3);
}

// Two rounds of write and read-back with the record on, one matching and one not, give four rows.
// A fifth action, a write after the record is stopped, must leave none.
TEST(UnitToUnit, TheRecordHasARowForEachWriteAndEachCompare)
{
    Station station;
    TForm1 &w = *station.window;
    const QString path = station.files.filePath("record.csv");
    station.answers[ui::FileChoice::Record] = path;
    w.actRecord->trigger();
    ASSERT_TRUE(w.actRecord->isChecked());

    // Written before anything was read, so the columns for the earlier values have nothing to show
    // in the rows of this round.
    station.write();
    station.readBack();
    ASSERT_TRUE(logLines(w).contains(kReadBackEqual));
    // A unit that keeps something else in numbers 2 and 4.
    vdev::Behaviour faulty;
    // The device keeps these bytes in place of the ones sent. They differ from the window's values
    // in numbers 2 and 4 only, so exactly those two must be named in the result.
    faulty.storesInstead = storedBytes("+79990000000"
                                       "+70000000002"
                                       "+79990000000"
                                       "+70000000004"
                                       "123");
    station.device.setBehaviour(faulty);
    station.write();
    station.readBack();

    w.actRecord->trigger();
    EXPECT_FALSE(w.actRecord->isChecked());
    // The record is off by now; a row for this write would raise the count of parts below from 6
    // to 7.
    station.write();

    const QString port = "\"COM1 (" + QString::fromStdString(station.dir.path()) + "/ttyS0)\"";
    // Numbers are written as formulas that yield text, so that a spreadsheet keeps the leading
    // plus and zeros.
    const QString defaults = "=\"123\";=\"+79990000000\";=\"+79990000000\";=\"+79990000000\";="
                             "\"+79990000000\"";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The byte order mark is looked for in the raw bytes, because decoding drops it: the first row
    // below starts with its quote.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(bytes).split("\r\n");
    // The header, four rows, and the empty piece behind the last \r\n.
    ASSERT_EQ(rows.size(), 6) << text(path).toStdString();
    EXPECT_EQ(rows[0],
        QStringLiteral("\"Дата\";\"Время\";\"Порт\";\"Номер объекта\";\"НОМЕР 1\";\"НОМЕР 2\";"
                       "\"НОМЕР 3\";\"НОМЕР 4\";\"Результат\";\"Оператор\";\"Компьютер\";"
                       "\"Версия\";\"Было: номер объекта\";\"Было: НОМЕР 1\";\"Было: НОМЕР 2\";"
                       "\"Было: НОМЕР 3\";\"Было: НОМЕР 4\";\"Хеш\""));
    const QString stamp = QStringLiteral("\"\\d{4}-\\d\\d-\\d\\d\";\"\\d\\d:\\d\\d:\\d\\d\";");
    // Who on which PC; nothing read before the first write, the first unit's read-back before the
    // second; a mismatch keeping the values written and saying what came back.
    const QString who = "\"" + provision::SystemUserName() + "\";\"" + provision::ComputerName()
        + "\";\"" VELRIS_TEST_VERSION "\";";
    // The first of the five cells says that nothing was read; the other four are formulas with
    // empty text.
    const QString notRead = "\"не прочитано\";=\"\";=\"\";=\"\";=\"\"";
    // A compare row repeats the earlier values of its write and does not take those it has just
    // read. That is why the second row still says nothing was read, while the third has the values
    // from the first round's read-back.
    const QString expected[] = {
        port + ';' + defaults + ";\"записано\";" + who + notRead,
        port + ';' + defaults + ";\"совпадают\";" + who + notRead,
        port + ';' + defaults + ";\"записано\";" + who + defaults,
        port + ';' + defaults + ";\"не совпадают: НОМЕР 2 +70000000002, НОМЕР 4 +70000000004\";"
            + who + defaults,
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Only the time stamp and the 64 hex digits are left open. The rest is escaped, since the
        // port's parentheses and the plus signs would otherwise act as pattern characters. The
        // last cell starts with the row's number, counted from 1 without the header: "1:" for the
        // first row.
        const QRegularExpression row(
            QRegularExpression::anchoredPattern(stamp + QRegularExpression::escape(expected[i])
                + ";\"" + QString::number(i + 1) + ":[0-9a-f]{64}\""));
        EXPECT_TRUE(row.match(rows[i + 1]).hasMatch()) << rows[i + 1].toStdString();
    }
    EXPECT_EQ(rows[5], "");
    EXPECT_TRUE(logLines(w).contains("Протокол записи ведётся в файл " + path));
    // The record closed: its tip, then that it stopped.
    const QStringList log = logLines(w);
    // Looked up by its text and not taken as the last line, because the write made after the stop
    // has logged more behind it.
    const qsizetype stopped = log.indexOf("Протокол записи остановлен");
    ASSERT_GT(stopped, 0);
    // Cut at the quotes, a row ends in an empty piece, so the last but one is the content of the
    // hash cell.
    EXPECT_EQ(log[stopped - 1], provision::RecordTipLine(path, rows[4].section(u'"', -2, -2)));
}

// Two kinds of failure. A bad target is refused at the start and leaves the record off; a file
// that stops growing later leaves it on, with the missed rows kept for the next write that
// succeeds.
TEST(UnitToUnit, ARecordThatCannotGrowSaysSoOnceAndStaysOnAndADeviceIsNoRecord)
{
    Station station;
    TForm1 &w = *station.window;
    // A device where the record would go is refused at once, and the record stays off.
    station.answers[ui::FileChoice::Record] = "/dev/full";
    // The path is a device that exists and can be opened, so the refusal has to come from looking
    // at what kind of file it is.
    w.actRecord->trigger();
    EXPECT_FALSE(w.actRecord->isChecked());
    ASSERT_EQ(station.errors.boxes.size(), 1u);
    EXPECT_EQ(station.errors.boxes[0].text, "Протокол записи не начат: это устройство, а не файл.");

    const QString path = station.files.filePath("record.csv");
    station.answers[ui::FileChoice::Record] = path;
    w.actRecord->trigger();
    ASSERT_TRUE(w.actRecord->isChecked());
    // The file may not grow: a limit on the size of files, as a full disk would refuse it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    // The limit is the file's present size, so not one more byte fits. With SIGXFSZ ignored, a
    // write beyond it fails with an error instead of ending the process. The hard limit is
    // untouched, which lets the soft one be raised again.
    tight.rlim_cur = rlim_t(QFileInfo(path).size());
    ::setrlimit(RLIMIT_FSIZE, &tight);
    // The limit holds for the whole process, so just these two writes are made under it and the
    // checks wait until it is lifted.
    station.write();
    station.write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back after the limit is lifted: by default this signal ends the process, so the two must
    // not overlap.
    std::signal(SIGXFSZ, previous);

    const QString failed
        = QStringLiteral("Протокол записи не дополнен: файл больше, чем разрешает система");
    // Each failed write is logged, but only the first shows a box. The second box counted here is
    // that one; the first was the refused device.
    EXPECT_EQ(logLines(w).filter(failed).size(), 2);
    ASSERT_EQ(station.errors.boxes.size(), 2u);
    EXPECT_EQ(station.errors.boxes[1].text, failed + '.');
    EXPECT_TRUE(w.actRecord->isChecked());
    // Both units were written although their rows could not be: a failing record does not stop the
    // work.
    EXPECT_EQ(station.device.framesStored(), 2);
    // Room again: both rows come with the next one.
    station.write();
    // The two rows that were held back and the new one. The header does not contain this word, so
    // the count is of rows alone.
    EXPECT_EQ(text(path).count(QStringLiteral("записано")), 3);
}

// The step comes after a read-back that equals what was written, and three cases bound it: an
// ordinary number, the largest one, and the option switched off.
TEST(UnitToUnit, TheObjectNumberStepsOnAfterAMatchingReadBack)
{
    Station station;
    TForm1 &w = *station.window;
    w.actStepObjectNumber->setChecked(true);
    uitest::typeInto(w.Edit9, "007");
    station.write();
    station.readBack();
    // The leading zeros survive the step: 007 becomes 008 and not 8.
    EXPECT_EQ(w.Edit9->text(), "008");

    // The next number, 1000, would need four characters where the object number has three. The
    // field is left alone and the log says why.
    uitest::typeInto(w.Edit9, "999");
    station.write();
    station.readBack();
    EXPECT_EQ(w.Edit9->text(), "999");
    EXPECT_EQ(logLines(w).last(),
        "Номер объекта не увеличен: «999» — наибольший номер, который вмещает поле");

    // Off, it stays.
    w.actStepObjectNumber->setChecked(false);
    // Chosen so that a step would show: the round matches just as before, and 010 would turn into
    // 011.
    uitest::typeInto(w.Edit9, "010");
    station.write();
    station.readBack();
    EXPECT_EQ(w.Edit9->text(), "010");
}

// One read-back gives a log with everything of interest: plain lines, the bytes sent and the bytes
// received. The saved file adds a header and times that the log on screen does not have.
TEST(UnitToUnit, TheSavedLogHasTheLinesWithTimesAndTheBytesOnTheLine)
{
    Station station;
    TForm1 &w = *station.window;
    station.readBack();
    const QString path = station.files.filePath("support.txt");
    station.answers[ui::FileChoice::SaveLog] = path;
    w.actSaveLog->trigger();

    const QStringList lines = text(path).split('\n');
    // Three header lines and the five or more that are checked further down; fewer would make the
    // indexes below run out of range.
    ASSERT_GE(lines.size(), 8);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Конфигуратор ЛОРК \"Велрис-М\" ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Система: ")));
    // Every line after the header has its time; the line splits the bytes it received as it
    // likes, so they are taken together.
    const QRegularExpression stamped(
        QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  (.*)\\z"));
    QStringList body;
    QString received;
    int firstReceived = -1;
    // The header is skipped: the program's name, the system and an empty line.
    for (const QString &line : lines.mid(3)) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = stamped.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        body << match.captured(1);
        if (body.last().startsWith(QStringLiteral("← "))) {
            // The arrow and its blank are dropped, and a blank is put behind each piece, so that
            // the last byte of one line and the first of the next do not run together.
            received += body.last().mid(2) + ' ';
            // Just the first received line has its place noted; how many follow depends on how the
            // bytes arrived.
            if (firstReceived < 0)
                firstReceived = int(body.size()) - 1;
        }
    }
    ASSERT_GE(body.size(), 5);
    EXPECT_EQ(body.mid(0, 3),
        QStringList({"Открыт порт COM1", "Выполняется поиск устройства", "→ 55 AA 55 AA 55 AA"}));
    EXPECT_EQ(firstReceived, 3);
    EXPECT_TRUE(received.startsWith(QStringLiteral("11 22 33 44 "))) << received.toStdString();
    // Four bytes of signature and 52 of the report.
    EXPECT_EQ(received.split(' ', Qt::SkipEmptyParts).size(), 4 + 52);
    // Compared with the first piece received alone: where later pieces fall among the lines is not
    // fixed.
    EXPECT_GT(body.indexOf(QStringLiteral("Обнаружен прибор \"Велрис-М\"")), firstReceived);
    EXPECT_GT(body.indexOf(kReceived), firstReceived);
    // The log on screen has no times, and tells where the log went.
    EXPECT_EQ(logLines(w).last(), "Журнал сохранён в файл " + path);
    EXPECT_EQ(logLines(w).first(), "Открыт порт COM1");
}

// Opens each menu the ways an operator can: by the two keys on the fields and the log, and by the
// mouse on the group boxes. Then it chooses an item by keyboard alone.
TEST(UnitToUnit, TheContextMenusHaveTheirItemsAndOpenFromTheKeyboard)
{
    Station station;
    TForm1 &w = *station.window;
    struct Row
    {
        QWidget *widget;
        QStringList ours;
    };
    QStringList newItems {"Сохранить новые настройки в файл…",
        "Загрузить новые настройки из файла…", "Следующий номер объекта после проверки",
        "Загрузить список объектов…"};
#ifdef VELRIS_SHARED_STORE
    newItems << "Общая база списков…";
#endif
    const Row rows[] = {
        {w.Edit1, {"Перенести в новые настройки"}},
        {w.Edit10, {"Перенести в новые настройки"}},
        {w.Edit5, newItems},
        {w.Edit9, newItems},
        {w.memoLog,
            {"Вести протокол записи…", "Отчёт для пульта…", "Листы объектов…",
                "Сохранить журнал…"}},
    };
    for (const Row &row : rows) {
        for (const auto &[key, modifiers] : {std::pair {Qt::Key_Menu, Qt::NoModifier},
                 std::pair {Qt::Key_F10, Qt::ShiftModifier}}) {
            SCOPED_TRACE(row.widget->objectName().toStdString()
                + (key == Qt::Key_Menu ? " menu key" : " Shift+F10"));
            // The key goes to the widget that has the focus when a person presses it, so the focus
            // is moved first.
            row.widget->setFocus();
            QTest::keyClick(row.widget, key, modifiers);
            QMenu *menu = uitest::openMenu();
            ASSERT_NE(menu, nullptr);
            const QStringList items = menuItems(menu);
            // The usual editing items come first.
            EXPECT_GT(items.size(), row.ours.size());
            // Counted from the end, since how many editing items stand in front depends on the
            // widget and on Qt.
            EXPECT_EQ(items.mid(items.size() - row.ours.size()), row.ours);
            uitest::closeMenu(menu);
        }
    }

    // The groups have the items alone, by the mouse.
    for (QWidget *group :
        {static_cast<QWidget *>(w.GroupBox1), static_cast<QWidget *>(w.GroupBox2)}) {
        // The event is built by hand with both the local and the global position, and sendEvent
        // delivers it at once, so the menu can be looked for straight after.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(5, 5), group->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(group, &event);
        QMenu *menu = uitest::openMenu();
        ASSERT_NE(menu, nullptr);
        // The whole list is compared here, not its tail: a group box has no editing items to put
        // in front.
        EXPECT_EQ(menuItems(menu),
            group == w.GroupBox1 ? QStringList {"Перенести в новые настройки"} : newItems);
        uitest::closeMenu(menu);
    }

    // Down and Enter choose an item: the log's first own item asks for the record's file.
    w.memoLog->setFocus();
    QTest::keyClick(w.memoLog, Qt::Key_Menu);
    QMenu *menu = uitest::openMenu();
    ASSERT_NE(menu, nullptr);
    // The index counts separators and items that are off as well, so it is not certain to equal
    // the number of key presses needed.
    const int ours = int(menu->actions().indexOf(w.actRecord));
    for (int i = 0; i <= ours; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    // Makes up for presses that fell short, as long as the selection is still in front of the
    // item. It ends when nothing is selected or the item is passed, and the assertion then tells.
    while (menu->activeAction() != w.actRecord && menu->activeAction() != nullptr
        && menu->actions().indexOf(menu->activeAction()) < ours)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), w.actRecord);
    QTest::keyClick(menu, Qt::Key_Return);
    // The station notes each choice asked for before it looks up the answer, so this sees the
    // request although no path is set.
    EXPECT_TRUE(waitUntil([&] { return !station.asked.empty(); }));
    EXPECT_EQ(station.asked, std::vector<ui::FileChoice> {ui::FileChoice::Record});
    // With no answer set the dialog counts as cancelled, and the action must not stay ticked.
    EXPECT_FALSE(w.actRecord->isChecked());
}

namespace {

// The saved log as it reads whatever the clock and the line did: every stamp is "T", the system
// line is its prefix, and what arrived is taken out and returned in received, since the line
// splits it as it likes.
QStringList steadyLog(const QString &saved, QByteArray *received)
{
    const QRegularExpression stamp(
        QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  "));
    QStringList lines;
    for (QString line : saved.split('\n')) {
        line.replace(stamp, QStringLiteral("T  "));
        // The stamp has already become "T" and two blanks, so the prefix with arrow and blank is
        // five characters long. What follows is hex, and fromHex passes over the blanks between
        // the bytes.
        if (line.startsWith(QStringLiteral("T  ← "))) {
            *received += QByteArray::fromHex(line.mid(5).toLatin1());
            continue;
        }
        // The rest of this line depends on the machine the test runs on.
        if (line.startsWith(QStringLiteral("Система: ")))
            line = QStringLiteral("Система: …");
        lines << line;
    }
    return lines;
}

// The record with its dates and times as "D" and "T".
QString steadyRecord(const QString &path)
{
    QString record = text(path);
    // Both cells go with their quotes and separators, so an expected row starts with a bare D;T;
    // and then the port.
    record.replace(
        QRegularExpression(QStringLiteral("\"\\d{4}-\\d\\d-\\d\\d\";\"\\d\\d:\\d\\d:\\d\\d\";")),
        QStringLiteral("D;T;"));
    // The row number and the hash together become one word, quotes included. The hash itself is
    // checked through the tip line in the log.
    record.replace(QRegularExpression(QStringLiteral("\"\\d+:[0-9a-f]{64}\"")), "LINK");
    return record;
}

// The link of the record's last row: its tip.
QString tipOf(const QString &path)
{
    // Behind the last quote there is just the line end, so the last but one piece is the link.
    return text(path).section(u'"', -2, -2);
}

} // namespace

// One unit from start to end, through every file the operator can ask for: each text and byte the
// operator and support get to see, typed out.
TEST(UnitToUnit, AWholeUnitGivesExactlyTheseTextsAndBytes)
{
    // The steps below fix the order of everything expected after them: a good unit, a refused
    // file, refused settings, a unit that keeps something else, a silent one, a port that does not
    // exist. Moving a step means moving its lines in the log, the boxes and the record.
    Station station;
    TForm1 &w = *station.window;
    const QString record = station.files.filePath("record.csv");
    const QString settings = station.files.filePath("unit.ini");
    const QString broken = station.files.filePath("broken.ini");
    const QString saved = station.files.filePath("support.txt");
    station.answers[ui::FileChoice::Record] = record;
    station.answers[ui::FileChoice::SaveSettings] = settings;
    station.answers[ui::FileChoice::SaveLog] = saved;
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Velris-M]\nObjectNumber=5\n");
    }

    w.actRecord->trigger();
    // Read before the first write, so the record's first row can say what the unit held as it
    // came.
    station.readBack();
    w.actTransfer->trigger();
    uitest::typeInto(w.Edit9, "007");
    uitest::typeInto(w.Edit6, "+70000000002");
    w.actSaveSettings->trigger();
    // Set before the first round, so the matching read-back turns 007 into 008, and the second
    // write goes out with the new number.
    w.actStepObjectNumber->setChecked(true);
    station.write();
    station.readBack();
    station.answers[ui::FileChoice::LoadSettings] = broken;
    w.actLoadSettings->trigger();
    // setText goes past the filter that drops blanks on typing and pasting, so the write itself
    // has to refuse the value.
    w.Edit7->setText(QStringLiteral("+7 999"));
    // A plain click and not station.write(), which would wait for a frame that never comes.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    w.Edit7->setText(QStringLiteral("+79161234569"));
    vdev::Behaviour faulty;
    // Numbers 1 to 3 and 008 are what the window sends; only number 4 differs, so it alone must be
    // named.
    faulty.storesInstead = storedBytes("+79161234567"
                                       "+70000000002"
                                       "+79161234569"
                                       "+70000000004"
                                       "008");
    station.device.setBehaviour(faulty);
    station.write();
    station.readBack();
    vdev::Behaviour silent;
    silent.silent = true;
    station.device.setBehaviour(silent);
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    // The search gets no answer, and its timer is fired by hand instead of waiting for it to run
    // out.
    uitest::fire(w.tmrDetectDevice);
    // The port is open, so this click closes it; the next one, with 5 chosen, tries to open a port
    // that has no link in the device folder.
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    w.cspePortNum->SetValue(5);
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    // Stopped before the log is saved, so that the saved file contains the record's tip.
    w.actRecord->trigger();
    w.actSaveLog->trigger();

    const QString com1 = "COM1 (" + QString::fromStdString(station.dir.path()) + "/ttyS0)";
    const QString written = QStringLiteral(
        "Передача настроек устройству завершена. Для проверки прошитых номеров используйте "
        "кнопку \"Перевод прибора в режим настройки\", после чего перезапустите прибор");
    // The refused settings file and the refused write have no line here: they are told in boxes
    // alone. The port that could not be opened is told in both.
    const QStringList log {
        "Открыт порт COM1",
        "Протокол записи ведётся в файл " + record,
        "Выполняется поиск устройства",
        "Обнаружен прибор \"Велрис-М\"",
        "Настройки прибора получены",
        "Новые настройки сохранены в файл " + settings,
        written,
        "",
        "Выполняется поиск устройства",
        "Обнаружен прибор \"Велрис-М\"",
        "Настройки прибора получены",
        "Прошитые настройки совпадают с записанными",
        // The same unit written again with the next number: it was 007 a moment ago.
        "Прибор был объектом 007; записывается 008",
        written,
        "",
        "Выполняется поиск устройства",
        "Обнаружен прибор \"Велрис-М\"",
        "Настройки прибора получены",
        "Прошитые настройки не совпадают с записанными: НОМЕР 4",
        "Выполняется поиск устройства",
        "",
        "Таймаут ожидания устройства. Попробуйте повторить попытку или перезапустите прибор.",
        "Закрыт порт COM1",
        "Ошибка открытия COM-порта: Invalid port number (COM5)",
        provision::RecordTipLine(record, tipOf(record)),
        "Протокол записи остановлен",
        "Журнал сохранён в файл " + saved,
    };
    EXPECT_EQ(logLines(w), log) << logLines(w).join('\n').toStdString();
    // Still 008: the last read-back did not match, and such a unit must not use up its number.
    EXPECT_EQ(w.Edit9->text(), "008");

    const QString title
        = QStringLiteral("Конфигуратор ЛОРК \"Велрис-М\" (разработчик конфигуратора)");
    const std::vector<std::tuple<QString, QString, ui::MessageIcon>> errorBoxes {
        {"Файл настроек не загружен: нет значения «Number1».", title, ui::MessageIcon::Stop},
        {"Настройки не записаны: в поле «Новый НОМЕР 3» есть символы, которые прибор не "
         "сохранит. Допустимы только цифры и знак +",
            title, ui::MessageIcon::Stop},
        {"Invalid port number (COM5)", title, ui::MessageIcon::Stop},
    };
    // In the order of the steps: the settings file, the refused write, the port.
    ASSERT_EQ(station.errors.boxes.size(), errorBoxes.size());
    for (std::size_t i = 0; i < errorBoxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(station.errors.boxes[i].text, std::get<0>(errorBoxes[i]));
        EXPECT_EQ(station.errors.boxes[i].caption, std::get<1>(errorBoxes[i]));
        EXPECT_EQ(station.errors.boxes[i].icon, std::get<2>(errorBoxes[i]));
    }
    // The timeout goes through the window's message box and not the error reporter, so it lands in
    // the other recorder, as a warning.
    ASSERT_EQ(station.boxes.boxes.size(), 1u);
    EXPECT_EQ(station.boxes.boxes[0].text,
        "Не удалось перевести прибор в режим программирования.\r\n"
        "Попробуйте повторить попытку или перезапустите прибор.");
    EXPECT_EQ(station.boxes.boxes[0].caption, "Таймаут ожидания устройства");
    EXPECT_EQ(station.boxes.boxes[0].icon, ui::MessageIcon::Warning);

    // The state when it was saved: numbers 1, 3 and 4 as transferred from the unit, with the
    // object number and number 2 typed over.
    EXPECT_EQ(text(settings),
        "[Velris-M]\nObjectNumber=007\nNumber1=+79161234567\nNumber2=+70000000002\n"
        "Number3=+79161234569\nNumber4=+79161234570\n");

    // Every cell in its safe form: numbers as formulas of their text, the rest quoted.
    const QString port = "\"" + com1 + "\"";
    const QString written007 = "=\"007\";=\"+79161234567\";=\"+70000000002\";=\"+79161234569\";"
                               "=\"+79161234570\"";
    // The second write differs in its object number alone, as no other field ended up changed in
    // between.
    const QString written008 = QString(written007).replace("007", "008");
    const QString who = "\"" + provision::SystemUserName() + "\";\"" + provision::ComputerName()
        + "\";\"" VELRIS_TEST_VERSION "\"";
    const QString factory = "=\"042\";=\"+79161234567\";=\"+79161234568\";=\"+79161234569\";"
                            "=\"+79161234570\"";
    // The first two rows have the factory values as the earlier ones, the last two the values of
    // 007, which the first read-back found in the unit.
    EXPECT_EQ(steadyRecord(record),
        "\uFEFF\"Дата\";\"Время\";\"Порт\";\"Номер объекта\";\"НОМЕР 1\";\"НОМЕР 2\";"
        "\"НОМЕР 3\";\"НОМЕР 4\";\"Результат\";\"Оператор\";\"Компьютер\";\"Версия\";"
        "\"Было: номер объекта\";\"Было: НОМЕР 1\";\"Было: НОМЕР 2\";\"Было: НОМЕР 3\";"
        "\"Было: НОМЕР 4\";\"Хеш\"\r\n"
            + QStringList(
                {"D;T;" + port + ';' + written007 + ";\"записано\";" + who + ';' + factory
                        + ";LINK",
                    "D;T;" + port + ';' + written007 + ";\"совпадают\";" + who + ';' + factory
                        + ";LINK",
                    "D;T;" + port + ';' + written008 + ";\"записано\";" + who + ';' + written007
                        + ";LINK",
                    "D;T;" + port + ';' + written008 + ";\"не совпадают: НОМЕР 4 +70000000004\";"
                        + who + ';' + written007 + ";LINK",
                    ""})
                  .join("\r\n"));

    const QString request = QStringLiteral("→ 55 AA 55 AA 55 AA");
    // Four numbers of 12 bytes and the 3 digits of the object number make 51 bytes; 29 zeros fill
    // the frame up to 80.
    const QString frame007 = "→ 2B 37 39 31 36 31 32 33 34 35 36 37 2B 37 30 30 30 30 30 30 30 "
                             "30 30 32 2B 37 39 31 36 31 32 33 34 35 36 39 2B 37 39 31 36 31 32 "
                             "33 34 35 37 30 30 30 37"
        + QStringLiteral(" 00").repeated(29);
    // The 00 at the end ties the match to the last digit before the zeros, so nothing inside the
    // four numbers can be replaced. No other byte differs between the two frames.
    const QString frame008
        = QString(frame007).replace(QStringLiteral("30 30 37 00"), QStringLiteral("30 30 38 00"));
    QStringList expectedSaved {
        "Конфигуратор ЛОРК \"Велрис-М\" " VELRIS_TEST_VERSION, "Система: …", ""};
    // The bytes sent stand behind the line of the step that sent them; a frame, before the line
    // that says it left.
    bool frameSaid = false;
    // The last line, which says where the log was saved, is on screen but not in the file it
    // speaks of.
    for (const QString &line : log.mid(0, log.size() - 1)) {
        // The first write has no line about the unit's earlier number, so its frame goes before
        // the closing text. The second has one, and the frame goes before that line. The first
        // frame is 007's; once it is in the list, the next is 008's.
        if ((line == written || line.startsWith("Прибор был объектом")) && !frameSaid)
            expectedSaved << "T  "
                    + (expectedSaved.filter(frame007).isEmpty() ? frame007 : frame008);
        // Remembered for one line: after the line about the earlier number comes the closing text
        // of the same write, which must not bring the frame in a second time.
        frameSaid = line.startsWith("Прибор был объектом");
        expectedSaved << "T  " + line;
        if (line == QStringLiteral("Выполняется поиск устройства"))
            expectedSaved << "T  " + request;
    }
    // The file ends with a line end, which leaves an empty piece after splitting.
    expectedSaved << "";
    QByteArray received;
    // This call also fills received, so the checks on the bytes must come after it.
    EXPECT_EQ(steadyLog(text(saved), &received), expectedSaved);
    // Three reports of the unit, each behind its signature.
    const QByteArray signature = QByteArray::fromHex("11223344");
    // The search of the silent device added nothing: three reports of 56 bytes are 168.
    ASSERT_EQ(received.size(), 3 * (4 + 52));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(received.mid(i * 56, 4), signature) << i;
    // The second report, read after the first write: it starts at 56, and 4 bytes of signature are
    // passed over. The 51 bytes of settings are compared; the report's last byte is not.
    EXPECT_EQ(received.mid(56 + 4, 51),
        QByteArray("+79161234567+70000000002+79161234569+79161234570007"));
}

// A morning of ten units from a list in the window: each unit read, written and read back. The
// record names who wrote each row on which PC and version and what the unit held before; closing
// the window ends the record with its tip in the log, and the chain holds up to that tip.
TEST(UnitToUnit, AMorningOfTenUnitsIsRecordedWithItsChainAndTheTipAtTheClose)
{
    Station station;
    TForm1 &w = *station.window;
    QByteArray list = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    for (int i = 1; i <= 10; ++i) {
        // Filled up with zeros to three digits, since it serves both as the object number and as
        // the middle of the phone numbers.
        const QByteArray n = QByteArray::number(i).rightJustified(3, '0');
        // For unit 7 the row is 007, +79990000071, +79990000072, an empty third number and
        // +79990000074, so every unit has values of its own.
        list += n + ";+7999000" + n + "1;+7999000" + n + "2;;+7999000" + n + "4\n";
    }
    QFile listFile(station.files.filePath("list.csv"));
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write(list);
    // Closed before the window loads it, so that the whole list is in the file and not partly in a
    // buffer.
    listFile.close();
    const QString record = station.files.filePath("record.csv");
    station.answers[ui::FileChoice::Record] = record;
    station.answers[ui::FileChoice::LoadList] = listFile.fileName();
    w.actRecord->trigger();
    w.actLoadList->trigger();
    const vdev::VirtualDevice::Data factory = station.device.stored();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // The next unit, as it came from the factory, read first.
        station.device.setStored(factory);
        // No field is typed into during the loop: the window itself has to go on to the next row
        // of the list once a unit has been checked.
        station.readBack();
        station.write();
        station.readBack();
    }
    // All ten rows count as done, which takes a matching read-back for each.
    EXPECT_EQ(w.bench().work().List()->DoneCount(), 10);
    // The window object lives on after closing, so its log can still be read below.
    w.close();

    const std::vector<provision::RecordRow> rows = provision::ReadRecordRows(record);
    // A written and a compared row for each of ten units; the reading before each write adds none.
    ASSERT_EQ(rows.size(), 20u);
    for (const provision::RecordRow &row : rows) {
        EXPECT_EQ(row.operatorName, provision::SystemUserName());
        EXPECT_EQ(row.pc, provision::ComputerName());
        EXPECT_EQ(row.version, VELRIS_TEST_VERSION);
        // Asserted before the values are looked at, since the earlier values are optional. The
        // unit was put back to 042 and read before each write, so the compare rows name 042 too.
        ASSERT_TRUE(row.before.has_value());
        EXPECT_EQ(row.before->objectNumber, u"042");
    }
    // The last row is the tenth unit's comparison, with the last number of the list.
    EXPECT_EQ(rows[19].values.objectNumber, u"010");
    EXPECT_EQ(rows[19].result, provision::RecordResult::Verified);
    const QStringList log = logLines(w);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.last(), "Протокол записи остановлен");
    // The tip stands just before the line that the record stopped, and must be the link of the
    // last row in the file.
    EXPECT_EQ(log[log.size() - 2], provision::RecordTipLine(record, rows[19].link));
    provision::RecordReader reader(record);
    // The chain is followed through the file and held against the tip, which was just shown to be
    // the one in the log. Twenty rows counted means the check went to the end and did not stop
    // early.
    const provision::ChainCheck check
        = provision::CheckRecordChain(reader, provision::ChainLink::Parse(rows[19].link));
    EXPECT_FALSE(check.broken.has_value());
    EXPECT_EQ(check.rows, 20);
}
