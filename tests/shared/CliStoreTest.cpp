// velris-cli's commands on the shared database, run as a script runs them: a process with the
// password in its environment (never on its command line), its exit code, stdout and stderr.

#include "StoreServer.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"
#include "provision/WhoWorks.h"
#include "provision/WriteRecord.h"
#include "tests/support/Files.h"
#include "tests/support/LockFile.h"
#include "tests/support/RecordRows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using protocol::TDeviceSettings;
using provision::WriteRecord;
using storetest::kPassword;
using storetest::Server;

// Output is kept as raw bytes, so that the exported record can be compared byte for byte; stderr
// is decoded at once, since the tests only read it as text.
struct CliRun
{
    // Stays -1 when the process did not exit normally, a value no expectation in these tests
    // accepts.
    int exitCode = -1;
    QByteArray out;
    QString err;
    QString text() const { return QString::fromUtf8(out); }
    // The text up to the first line end, or all of it if there is none; whatever follows the first
    // line is left out of the comparison.
    QString firstError() const { return err.section(u'\n', 0, 0); }
};

// The environment of a bench: the password in PGPASSWORD unless told otherwise, and a home of
// its own, so that the tester's own ~/.pgpass plays no part.
QProcessEnvironment environment(const QTemporaryDir &home, const QString &password = kPassword)
{
    // The tester's environment is the base, so the variables that could supply a password or a
    // user name are removed or overwritten one by one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PGPASSWORD"));
    env.remove(QStringLiteral("PGPASSFILE"));
    env.insert(QStringLiteral("HOME"), home.path());
    // Who works when no --operator names anyone.
    env.insert(QStringLiteral("USER"), QStringLiteral("installer"));
    // With LOGNAME gone, USER is the login name left to find, and "installer" can be expected in
    // the output wherever --operator is not given.
    env.remove(QStringLiteral("LOGNAME"));
    // A null string leaves PGPASSWORD unset, while an empty but non-null one would still set it.
    // That is why the test for null matters here, not one for empty.
    if (!password.isNull())
        env.insert(QStringLiteral("PGPASSWORD"), password);
    return env;
}

// Runs the program to its end and collects what it left behind. The arguments go straight to the
// process with no shell between, so quotes, semicolons and line ends in them arrive as written.
CliRun runCli(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VELRIS_CLI), arguments);
    CliRun run;
    // The wait is in milliseconds, so one minute. It also returns false when the program could not
    // be started. The failure is recorded without leaving the function, so the caller still gets
    // the output gathered so far.
    if (!program.waitForFinished(60000)) {
        testsupport::killProgram(program);
        ADD_FAILURE() << "velris-cli did not finish";
    }
    run.out = program.readAllStandardOutput();
    run.err = QString::fromUtf8(program.readAllStandardError());
    // After a crash or a kill exitCode() means nothing, so such a run is reported as -1.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return run;
}

// The checks are EXPECT because gtest's ASSERT needs a function that returns void. If the parse
// fails, the object returned is empty, so the caller's checks of single fields see undefined
// values instead of crashing.
QJsonObject jsonOf(const CliRun &run)
{
    // One document, on one line.
    EXPECT_EQ(run.out.count('\n'), 1) << run.out.toStdString();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return document.object();
}

// Test settings that differ for each n: unit(2) has object "002" and the numbers +7999000021 to
// +7999000024; unit(12) has object "012" and +7999000121 onwards.
TDeviceSettings unit(int n)
{
    const QString object = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    // The first arg() fills %1 with n padded to five digits, and the second fills the marker that
    // remains, %2, with k.
    const auto number = [n](int k) {
        return QStringLiteral("+7999%1%2").arg(n, 5, 10, QLatin1Char('0')).arg(k).toStdU16String();
    };
    return {object.toStdU16String(), number(1), number(2), number(3), number(4)};
}

