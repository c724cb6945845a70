// "Общая база списков…" in the real window, offscreen, against the test's server: the check of
// the connection, and a list of the database worked at this bench.

#include "StoreServer.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"
#include "provision/WhoWorks.h"
#include "tests/support/Files.h"
#include "tests/support/RecordRows.h"
#include "tests/support/WaitUntil.h"
#include "ui/FileDialogs.h"
#include "ui/Guard.h"
#include "ui/ObjectListDialog.h"
#include "ui/SharedStoreDialog.h"
#include "ui/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using storetest::kPassword;
using storetest::Server;

// Errors that reach the window's error box, kept instead.
class Errors
{
public:
    // Installing the reporter returns the one it replaces, which is kept for the destructor.
    // `said` is declared before `m_previous`, so it is already constructed when the reporter that
    // appends to it goes in.
    Errors()
        : m_previous(ui::SetErrorReporter([this](std::exception_ptr error) {
            // An exception_ptr gives no access to its message, so the error is thrown again and
            // caught by type. Something not derived from std::exception would leave the reporter
            // uncaught.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                said << QString::fromUtf8(e.what());
            }
        }))
    { }
    // The installed lambda holds `this`, so the earlier reporter must be back before the object is
    // gone.
    ~Errors() { ui::SetErrorReporter(m_previous); }
    QStringList said;

private:
    ui::ErrorReporter m_previous;
};

// Two parties share the test's database: `m_store` acts as the bench pc-1:COM3, and `m_window`
// connects through its dialog. The tests act on one side and look at the other, so what they
// compare has passed through the server.
class StoreDialog : public storetest::StoreTest
{
protected:
    // Leaves a list «май» of three rows loaded by pc-1:COM3, none of them claimed, and the main
    // window shown but not yet connected.
    void SetUp() override
    {
        storetest::StoreTest::SetUp();
        // A skip or a failed assertion in the base SetUp returns from that function only. Without
        // this check the code below would go on and use a server that may be null.
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString file = testsupport::writeFile(m_dir, QStringLiteral("май.csv"),
            "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n"
            "001;+79990000011;+79990000012;+79990000013;+79990000014\r\n"
            "002;+79990000021;+79990000022;+79990000023;+79990000024\r\n"
            "003;+79990000031;+79990000032;+79990000033;+79990000034\r\n");
        m_store = store(QStringLiteral("pc-1:COM3"));
        m_store->LoadList(QStringLiteral("май"), provision::ObjectList::Load(file));
        m_window = std::make_unique<TForm1>();
        m_window->show();
    }

    // Opened from the new settings' menu, as the operator opens it.
    ui::SharedStoreDialog *openDialog()
    {
        TForm1 &w = *m_window;
        // The signal is emitted directly rather than by a right click. The menu is looked up on
        // the next line, so the slot has to return while the menu is still open.
        emit w.GroupBox2->customContextMenuRequested(QPoint(4, 4));
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        EXPECT_TRUE(menu && menu->actions().contains(w.actSharedStore));
        // The action is triggered by itself below, so the menu serves only to prove that the
        // action is in it; it is closed so that no popup stays open over the dialog.
        if (menu)
            menu->close();
        EXPECT_EQ(w.actSharedStore->text(), "Общая база списков…");
        w.actSharedStore->trigger();
        // Null when the window has no child of that name, so callers assert the result before
        // using it. The dialog must not block in trigger(), or this line would not be reached
        // while it is open.
        return w.findChild<ui::SharedStoreDialog *>(QStringLiteral("SharedStoreDialog"));
    }

    // Types into the fields as an operator would and presses the check button. Callers read the
    // status line and the lists right after it returns, so the check has to finish within the
    // click.
    static void check(
        ui::SharedStoreDialog &dialog, const QString &address, const QString &password)
    {
        // keyClicks adds to what a field holds, and one test runs several checks in the same
        // dialog, so both fields are emptied first.
        dialog.addressField()->clear();
        dialog.passwordField()->clear();
        QTest::keyClicks(dialog.addressField(), address);
        QTest::keyClicks(dialog.passwordField(), password);
        QTest::mouseClick(dialog.checkButton(), Qt::LeftButton);
    }

    // The text of the rows in the order shown, empty when the dialog lists nothing.
    static QStringList lists(const ui::SharedStoreDialog &dialog)
    {
        QStringList shown;
        for (int i = 0; i < dialog.listsView()->count(); ++i)
            shown << dialog.listsView()->item(i)->text();
        return shown;
    }

