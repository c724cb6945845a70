// The list of objects in the window: loaded from the new settings' menu, worked through with the
// real window against the virtual device, its dialog used by keyboard alone.

#include "Station.h"
#include "UiTestSupport.h"
#include "tests/support/Files.h"
#include "ui/Application.h"
#include "ui/ObjectListDialog.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    w.actStepObjectNumber->setChecked(true);
    EXPECT_FALSE(w.actShowList->isVisible());
    station.loadList(list);
    EXPECT_TRUE(w.actShowList->isVisible());
    EXPECT_TRUE(w.actCloseList->isVisible());
    // The list gives the object numbers: no step meanwhile.
    EXPECT_FALSE(w.actStepObjectNumber->isChecked());
    EXPECT_FALSE(w.actStepObjectNumber->isEnabled());
    EXPECT_EQ(station.newTexts(),
        QStringList({"010", "+79990000101", "+79990000102", "+79990000103", "+79990000104"}));
    const int mark = logLines(w).size();

    station.readBack();
    station.write();
    station.readBack();
    EXPECT_EQ(station.newTexts()[0], "011");
    // A unit that keeps something else: the row stays for it.
    vdev::Behaviour faulty;
    faulty.storesInstead
        = unitHolding({"011", "+79990000111", "+79990000112", "+79990000113", "+70000000000"});
    station.device.setBehaviour(faulty);
    station.nextUnit();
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
    station.answers[ui::FileChoice::Record] = station.files.filePath("record.csv");
    w.actRecord->trigger();
    station.loadList(list);
    // 010 written and checked: the record has it.
    station.readBack();
    station.write();
    station.readBack();
    ASSERT_EQ(station.newTexts()[0], "011");
    w.actCloseList->trigger();

    // Loaded again with the record on: the day goes on at 011.
    station.loadList(list);
    EXPECT_EQ(station.newTexts()[0], "011");
    EXPECT_EQ(logLines(w).last(), "Объект 2 из 5: 011");
    // The unit on the bench is the one done as 010: said before it is written. Its check was
    // done; this report is a plain read, and the row in the fields stays.
    station.readBack();
    EXPECT_EQ(logLines(w).mid(logLines(w).size() - 2),
        QStringList({"Настройки прибора получены", "Прибор уже прошит как объект 010 (строка 2)"}));
    EXPECT_EQ(station.newTexts()[0], "011");

    // Written over only when the operator says so: Нет sends nothing and says so.
    const int frames = station.device.framesStored();
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(station.questions,
        QStringList({"Прибор уже прошит как объект 010 (строка 2) и проверен. Записать в него "
                     "строку 3?"}));
    EXPECT_EQ(
        logLines(w).last(), "Настройки не записаны: прибор уже прошит как объект 010 (строка 2)");
    // The device takes what it is sent in order: a frame sent before the request would be in.
    station.readBack();
    EXPECT_EQ(station.device.framesStored(), frames);
    // Да writes.
    station.answerYes = true;
    station.write();
    EXPECT_EQ(station.questions.size(), 2);
    EXPECT_EQ(station.device.framesStored(), frames + 1);
}

TEST(ObjectListWindow, WithoutAListNoUnitIsAskedAbout)
{
    Station station;
    TForm1 &w = *station.window;
    station.write();
    station.readBack();
    station.write();
    EXPECT_TRUE(station.questions.isEmpty());
    EXPECT_EQ(logLines(w).count(testsupport::kReadBackEqual), 1);
}

TEST(ObjectListWindow, TheDialogFindsAnObjectNumberAndPutsItsRowInByKeyboard)
{
    Station station;
    TForm1 &w = *station.window;
    station.loadList(listFile(station));
    w.actShowList->trigger();
    ui::ObjectListDialog *dialog = w.objectListDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    QTableView *table = dialog->table();
    EXPECT_EQ(table->model()->rowCount(), 5);
    EXPECT_EQ(table->model()->headerData(2, Qt::Horizontal).toString(), "Состояние");

    // Typed into the box: the rows holding 13.
    uitest::typeInto(dialog->filterBox(), "13");
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 3).data().toString(), "013");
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
    station.readBack();
    station.write();
    EXPECT_EQ(table->model()->index(1, 2).data().toString(), "записан");
    station.readBack();
    uitest::typeInto(dialog->filterBox(), "");
    EXPECT_EQ(table->model()->index(4, 2).data().toString(), "проверен");
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), "—");
}