// One line of the list, its cells in the order of kHeader and ended by CRLF. Nothing is quoted
// here: a cell holding a semicolon or a double quote must come in already quoted, with its inner
// quotes doubled, as listFile() does for the first row.
QByteArray row(const QString &address, const TDeviceSettings &u, const QString &contract)
{
    const auto cell = [](const std::u16string &value) { return QString::fromStdU16String(value); };
    return QStringList {address, cell(u.objectNumber), cell(u.number1), cell(u.number2),
               cell(u.number3), cell(u.number4), contract}
               .join(u';')
               .toUtf8()
        + "\r\n";
}

const QByteArray kHeader = "Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Договор\r\n";
// The centre's cells of the first row, as they come out of the file: quotes, and SQL that would
// do harm if it were ever pasted into a statement.
const QString kQuotedAddress = QStringLiteral("ул. Лесная, 1 \"Б\"");
// Holds a semicolon, the separator of cells, so in the file it has to stand in double quotes or it
// would be split in two.
const QString kDropTable = QStringLiteral("'; DROP TABLE velris_rows; --");

// The inherited url(), store(), m_dir and m_database refer to the test's database and files. What
// is added here is the list file and the running of the program against that database.
class CliStore : public storetest::StoreTest
{
protected:
    // A list of the centre's, of units 1..3, its first row's cells quoted and hostile.
    QString listFile(const QString &name, const TDeviceSettings &second = unit(2))
    {
        return testsupport::writeFile(m_dir, name,
            kHeader
                + row(QStringLiteral("\"ул. Лесная, 1 \"\"Б\"\"\""), unit(1),
                    QStringLiteral("\"'; DROP TABLE velris_rows; --\""))
                + row(QStringLiteral("ул. Лесная, 2"), second, QStringLiteral("Д-2"))
                + row(QStringLiteral("ул. Лесная, 3"), unit(3), QStringLiteral("Д-3")));
    }
    // For runs with the right password in PGPASSWORD; tests that need another environment call
    // runCli() themselves.
    CliRun cli(const QStringList &arguments) { return runCli(arguments, environment(m_home)); }

    QTemporaryDir m_home;
};