    // Members are destroyed in reverse order: the error reporter is restored first, then the
    // window goes, and the store goes last. `m_errors` exists before SetUp runs, so errors raised
    // while the window is built are kept too.
    std::unique_ptr<provision::SharedStore> m_store;
    std::unique_ptr<TForm1> m_window;
    Errors m_errors;
};

// Runs four checks in one dialog, so each result must also replace what the check before it left.
TEST_F(StoreDialog, TheCheckSaysWhetherItConnectedAndListsTheLists)
{
    ui::SharedStoreDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Общая база списков");
    EXPECT_EQ(dialog->checkButton()->text(), "Проверить подключение");
    EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
    // Nothing from an earlier run: the address is the operator's to type.
    EXPECT_EQ(dialog->addressField()->text(), QString());
    // The operator's name starts as the system user's; other tests overwrite it with Петров to
    // tell the two apart.
    EXPECT_EQ(dialog->operatorField()->text(), provision::SystemUserName());

    // The neighbour of the server's own port: 40000 gives 40001, while 65535 gives 65534, because
    // 65536 is not a valid port.
    const int unused = Server()->port() == 65535 ? 65534 : Server()->port() + 1;
    const QString noServer
        = QStringLiteral("postgresql://bench@127.0.0.1:%1/%2").arg(unused).arg(m_database);
    // The load time differs from run to run, so only its shape is matched. The operator and the PC
    // in brackets are the identity that store() builds for pc-1:COM3.
    const QString loaded = QStringLiteral("^май — 3 строки, загружен \\d{4}-\\d\\d-\\d\\d "
                                          "\\d\\d:\\d\\d \\(оператор pc-1:COM3, pc\\)$");
    struct Case
    {
        const char *name;
        QString address, password;
        QString firstLine;
        bool lists;
    };
    // The successful check stands second on purpose of order: the two failures after it must empty
    // the list again and turn the work button off.
    const Case cases[] = {
        {"a wrong password", url(), QStringLiteral("wrong"),
            "Общая база " + url()
                + " не приняла пользователя bench: неверное имя пользователя или пароль",
            false},
        {"connected", url(), kPassword, "Подключено к общей базе " + url() + ", списков в ней: 1",
            true},
        {"no server there", noServer, kPassword,
            "Нет связи с общей базой " + noServer + ": сервер не отвечает или недоступен", false},
        {"an address not of the form", QStringLiteral("postgresql://bench@127.0.0.1"), kPassword,
            "Адрес общей базы «postgresql://bench@127.0.0.1» не принят: адрес не того вида. Нужен "
            "адрес вида postgresql://пользователь@сервер/база (или "
            "postgresql://пользователь@сервер:порт/база)",
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check(*dialog, c.address, c.password);
        // Only the first line is compared; the status may go on with further lines after it.
        EXPECT_EQ(dialog->statusLine()->text().section(u'\n', 0, 0), c.firstLine);
        const QStringList shown = lists(*dialog);
        // An assertion rather than an expectation, since `shown[0]` is read below when a list is
        // expected.
        ASSERT_EQ(shown.size(), c.lists ? 1 : 0);
        if (c.lists) {
            EXPECT_TRUE(QRegularExpression(loaded).match(shown[0]).hasMatch())
                << shown[0].toStdString();
        }
        EXPECT_EQ(dialog->workButton()->isEnabled(), c.lists);
        // The password is in its field only.
        EXPECT_FALSE(dialog->statusLine()->text().contains(c.password));
        EXPECT_FALSE(m_window->memoLog->toPlainText().contains(c.password));
        EXPECT_FALSE(m_window->supportLog().Text({}).contains(c.password));
    }
    // A failed check is told in the status line; none of the four cases may reach the error box.
    EXPECT_EQ(m_errors.said, QStringList());
}

// Follows one row through the whole path: claimed by the window, written, recorded under the
// operator's name, and left when the window closes.
TEST_F(StoreDialog, AListChosenIsWorkedAtThisBench)
{
    ui::SharedStoreDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Set before the list is taken to work, because the claim and the record checked below must
    // both carry this name.
    dialog->operatorField()->setText(QStringLiteral("Петров"));
    check(*dialog, url(), kPassword);
    ASSERT_EQ(dialog->listsView()->count(), 1);
    // The first row is the bench on another PC's; this one takes the next.
    ASSERT_TRUE(m_store->ClaimNext(QStringLiteral("май")));
    QTest::mouseClick(dialog->workButton(), Qt::LeftButton);
    EXPECT_EQ(m_errors.said, QStringList());
    EXPECT_FALSE(dialog->isVisible());

    TForm1 &w = *m_window;
    EXPECT_EQ(w.Edit9->text(), "002");
    EXPECT_EQ(w.Edit5->text(), "+79990000021");
    EXPECT_TRUE(w.memoLog->toPlainText().contains(
        "Загружен список «май» из общей базы " + url() + ": 3 строки"))
        << w.memoLog->toPlainText().toStdString();
    // Read through the other bench's store, so this is what the database holds and not what the
    // window believes.
    const provision::SharedStore::Status status = m_store->ListStatus(QStringLiteral("май"));
    ASSERT_EQ(status.rows.size(), 3u);
    EXPECT_EQ(status.rows[1].state, provision::SharedStore::State::Taken);
    // The bench is named by computer and port: a computer PC7 with port number 3 gives PC7:COM3.
    EXPECT_EQ(status.rows[1].bench,
        provision::ComputerName() + QStringLiteral(":COM%1").arg(w.cspePortNum->Value()));
    EXPECT_EQ(status.rows[1].operatorName, "Петров");
    // Row 001 is held by pc-1:COM3 and row 002 by the window, which makes two.
    EXPECT_EQ(status.taken, 2);

    // A frame left from its row: the database records it, in Петров's name. The window closing
    // leaves the list, its record's tip in the log.
    w.bench().work().Written({u"002", u"+79990000021", u"", u"", u""}, "COM1");
    const std::vector<provision::RecordRow> rows = m_store->RecordRows(QStringLiteral("май"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].operatorName, "Петров");
    EXPECT_EQ(rows[0].line, 3);
    w.close();
    EXPECT_TRUE(w.memoLog->toPlainText().contains(
        provision::SharedRecordTipLine(QStringLiteral("май"), m_store->RecordTip("май"))))
        << w.memoLog->toPlainText().toStdString();
    EXPECT_TRUE(m_store->RecordTip("май").startsWith("1:"));
}

// A list file loaded after a shared list is worked from its own first row, as a list file is: the
// shared list's rows go back to the database, the fields take the file's first row and move on
// after each match.
TEST_F(StoreDialog, AListFileLoadedAfterASharedListStartsFromItsOwnFirstRow)
{
    ui::SharedStoreDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    check(*dialog, url(), kPassword);
    QTest::mouseClick(dialog->workButton(), Qt::LeftButton);
    TForm1 &w = *m_window;
    // The window has to hold a row of the shared list first, or the count of 0 after the file is
    // loaded would prove nothing.
    ASSERT_EQ(w.Edit9->text(), "001");
    ASSERT_EQ(m_store->ListStatus(QStringLiteral("май")).taken, 1);

    const QString file = testsupport::writeFile(m_dir, QStringLiteral("file.csv"),
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n101;+79990000011;;;\r\n"
        "102;+79990000012;;;\r\n");
    // Both boxes are answered by callbacks, so no modal dialog waits for a person; questions get
    // "no".
    w.setFileDialogs([&](ui::FileChoice) { return file; });
    w.setQuestionBoxes([](const QString &, const QString &) { return false; });
    w.actLoadList->trigger();
    EXPECT_EQ(m_errors.said, QStringList());
    provision::UnitWork &work = w.bench().work();
    EXPECT_FALSE(work.SharedList());
    EXPECT_EQ(work.CurrentRow(), 0);
    EXPECT_EQ(w.Edit9->text(), "101");
    // Writing also depends on an open port, which the test does not open itself, so a disabled
    // button is accepted while the port is inactive.
    EXPECT_TRUE(w.Button2->isEnabled() || !w.afCom.Active());
    EXPECT_EQ(m_store->ListStatus(QStringLiteral("май")).taken, 0);
    // Has to equal the file's first row field by field, empty numbers included, for the read-back
    // to count as a match.
    const protocol::TDeviceSettings first {u"101", u"+79990000011", u"", u"", u""};
    // The row is finished by the pair, a write and then the same settings read back; after it the
    // fields move from 101 to 102.
    work.Written(first, "COM1");
    work.ReadBack(first, {}, "COM1");
    EXPECT_EQ(w.Edit9->text(), "102");
    EXPECT_FALSE(w.memoLog->toPlainText().contains("Все объекты списка записаны (0 из 2)"));
}

// A shared list whose rows other benches hold: the fields hold none, writing is off and the log
// says why; a row another bench gives back fills them by itself.
TEST_F(StoreDialog, WithEveryRowHeldElsewhereTheFieldsWaitAndFillWhenOneComesFree)
{
    // Three claims for three rows leave nothing for the window to take.
    for (int row = 0; row < 3; ++row)
        ASSERT_TRUE(m_store->ClaimNext(QStringLiteral("май")));
    ui::SharedStoreDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    check(*dialog, url(), kPassword);
    QTest::mouseClick(dialog->workButton(), Qt::LeftButton);
    TForm1 &w = *m_window;
    EXPECT_EQ(w.Edit9->text(), "");
    EXPECT_EQ(w.Edit5->text(), "");
    EXPECT_FALSE(w.Button2->isEnabled());
    EXPECT_TRUE(w.memoLog->toPlainText().endsWith(
        "Строк для записи сейчас нет: не проверено 3, их держат другие места; строка придёт, когда "
        "одно из них её отдаст"))
        << w.memoLog->toPlainText().toStdString();
    // Rows are counted from 0 here, so 1 gives back object 002.
    ASSERT_TRUE(m_store->Release(QStringLiteral("май"), 1));
    // Nothing is pressed in the window after the release; it has to notice the freed row itself,
    // within five seconds.
    EXPECT_TRUE(testsupport::waitUntil([&] { return w.Edit9->text() == "002"; }, 5000));
    EXPECT_EQ(w.Edit5->text(), "+79990000021");
    EXPECT_EQ(m_errors.said, QStringList());
}

// "Загрузить список в базу…" reads the file as list-load does and loads it under the file's name,
// refusing what list-load refuses; the lists are shown again with the new one chosen.
TEST_F(StoreDialog, AFileChosenIsLoadedIntoTheDatabaseAsListLoadLoadsIt)
{
    ui::SharedStoreDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->loadButton()->text(), "Загрузить список в базу…");
    dialog->operatorField()->setText(QStringLiteral("Петров"));
    check(*dialog, url(), kPassword);
    ASSERT_EQ(dialog->listsView()->count(), 1);

    const QByteArray header = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n";
    // The second object number as a spreadsheet leaves it, its zeros gone: said, and loaded.
    const QString june = testsupport::writeFile(m_dir, QStringLiteral("июнь.csv"),
        header + "001;+79990000011;;;\r\n2;+79990000021;;;\r\n003;+79990000031;;;\r\n");
    // The expected warnings come from the same reader, so the test checks that they are passed on
    // and does not fix their wording. The assertion after it makes sure there is at least one to
    // pass on.
    const QStringList juneWarnings = provision::ObjectList::Load(june).Warnings();
    ASSERT_FALSE(juneWarnings.isEmpty());
    const QString twice = testsupport::writeFile(m_dir, QStringLiteral("дважды.csv"),
        header + "001;+79990000011;;;\r\n001;+79990000021;;;\r\n");
    const QString noColumn = testsupport::writeFile(
        m_dir, QStringLiteral("без столбца.csv"), "Номер объекта;НОМЕР 1\r\n001;+7999\r\n");
    const QString unnamed = testsupport::writeFile(m_dir, QStringLiteral(".csv"), header);
    // Gives the message the reader refuses a file with, or an empty string when it accepts the
    // file.
    const auto refusal = [](const QString &file) {
        try {
            provision::ObjectList::Load(file);
        } catch (const std::runtime_error &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    struct Case
    {
        const char *name;
        QString file; // empty: the operator cancelled
        QString status; // a pattern of the whole status line
        QStringList lists; // the lists' names after it, the one chosen first
    };
    // Addresses and warnings hold characters that mean something in a pattern, so the whole text
    // is escaped before it is put between ^ and $.
    const QString loaded = QRegularExpression::escape(
        "Список «июнь» загружен в общую базу " + url() + ": 3 строки\n" + juneWarnings.join(u'\n'));
    // The order matters. Cancelling must leave the first case's status as it was, and the third
    // case is refused only because the first one loaded «июнь». The duplicate is reported in rows
    // 2 and 3 because the header counts as row 1.
    const Case cases[] = {
        {"a new list", june, "^" + loaded + "$", {"июнь", "май"}},
        {"cancelled", QString(), "^" + loaded + "$", {"июнь", "май"}},
        {"its name loaded already", june,
            "^Список «июнь» уже загружен в общую базу \\([-0-9 :]+, Петров\\)$", {"июнь", "май"}},
        {"an object number on two rows", twice,
            "^"
                + QRegularExpression::escape("Список «дважды» не загружен в общую базу: Номер "
                                             "объекта 001 встречается в строках 2 и 3")
                + "$",
            {"июнь", "май"}},
        {"a file the reader refuses", noColumn,
            "^" + QRegularExpression::escape(refusal(noColumn)) + "$", {"июнь", "май"}},
        {"a file with no name", unnamed,
            "^Список не загружен в общую базу: его имя — имя файла, а у файла «\\.csv» оно "
            "пустое$",
            {"июнь", "май"}},
    };
    QString chosen;
    // The callback captures `chosen` by reference, so it is installed once and each case only
    // changes the value.
    m_window->setFileDialogs([&](ui::FileChoice choice) {
        EXPECT_EQ(choice, ui::FileChoice::LoadList);
        return chosen;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chosen = c.file;
        QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
        EXPECT_TRUE(QRegularExpression(c.status).match(dialog->statusLine()->text()).hasMatch())
            << dialog->statusLine()->text().toStdString();
        QStringList names;
        for (const provision::SharedStore::ListInfo &info : m_store->Lists())
            names << info.name;
        // Asked of the database after each case: a refused file must not leave a list behind, not
        // even an empty one.
        EXPECT_EQ(names, (QStringList {"июнь", "май"}));
        ASSERT_EQ(lists(*dialog).size(), c.lists.size());
        ASSERT_TRUE(dialog->listsView()->currentItem());
        // The separator is part of the comparison, so a longer name that merely begins the same
        // way does not pass.
        EXPECT_TRUE(dialog->listsView()->currentItem()->text().startsWith(c.lists.front() + " — "));
        EXPECT_TRUE(dialog->workButton()->isEnabled());
        EXPECT_FALSE(dialog->statusLine()->text().contains(kPassword));
    }
    EXPECT_EQ(m_errors.said, QStringList());

    // Loaded as list-load loads it: its rows, and who loaded it.
    const provision::SharedStore::Status status = m_store->ListStatus(QStringLiteral("июнь"));
    ASSERT_EQ(status.rows.size(), 3u);
    // The number is stored as the file has it; the warning does not bring its zeros back.
    EXPECT_EQ(status.rows[1].objectNumber, "2");
    EXPECT_EQ(status.left, 3);
    EXPECT_EQ(m_store->Lists().front().loadedBy, "Петров");
    EXPECT_EQ(m_store->Lists().front().source, june);
}

// A row another bench verified shows which bench did it in the list window, and a screen reader
// hears it as it is shown.
TEST_F(StoreDialog, ARowVerifiedAtAnotherBenchNamesThatBenchInTheListWindow)
{
    // The same five values as row 001 of «май», so the record counts for that row.
    const protocol::TDeviceSettings first {
        u"001", u"+79990000011", u"+79990000012", u"+79990000013", u"+79990000014"};
    // Added through `m_store`, whose bench is pc-1:COM3; that is the name the list window has to
    // show.
    ASSERT_EQ(m_store->AddRecord(testsupport::checkRow("2026-05-04", "10:00:00", "COM3", first),
                  QStringLiteral("май")),
        std::nullopt);
    ui::SharedStoreDialog *dialog = openDialog();
    ASSERT_TRUE(dialog);
    check(*dialog, url(), kPassword);
    QTest::mouseClick(dialog->workButton(), Qt::LeftButton);
    TForm1 &w = *m_window;
    // Object 001 is already verified, so the window is given the next row.
    ASSERT_EQ(w.Edit9->text(), "002");

    w.actShowList->trigger();
    ASSERT_TRUE(w.objectListDialog());
    QTableView *table = w.objectListDialog()->table();
    // Reads the model's display text, which is the text the accessible names below are compared
    // with.
    const auto shown = [&](int row) {
        return table->model()->index(row, ui::ObjectListModel::kStateColumn).data().toString();
    };
    EXPECT_EQ(shown(0), "проверен (pc-1:COM3)");
    EXPECT_EQ(shown(1), "—");
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(access, nullptr);
    const auto spoken = [&](int row, int column) {
        return access->tableInterface()->cellAt(row, column)->text(QAccessible::Name);
    };
    EXPECT_EQ(spoken(0, ui::ObjectListModel::kStateColumn), "проверен (pc-1:COM3)");
    EXPECT_EQ(spoken(0, ui::ObjectListModel::kObjectColumn), "001, проверен (pc-1:COM3)");
    // Row 002 is the one in the window's fields, and its spoken name says so after the state; row
    // 001 has no such ending.
    EXPECT_EQ(spoken(1, ui::ObjectListModel::kObjectColumn), "002, —, в новых настройках");
    EXPECT_EQ(m_errors.said, QStringList());
}

} // namespace