namespace {

using ui::ObjectListModel;

// A centre's list with its own columns before and after the numbers.
const QByteArray kSiteList
    = "Объект;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Адрес\n"
      "Склад;010;+79990000101;+79990000102;+79990000103;+79990000104;ул. Лесная, 1\n"
      "Магазин \"Уют\";011;+79990000111;+79990000112;+79990000113;+79990000114;пр. Мира, 15\n"
      "Аптека;012;+79990000121;+79990000122;+79990000123;+79990000124;\"ул. Садовая; 3\"\n"
      "Гараж;013;+79990000131;+79990000132;+79990000133;+79990000134;\n"
      "Школа № 2;014;+79990000141;+79990000142;+79990000143;+79990000144;ул. Школьная, 2\n";

double luminance(const QColor &c)
{
    const auto lin
        = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The work of a morning: 010 checked, 011 on a unit that keeps another number 4, 012 picked in the
// dialog and checked, 013 written and not yet read back. The dialog is open.
struct Morning : Station
{
    Morning()
    {
        TForm1 &w = *window;
        loadList(testsupport::writeFile(files, "sites.csv", kSiteList));
        w.setQuestionBoxes([this](const QString &text, const QString &caption) {
            questions << text;
            EXPECT_EQ(caption, ui::ApplicationTitle());
            return answer;
        });
        w.actShowList->trigger();
        dialog = w.objectListDialog();
        table = dialog->table();

        readBack();
        write();
        readBack();
        vdev::Behaviour faulty;
        faulty.storesInstead
            = unitHolding({"011", "+79990000111", "+79990000112", "+79990000113", "+70000000000"});
        device.setBehaviour(faulty);
        nextUnit();
        write();
        readBack();
        device.setBehaviour(vdev::Behaviour());
        table->setFocus();
        table->selectRow(2);
        QTest::keyClick(table, Qt::Key_Return);
        nextUnit();
        write();
        readBack();
        nextUnit();
        write();
    }

    QString cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return table->model()->index(row, column).data(role).toString();
    }

    ui::ObjectListDialog *dialog = nullptr;
    QTableView *table = nullptr;
    QStringList questions;
    bool answer = false;
};

} // namespace