// The steps build on one another: load, verify one row, refuse a second load, replace, then
// report. Each expected count follows from the state left by the steps before it, so they can't be
// reordered on their own.
TEST_F(CliStore, LoadsAListRefusesASecondLoadReplacesKeepingTheDoneAndReportsThem)
{
    // No --name is given below, so the list is called «май» after the file's name without its
    // extension.
    const QString file = listFile(QStringLiteral("май.csv"));
    CliRun run = cli({"list-load", "--db", url(), file, "--operator", "Иванов"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.text(), "Список «май» загружен в общую базу " + url() + ": 3 строки\n");
    EXPECT_EQ(run.err, "Загружен список объектов из файла " + file + ": 3 строки\n");

    // The centre's columns as they came, quotes and all.
    auto bench = store(QStringLiteral("pc-1:COM3"));
    // The address and the contract, the columns outside the device settings, come back in others
    // in the order of the file.
    const provision::ObjectList stored = bench->List(QStringLiteral("май"));
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.rows()[0].others, (QStringList {kQuotedAddress, kDropTable}));

    // A bench verifies the first row and holds the second.
    ASSERT_TRUE(bench->ClaimNext(QStringLiteral("май")));
    // A written row and, twenty seconds later, its check for the same unit. It is the time of the
    // check, 10:00:20, that the status later gives for the verified row.
    const std::vector<WriteRecord::Row> rows {
        testsupport::recordRow("2026-05-04", "10:00:00", "COM3 (/dev/ttyUSB0)", unit(1)),
        testsupport::checkRow("2026-05-04", "10:00:20", "COM3 (/dev/ttyUSB0)", unit(1)),
    };
    // AddRecord answers std::nullopt when the row was taken; anything else stops the test, since
    // the counts below rest on both rows.
    for (const WriteRecord::Row &r : rows)
        ASSERT_EQ(bench->AddRecord(r, QStringLiteral("май")), std::nullopt);
    ASSERT_TRUE(bench->ClaimNext(QStringLiteral("май")));

    // The same file, so the same list name, without --replace. The refusal names Иванов, the
    // operator of the load that stands, not the one of this run.
    run = cli({"list-load", "--db", url(), file});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    // The file is read, and then refused by the database.
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^Загружен список объектов из файла .*: 3 строки\n"
                       "Список «май» уже загружен в общую базу \\(\\d{4}-\\d\\d-\\d\\d "
                       "\\d\\d:\\d\\d, Иванов\\)\n$"))
                    .match(run.err)
                    .hasMatch())
        << run.err.toStdString();

    // Replaced under its name from another file: the verified row stays verified.
    const QString changed = listFile(QStringLiteral("май-2.csv"), unit(12));
    // --name is needed because the file's own name would give «май-2». The first unit is unchanged
    // and so stays verified, while the second becomes unit 12. --quiet drops the line on stderr
    // about the file read.
    run = cli({"list-load", "--db", url(), changed, "--name", "май", "--replace", "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.text(),
        "Список «май» загружен в общую базу " + url() + ": 3 строки, из них уже проверено 1\n");
    EXPECT_EQ(run.err, QString());
    // This claim lands on the replaced second row: the status below shows 012 taken and 003 still
    // left.
    ASSERT_TRUE(bench->ClaimNext(QStringLiteral("май")));

    run = cli({"status", "--db", url(), "--list", "май"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The four counts add up to the total: 1 + 1 + 0 + 1 = 3.
    EXPECT_EQ(run.text(), "Проверено 1, в работе 1, не совпали 0, осталось 1 (всего 3 строки)\n");

    run = cli({"status", "--db", url(), "--list", "май", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject status = jsonOf(run);
    EXPECT_EQ(status["exitCode"], 0);
    EXPECT_TRUE(status["error"].isNull());
    EXPECT_EQ(status["list"], "май");
    EXPECT_EQ(status["database"], url());
    EXPECT_EQ(status["verified"], 1);
    EXPECT_EQ(status["taken"], 1);
    EXPECT_EQ(status["failed"], 0);
    EXPECT_EQ(status["left"], 1);
    const QJsonArray states = status["rows"].toArray();
    ASSERT_EQ(states.size(), 3);
    struct Expected
    {
        int line;
        const char *object, *state;
        // QJsonValue rather than a string, so that a row nobody has taken can be expected to hold
        // null.
        QJsonValue bench, operatorName;
        const char *at; // how the time starts; nullptr: no time
    };
    // The verified row's time comes from the record above and is known in full. The taken row's
    // time is the moment of the claim, so an empty prefix asks only for the format. The row left
    // has no time.
    const Expected expected[] = {
        {2, "001", "verified", "pc-1:COM3", "оператор pc-1:COM3", "2026-05-04T10:00:20"},
        {3, "012", "taken", "pc-1:COM3", "оператор pc-1:COM3", ""},
        {4, "003", "left", QJsonValue::Null, QJsonValue::Null, nullptr},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject state = states[i].toObject();
        EXPECT_EQ(state["line"], expected[i].line);
        EXPECT_EQ(state["object"], expected[i].object);
        EXPECT_EQ(state["state"], expected[i].state);
        EXPECT_EQ(state["bench"], expected[i].bench);
        EXPECT_EQ(state["operator"], expected[i].operatorName);
        if (expected[i].at) {
            // Local time with its offset.
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"
                                                  "(Z|[+-]\\d\\d:\\d\\d)$"))
                    .match(state["at"].toString())
                    .hasMatch())
                << state["at"].toString().toStdString();
            EXPECT_TRUE(state["at"].toString().startsWith(expected[i].at));
        } else {
            EXPECT_TRUE(state["at"].isNull());
        }
    }

    // Without --list: the lists in the database, who loaded them and where.
    run = cli({"status", "--db", url()});
    // The replacing load gave no --operator, so the list now shows "installer", from USER, in
    // place of Иванов.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral(
            "^май — 3 строки, загружен \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d \\(installer, %1\\)\n$")
            .arg(QRegularExpression::escape(provision::ComputerName())))
                    .match(run.text())
                    .hasMatch())
        << run.out.toStdString();

    // The record as the CSV record writes the same rows, byte for byte.
    WriteRecord csv;
    // The same two rows go through the CSV writer, and its file serves as the expected output
    // instead of a text copied into the test.
    const QString path = m_dir.filePath(QStringLiteral("record.csv"));
    csv.Start(path);
    ASSERT_TRUE(csv.Active());
    for (const WriteRecord::Row &r : rows)
        ASSERT_EQ(csv.Add(r), std::nullopt);
    csv.Stop();
    run = cli({"export-record", "--db", url(), "--list", "май"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Bytes are compared, not decoded text, so a difference in line ends or encoding fails the
    // test as well.
    EXPECT_EQ(run.out, testsupport::readFile(path));
    EXPECT_EQ(run.err, QString());
}

// The list's name, the operator and the centre's cells are values: quotes and SQL in them go in
// and come out as they are, and harm nothing.
TEST_F(CliStore, QuotesAndSqlInNamesAndCellsGoThroughUntouched)
{
    // A single quote, double quotes and a semicolon in one name: pasted into a statement, it would
    // end the literal and start a second statement.
    const QString name = QStringLiteral("o'brien \"май\"; DROP TABLE velris_lists; --");
    const QString who = QStringLiteral("O'Neil \"Иванов\"'); DELETE FROM velris_rows; --");
    const QString file = listFile(QStringLiteral("list.csv"));
    CliRun run = cli({"list-load", "--db", url(), file, "--name", name, "--operator", who});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.text(), "Список «" + name + "» загружен в общую базу " + url() + ": 3 строки\n");

    run = cli({"status", "--db", url(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Without --list the JSON holds an array "lists"; with --list it holds the "rows" of that one
    // list.
    const QJsonArray lists = jsonOf(run)["lists"].toArray();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0]["name"], name);
    EXPECT_EQ(lists[0]["loadedBy"], who);
    EXPECT_EQ(lists[0]["rows"], 3);
    EXPECT_EQ(lists[0]["source"], file);

    run = cli({"status", "--db", url(), "--list", name});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.text(), "Проверено 0, в работе 0, не совпали 0, осталось 3 (всего 3 строки)\n");
    // Read back through the store as well, so the name has to find the same list by another way
    // than the program's.
    const provision::ObjectList stored = store(QStringLiteral("pc-1:COM3"))->List(name);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.rows()[0].others, (QStringList {kQuotedAddress, kDropTable}));
    EXPECT_EQ(stored.rows()[2].others, (QStringList {"ул. Лесная, 3", "Д-3"}));
}