TEST(ObjectListDialog, ShowsTheCentresColumnsTheStatesInColourAndTheCount)
{
    Morning m;
    ASSERT_EQ(m.newTexts()[0], "013");
    QAbstractItemModel &model = *m.table->model();
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers << model.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers,
        QStringList({"", "Строка", "Состояние", "Номер объекта", "НОМЕР 1", "НОМЕР 2", "НОМЕР 3",
            "НОМЕР 4", "Объект", "Адрес"}));
    struct Row
    {
        const char *next, *line, *object, *state, *site, *address;
    };
    const Row rows[] = {
        {"", "2", "010", "проверен", "Склад", "ул. Лесная, 1"},
        {"", "3", "011", "не совпадают", "Магазин \"Уют\"", "пр. Мира, 15"},
        {"", "4", "012", "проверен", "Аптека", "ул. Садовая; 3"},
        {"▶", "5", "013", "записан", "Гараж", ""},
        {"", "6", "014", "—", "Школа № 2", "ул. Школьная, 2"},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const Row &r = rows[row];
        EXPECT_EQ(QStringList({m.cell(row, 0), m.cell(row, 1), m.cell(row, 3), m.cell(row, 2),
                      m.cell(row, 8), m.cell(row, 9)}),
            QStringList({r.next, r.line, r.object, r.state, r.site, r.address}));
        // The row in the new settings is bold as well as marked.
        EXPECT_EQ(model.index(row, 4).data(Qt::FontRole).value<QFont>().bold(), row == 3);
    }
    EXPECT_EQ(m.dialog->countLine()->text(), "Проверено 2 из 5, не совпадают 1, осталось 2");
    EXPECT_TRUE(m.dialog->countLine()->isVisible());

    // Colours by state: green, red, amber, none; each readable on the table's base.
    const QColor base = m.table->palette().color(QPalette::Base);
    const auto colourOf = [&](int row) { return model.index(row, 2).data(Qt::ForegroundRole); };
    struct Hue
    {
        int row;
        int from, to; // the hue's range, in degrees
    };
    for (const Hue &hue : {Hue {0, 90, 150}, Hue {1, 0, 10}, Hue {3, 30, 50}}) {
        SCOPED_TRACE(hue.row);
        const QColor colour = colourOf(hue.row).value<QColor>();
        ASSERT_TRUE(colour.isValid());
        EXPECT_GE(colour.hue(), hue.from);
        EXPECT_LE(colour.hue(), hue.to);
        EXPECT_GE(contrast(colour, base), 4.5);
    }
    EXPECT_FALSE(colourOf(4).isValid());

    // Every column as wide as its contents, and "Состояние" inside the table's view.
    QHeaderView *header = m.table->horizontalHeader();
    const QFontMetrics metrics(m.table->font());
    EXPECT_GE(header->sectionSize(9), metrics.horizontalAdvance("ул. Школьная, 2"));
    EXPECT_LT(header->sectionSize(0), header->sectionSize(4));
    EXPECT_GE(header->sectionSize(2), metrics.horizontalAdvance("не совпадают"));
    EXPECT_LE(
        header->sectionViewportPosition(2) + header->sectionSize(2), m.table->viewport()->width());

    // A screen reader hears each row's state in every cell of it, as the state's cell shows it,
    // and each row by its line: the table counts its rows no other way.
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(m.table);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->tableInterface(), nullptr);
    const auto spoken = [&](int row, int column) {
        return access->tableInterface()->cellAt(row, column)->text(QAccessible::Name);
    };
    EXPECT_EQ(spoken(0, 2), "проверен");
    EXPECT_EQ(spoken(1, 3), "011, не совпадают");
    EXPECT_EQ(spoken(3, 0), "записан, в новых настройках");
    EXPECT_EQ(spoken(4, 9), "ул. Школьная, 2, —");
    // An empty cell says it is, rather than a comma.
    EXPECT_EQ(spoken(3, 9), "пусто, записан, в новых настройках");
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const QList<QAccessibleInterface *> headers
            = access->tableInterface()->cellAt(row, 3)->tableCellInterface()->rowHeaderCells();
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(headers[0]->text(QAccessible::Name), QString::number(row + 2));
        // Made for the asking, and the asker's to let go of.
        for (QAccessibleInterface *header : headers)
            QAccessible::deleteAccessibleInterface(
                QAccessible::registerAccessibleInterface(header));
    }
    EXPECT_FALSE(m.table->verticalHeader()->isVisible());
}