// Names from the database reach a terminal as text: an escape sequence or a line end in a list's,
// an operator's or a PC's name is shown by its pictures, on the line it belongs to; JSON has
// them as they are.
TEST_F(CliStore, NamesFromTheDatabaseShowTheirControlCharactersByTheirPictures)
{
    const QString name = QStringLiteral("май\x1b[31m\nкрасный");
    const QString who = QStringLiteral("Иванов\r\x07");
    // The escape character becomes ␛ and the line feed ␊, while the printable "[31m" after the
    // escape stays as it is.
    const QString shownName = QStringLiteral("май␛[31m␊красный");
    const QString file = listFile(QStringLiteral("list.csv"));
    CliRun run = cli({"list-load", "--db", url(), file, "--name", name, "--operator", who});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        run.text(), "Список «" + shownName + "» загружен в общую базу " + url() + ": 3 строки\n");
    // The PC's name as another program may have written it.
    ASSERT_EQ(
        Server()->Exec(m_database,
            {QStringLiteral("UPDATE velris_lists SET loaded_on = E'pc\\x1b]0;x\\x07\\u009b'")}),
        QString());

    // Each way a name can reach the terminal: a listing on stdout and two refusals on stderr.
    struct Case
    {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString out, err; // patterns of the whole output
    };
    // Carriage return and bell appear as ␍ and ␇. U+009B has no picture of its own and appears as
    // U+FFFD. The patterns are anchored at both ends, so a stray line end or a raw character would
    // fail them.
    const Case cases[] = {
        {"the lists", {"status", "--db", url()}, 0,
            "^" + QRegularExpression::escape(shownName)
                + " — 3 строки, загружен \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d "
                  "\\(Иванов␍␇, pc␛\\]0;x␇\uFFFD\\)\n$",
            "^$"},
        {"a second load", {"list-load", "--db", url(), file, "--name", name, "--quiet"}, 2, "^$",
            "^Список «" + QRegularExpression::escape(shownName)
                + "» уже загружен в общую базу \\([-0-9 :]+, Иванов␍␇\\)\n$"},
        {"a list not there", {"status", "--db", url(), "--list", name + "\x1b"}, 2, "^$",
            "^В общей базе нет списка «" + QRegularExpression::escape(shownName) + "␛»\n$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run = cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(QRegularExpression(c.out).match(run.text()).hasMatch())
            << run.out.toStdString();
        EXPECT_TRUE(QRegularExpression(c.err).match(run.err).hasMatch()) << run.err.toStdString();
    }

    run = cli({"status", "--db", url(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonArray lists = jsonOf(run)["lists"].toArray();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0]["name"], name);
    EXPECT_EQ(lists[0]["loadedBy"], who);
    // The parsed JSON gives back the very characters written by the UPDATE above, U+009B among
    // them.
    EXPECT_EQ(lists[0]["loadedOn"], QStringLiteral("pc\x1b]0;x\x07\u009b"));
}

// The password from ~/.pgpass (here the file PGPASSFILE names), as libpq reads it.
TEST_F(CliStore, ThePasswordComesFromThePasswordFile)
{
    const QString file = listFile(QStringLiteral("май.csv"));
    // The null password leaves PGPASSWORD unset. libpq prefers that variable to the password file,
    // so with it set the file would never be tried.
    QProcessEnvironment env = environment(m_home, QString());
    // An entry is host:port:database:user:password, and libpq uses it only if the first four match
    // the connection. All three values are filled in by one arg() call, so a percent sign in one
    // of them is not taken for a marker.
    const QString passfile = testsupport::writeFile(m_dir, QStringLiteral("pgpass"),
        QStringLiteral("127.0.0.1:%1:%2:bench:%3\n")
            .arg(QString::number(Server()->port()), m_database, kPassword)
            .toUtf8());
    // libpq reads no password file that others may read.
    ASSERT_TRUE(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner));
    // Set after environment() has returned, since that function removes any inherited PGPASSFILE.
    env.insert(QStringLiteral("PGPASSFILE"), passfile);
    const CliRun run = runCli({"list-load", "--db", url(), file, "--json"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject loaded = jsonOf(run);
    // For a load "rows" is the number of rows, not an array as in the status of a list.
    EXPECT_EQ(loaded["rows"], 3);
    EXPECT_EQ(loaded["list"], "май");
    EXPECT_EQ(loaded["exitCode"], 0);
    EXPECT_TRUE(loaded["error"].isNull());
}

TEST_F(CliStore, EachFailureSaysWhyWithItsExitCodeAlsoInJson)
{
    // A port beside the server's own, where nothing is expected to listen. From 65535, the highest
    // port, it steps down to 65534 instead of up.
    const int unused = Server()->port() == 65535 ? 65534 : Server()->port() + 1;
    const QString noServer
        = QStringLiteral("postgresql://bench@127.0.0.1:%1/%2").arg(unused).arg(m_database);
    const QString file = listFile(QStringLiteral("май.csv"));
    const QString missing = m_dir.filePath(QStringLiteral("нет.csv"));
    // The expected message is taken from the list reader itself, run here on the same missing
    // path. If it does not throw, the text is empty and the assertion below stops the test.
    const QString refusedFile = [&] {
        try {
            provision::ObjectList::Load(missing);
        } catch (const std::runtime_error &e) {
            return QString::fromUtf8(e.what()).section(u'\n', 0, 0);
        }
        return QString();
    }();
    ASSERT_FALSE(refusedFile.isEmpty());
    // Ends after the slash, so no database is named.
    const QString badUrl = QStringLiteral("postgresql://bench@127.0.0.1/");
    const QString login
        = QStringLiteral("Общая база %1 не приняла пользователя bench: неверное имя пользователя "
                         "или пароль")
              .arg(url());
    // Loaded beforehand, so that the cases naming «май» can't fail merely because the list is
    // missing.
    ASSERT_EQ(cli({"list-load", "--db", url(), file}).exitCode, 0);

    struct Case
    {
        const char *name;
        QStringList arguments;
        QString password; // null: none in the environment
        int exitCode;
        QString firstLine;
    };
    // Exit code 2 stands for arguments, files or lists that are refused, and 8 for a database that
    // can't be reached or does not accept the login. A wrong password and an absent one share the
    // same message.
    const Case cases[] = {
        {"an address not of the form", {"status", "--db", badUrl}, kPassword, 2,
            "Адрес общей базы «" + badUrl
                + "» не принят: адрес не того вида. Нужен адрес вида "
                  "postgresql://пользователь@сервер/база (или "
                  "postgresql://пользователь@сервер:порт/база)"},
        {"no server there", {"status", "--db", noServer, "--list", "май"}, kPassword, 8,
            "Нет связи с общей базой " + noServer + ": сервер не отвечает или недоступен"},
        {"a wrong password", {"list-load", "--db", url(), file, "--replace", "--quiet"},
            QStringLiteral("wrong"), 8, login},
        {"no password at all", {"export-record", "--db", url(), "--list", "май"}, QString(), 8,
            login},
        {"no such list", {"status", "--db", url(), "--list", "нет"}, kPassword, 2,
            "В общей базе нет списка «нет»"},
        {"no such list to export", {"export-record", "--db", url(), "--list", "нет"}, kPassword, 2,
            "В общей базе нет списка «нет»"},
        {"no database named", {"list-load", file}, kPassword, 2, "не указана общая база (--db)"},
        {"no list file", {"list-load", "--db", url()}, kPassword, 2, "не указан файл списка"},
        {"a list file refused", {"list-load", "--db", url(), missing}, kPassword, 2, refusedFile},
        {"no list to export", {"export-record", "--db", url()}, kPassword, 2,
            "не указано имя списка в общей базе (--list)"},
        {"an unknown option", {"status", "--db", url(), "--password", "x"}, kPassword, 2,
            "Неизвестный параметр «password»."},
    };
    for (const Case &c : cases) {
        for (const bool json : {false, true}) {
            // export-record refuses --json first; that refusal is tried below.
            if (json && c.arguments.first() == "export-record")
                continue;
            SCOPED_TRACE(std::string(c.name) + (json ? ", --json" : ""));
            // --json goes at the end, after the case's own arguments, and the same exit code and
            // first line are expected with it and without it.
            const CliRun run = runCli(json ? c.arguments + QStringList {"--json"} : c.arguments,
                environment(m_home, c.password));
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
            EXPECT_EQ(run.firstError(), c.firstLine) << run.err.toStdString();
            if (json) {
                // A failure still prints a JSON document on stdout, with the message repeated in
                // "error"; without --json stdout stays empty.
                const QJsonObject object = jsonOf(run);
                EXPECT_EQ(object["exitCode"], c.exitCode);
                EXPECT_EQ(object["error"].toString().section(u'\n', 0, 0), c.firstLine);
            } else {
                EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            }
            // No password is ever shown.
            EXPECT_FALSE(run.err.contains(kPassword) || run.text().contains(kPassword));
            // A null password has to be skipped: contains() is true for an empty string, so the
            // check would fail on every output.
            if (!c.password.isNull()) {
                EXPECT_FALSE(run.err.contains(c.password) || run.text().contains(c.password));
            }
        }
    }

    // export-record's stdout is the record itself: --json is refused, in JSON.
    const CliRun run = cli({"export-record", "--db", url(), "--list", "май", "--json"});
    // The list exists and the password is right, so the refusal can only come from the combination
    // of options.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.firstError(),
        "export-record выводит в stdout сам протокол: --json к нему не применяется");
    EXPECT_EQ(jsonOf(run)["exitCode"], 2);
}

} // namespace