TEST(ObjectListDialog, StateColoursStayReadableOnEveryBase)
{
    struct Row
    {
        const char *what;
        QColor base;
    };
    const Row rows[] = {
        {"white", Qt::white},
        {"black, a high-contrast theme", Qt::black},
        {"dark blue", QColor(0x00, 0x00, 0x40)},
        {"light yellow", QColor(0xff, 0xff, 0xe0)},
        {"mid grey", QColor(0x80, 0x80, 0x80)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (const QColor wanted :
            {QColor(0x00, 0x80, 0x00), QColor(0xc0, 0x00, 0x00), QColor(0xe0, 0x90, 0x00)}) {
            const QColor shown = ui::ReadableOn(wanted, row.base);
            EXPECT_GE(contrast(shown, row.base), 4.5) << shown.name().toStdString();
            // Still its own colour, only lighter or darker.
            EXPECT_NEAR(shown.hue(), wanted.hue(), 3) << shown.name().toStdString();
        }
    }
}

TEST(ObjectListDialog, EnterOnARowAlreadyVerifiedAsksFirst)
{
    Morning m;
    TForm1 &w = *m.window;
    const QStringList fields = m.newTexts();
    const int logged = uitest::logLines(w).size();
    m.table->setFocus();

    // Нет: the fields keep their row, and nothing is logged.
    m.table->selectRow(0);
    QTest::keyClick(m.table, Qt::Key_Return);
    EXPECT_EQ(m.questions,
        QStringList({"Объект 010 (строка 2) уже прошит и проверен. Поставить его в новые "
                     "настройки?"}));
    EXPECT_EQ(m.newTexts(), fields);
    EXPECT_EQ(uitest::logLines(w).size(), logged);

    // A row not verified is put in without a question, a mismatch too.
    m.table->selectRow(1);
    QTest::keyClick(m.table, Qt::Key_Return);
    EXPECT_EQ(m.questions.size(), 1);
    EXPECT_EQ(m.newTexts()[0], "011");

    // Да, by double click: the row goes in.
    m.answer = true;
    const QRect cell = m.table->visualRect(m.table->model()->index(2, 3));
    QTest::mouseClick(m.table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(m.table->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(m.questions.size(), 2);
    EXPECT_EQ(m.questions.last(),
        "Объект 012 (строка 4) уже прошит и проверен. Поставить его в новые настройки?");
    EXPECT_EQ(m.newTexts(),
        QStringList({"012", "+79990000121", "+79990000122", "+79990000123", "+79990000124"}));
    EXPECT_EQ(uitest::logLines(w).last(), "Объект 3 из 5: 012");
    EXPECT_EQ(m.cell(2, 0), "▶");
}

TEST(ObjectListDialog, OpensBesideTheWindowWhereTheScreenHasRoomOrElseOverItsLog)
{
    const QSize size(640, 420);
    const QSize smallest(420, 200);
    struct Row
    {
        const char *what;
        QRect screen;
        int windowTop;
        QRect placed;
    };
    const Row rows[] = {
        {"room on the right", QRect(0, 0, 1920, 1080), 100, QRect(864, 100, 640, 420)},
        {"room on the left only", QRect(-700, 0, 1700, 1080), 100, QRect(-348, 100, 640, 420)},
        {"room for a narrower one on the roomier side", QRect(0, 0, 1366, 768), 100,
            QRect(864, 100, 502, 420)},
        {"no room beside: over the log", QRect(0, 0, 1040, 1080), 100, QRect(300, 379, 640, 420)},
        {"over the log, as low as the screen lets it be", QRect(0, 0, 1040, 700), 100,
            QRect(300, 379, 640, 321)},
        {"a window low on the screen: above it", QRect(0, 0, 1040, 900), 500,
            QRect(300, 72, 640, 420)},
        {"no room anywhere: as low on the screen as it goes", QRect(0, 0, 1040, 560), 150,
            QRect(300, 360, 640, 200)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QRect window(300, row.windowTop, 556, 527);
        // The buttons and the settings: the window's top 270 px, its caption included.
        const QRect keepClear(300, row.windowTop, 556, 271);
        const QRect placed = ui::PlaceBeside(window, keepClear, size, smallest, row.screen);
        EXPECT_EQ(placed, row.placed);
        if (row.placed.height() > smallest.height()) {
            EXPECT_FALSE(placed.intersects(keepClear));
            EXPECT_TRUE(row.screen.contains(placed));
        }
    }
}

// On the screen the test has (1366 × 768 and 1920 × 1080 by ctest's own runs, the first also
// under a real window manager, 800 × 800 by default), with the window where a window manager puts
// it: beside the window where the screen has room, or else over its log; never over a button or a
// field of the settings. A window of the main one's that no window system keeps above it.
TEST(ObjectListWindow, OpensWhereItCoversNoButtonAndNoNewSettingsField)
{
    struct Row
    {
        const char *where;
        std::function<QPoint(const QRect &screen, const QSize &window)> at;
    };
    const Row rows[] = {
        {"the window in the middle",
            [](const QRect &screen, const QSize &window) {
                return screen.center() - QPoint(window.width(), window.height()) / 2;
            }},
        {"the window at the screen's left edge",
            [](const QRect &screen, const QSize &) { return screen.topLeft(); }},
        {"the window at its right edge",
            [](const QRect &screen, const QSize &window) {
                return QPoint(screen.right() + 1 - window.width(), screen.top() + 40);
            }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.where);
        Station station(vdev::Behaviour(), uitest::PortAtStart::Closed);
        TForm1 &w = *station.window;
        const QRect screen = w.screen()->availableGeometry();
        const QByteArray wanted = qgetenv("VELRIS_TEST_SCREEN");
        if (!wanted.isEmpty()) {
            ASSERT_EQ(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), wanted);
        }
        // A window manager frames a window, and moves it, a moment after it is asked to.
        ASSERT_TRUE(waitUntil([&] { return w.frameGeometry() != w.geometry(); }));
        const QPoint at = row.at(screen, w.frameGeometry().size());
        w.move(at);
        ASSERT_TRUE(waitUntil([&] { return w.frameGeometry().topLeft() == at; }));
        station.answers[ui::FileChoice::LoadList]
            = testsupport::writeFile(station.files, "sites.csv", kSiteList);
        w.actLoadList->trigger();
        w.actShowList->trigger();
        QWidget *list = w.objectListDialog();
        ASSERT_TRUE(list != nullptr && list->isVisible());
        ASSERT_TRUE(waitUntil([&] {
            return list->windowHandle()->isExposed() && list->frameGeometry() != list->geometry();
        }));
        const QRect placed = list->frameGeometry();
        SCOPED_TRACE(QStringLiteral("window %1,%2 %3×%4, list %5,%6 %7×%8")
                         .arg(w.frameGeometry().x())
                         .arg(w.frameGeometry().y())
                         .arg(w.frameGeometry().width())
                         .arg(w.frameGeometry().height())
                         .arg(placed.x())
                         .arg(placed.y())
                         .arg(placed.width())
                         .arg(placed.height())
                         .toStdString());
        // On the screen, its title bar and all inside its frame; the frame's lower edge may differ
        // from the main window's, the only one known before it is shown, by a few pixels.
        EXPECT_TRUE(screen.contains(list->geometry()));
        EXPECT_TRUE(screen.contains(placed.topLeft()) && screen.contains(placed.topRight()));
        for (QWidget *kept : std::initializer_list<QWidget *> {w.cspePortNum, w.btnOpenPort,
                 w.btnHelp, w.btnDetectDevice, w.Button2, w.GroupBox1, w.Edit10, w.Edit1, w.Edit2,
                 w.Edit3, w.Edit4, w.GroupBox2, w.Edit9, w.Edit5, w.Edit6, w.Edit7, w.Edit8}) {
            EXPECT_FALSE(placed.intersects(QRect(kept->mapToGlobal(QPoint(0, 0)), kept->size())))
                << kept->objectName().toStdString();
        }
        // Beside the window wherever a side has room for it.
        const QRect window = w.frameGeometry();
        if (std::max(screen.right() - window.right(), window.left() - screen.left()) - 8
            >= ui::ObjectListDialog::kNarrowest) {
            EXPECT_FALSE(placed.intersects(window));
        }
        // Its table keeps the box and a few rows in view.
        EXPECT_GE(w.objectListDialog()->table()->viewport()->height(),
            3 * w.objectListDialog()->table()->verticalHeader()->defaultSectionSize());

        EXPECT_EQ(list->windowType(), Qt::Window);
        EXPECT_EQ(list->windowHandle()->transientParent(), nullptr);
        EXPECT_EQ(list->parentWidget(), &w);
        EXPECT_FALSE(list->testAttribute(Qt::WA_QuitOnClose));
    }
}
