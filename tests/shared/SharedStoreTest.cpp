// The shared database of lists and the record, against a PostgreSQL server of the test's own:
// one server for the program, a database of its own for each test.

#include "provision/SharedStore.h"

#include "provision/Messages.h"
#include "provision/RecordChain.h"
#include "tests/support/Files.h"
#include "tests/support/LockFile.h"
#include "tests/support/PgServer.h"
#include "tests/support/PrintText.h"
#include "tests/support/RecordRows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#ifdef VELRIS_CLI
#include "tools/VirtualDevice.h"

#include <QProcess>

#include <map>
#include <set>
#endif

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <tuple>

namespace {

using protocol::TDeviceSettings;
using provision::ObjectList;
using provision::SharedStore;
using provision::StoreAddress;
using provision::StoreError;
using provision::WriteRecord;

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench's \"pass\"");

testsupport::PgServer *server = nullptr;
QString serverError;

// What a unit that stored one number wrong reports back.
TDeviceSettings otherNumber2(TDeviceSettings values)
{
    values.number2 = u"+70000000002";
    return values;
}

TDeviceSettings unit(int n)
{
    const QString object = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    const auto number = [n](int k) {
        return QStringLiteral("+7999%1%2").arg(n, 5, 10, QLatin1Char('0')).arg(k).toStdU16String();
    };
    return {object.toStdU16String(), number(1), number(2), number(3), number(4)};
}

// A centre's list of units first..last, read by the CSV reader, with an address column.
ObjectList centreList(const QTemporaryDir &dir, const std::vector<TDeviceSettings> &units)
{
    QByteArray bytes = "Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Договор\r\n";
    int n = 0;
    for (const TDeviceSettings &u : units) {
        bytes += QStringLiteral("ул. Лесная, %1;%2;%3;%4;%5;%6;Д-%1\r\n")
                     .arg(QString::number(++n), QString::fromStdU16String(u.objectNumber),
                         QString::fromStdU16String(u.number1), QString::fromStdU16String(u.number2),
                         QString::fromStdU16String(u.number3), QString::fromStdU16String(u.number4))
                     .toUtf8();
    }
    static int files = 0;
    return ObjectList::Load(
        testsupport::writeFile(dir, QStringLiteral("list%1.csv").arg(++files), bytes));
}

std::vector<TDeviceSettings> units(int count)
{
    std::vector<TDeviceSettings> all;
    for (int n = 1; n <= count; ++n)
        all.push_back(unit(n));
    return all;
}

std::string text(const TDeviceSettings &values)
{
    return QString::fromStdU16String(values.objectNumber + u' ' + values.number1 + u' '
        + values.number2 + u' ' + values.number3 + u' ' + values.number4)
        .toStdString();
}

class SharedStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (testsupport::PgServer::BinDir().isEmpty())
            GTEST_SKIP() << "no PostgreSQL server installed (Debian's postgresql package)";
        ASSERT_TRUE(server && serverError.isEmpty())
            << "the test's PostgreSQL server did not start: " << serverError.toStdString();
        static int databases = 0;
        m_database = QStringLiteral("t%1").arg(++databases);
        // Made by the test as a constant name: no value of the program's.
        ASSERT_EQ(server->Exec(QStringLiteral("postgres"),
                      {QStringLiteral("CREATE DATABASE %1 OWNER bench").arg(m_database)}),
            QString());
    }

    StoreAddress address() const { return StoreAddress::Parse(server->Url(m_database, kUser)); }
    std::unique_ptr<SharedStore> store(const QString &bench, SharedStore::Timing timing = {})
    {
        auto made = std::make_unique<SharedStore>(address(),
            SharedStore::Identity {
                QStringLiteral("оператор ") + bench, QStringLiteral("pc"), bench},
            timing);
        made->Open(kPassword);
        return made;
    }

    QTemporaryDir m_dir;
    QString m_database;
};

TEST(StoreAddress, IsReadAsAUrlItsParametersCheckedAndAPasswordNeverShown)
{
    using Parameters = std::vector<std::pair<QString, QString>>;
    struct Case
    {
        const char *name;
        QString url;
        QString shown; // the address read back, or as its refusal shows it
        QString refusal; // empty: taken
        Parameters parameters = {};
        QString secret = {}; // what the refusal must never show
    };
    const QString password = provision::StoreAddressHasPassword();
    const QString notUrl = provision::StoreAddressNotUrl();
    const Case cases[] = {
        {"host and port", "postgresql://ivanov@office-pc:5433/lists",
            "postgresql://ivanov@office-pc:5433/lists", {}},
        {"the port left out is 5432", "postgres://ivanov@10.0.0.5/lists",
            "postgresql://ivanov@10.0.0.5:5432/lists", {}},
        {"an IPv6 address", "postgresql://ivanov@[::1]:6000/lists",
            "postgresql://ivanov@[::1]:6000/lists", {}},
        {"user and database percent-encoded", "postgresql://ivan%40corp@office-pc/%D1%81%20%0A",
            "postgresql://ivan%40corp@office-pc:5432/с%20%0A", {}},
        {"libpq's parameters",
            "postgresql://ivanov@office-pc/lists?sslmode=verify-full&"
            "sslrootcert=/etc/velris/root%20ca.crt",
            "postgresql://ivanov@office-pc:5432/lists?sslmode=verify-full&sslrootcert=/etc/velris/"
            "root%20ca.crt",
            {}, {{"sslmode", "verify-full"}, {"sslrootcert", "/etc/velris/root ca.crt"}}},
        {"a semicolon in a value", "postgresql://ivanov@office-pc/l?application_name=a%3Bb",
            "postgresql://ivanov@office-pc/l?application_name=a%3Bb",
            provision::StoreParameterSemicolon("application_name")},
        {"a parameter's value as data",
            "postgresql://ivanov@office-pc/lists?sslmode=require&"
            "application_name=x%27%20dbname%3D%5C",
            "postgresql://ivanov@office-pc:5432/lists?sslmode=require&application_name=x%27%20"
            "dbname%3D%5C",
            {}, {{"sslmode", "require"}, {"application_name", "x' dbname=\\"}}},
        {"a password", "postgresql://ivanov:secret@office-pc/lists",
            "postgresql://ivanov:***@office-pc/lists", password, {}, "secret"},
        {"an empty password", "postgresql://ivanov:@office-pc/lists",
            "postgresql://ivanov:***@office-pc/lists", password},
        {"a password with @", "postgresql://ivanov:p@ss@office-pc/lists",
            "postgresql://ivanov:***@office-pc/lists", password, {}, "p@ss"},
        {"a password with /, ? and #", "postgresql://ivanov:s/e?c#r@et@office-pc/lists",
            "postgresql://ivanov:***@office-pc/lists", password, {}, "s/e?c#r@et"},
        {"a password with %40", "postgresql://ivanov:p%40ss@office-pc/lists?sslmode=require",
            "postgresql://ivanov:***@office-pc/lists?sslmode=require", password, {}, "p%40ss"},
        {"a password in the query",
            "postgresql://ivanov@office-pc/lists?sslmode=require&"
            "password=se&cret=1",
            "postgresql://ivanov@office-pc/lists?sslmode=require&password=***", password, {},
            "se&cret"},
        {"a key's password encoded", "postgresql://ivanov@office-pc/lists?sslpass%77ord=s3cr",
            "postgresql://ivanov@office-pc/lists?sslpass%77ord=***", password, {}, "s3cr"},
        {"a password, no database", "postgresql://ivanov:p@ss/w@office-pc",
            "postgresql://ivanov:***@office-pc", password, {}, "ss/w"},
        {"a password that reads as a host", "postgresql://ivanov:p@ss/w@office-pc/lists?a=@b",
            "postgresql://ivanov:***@b", password, {}, "ss/w"},
        {"a password in a query not of the form", "postgresql://ivanov@office pc/l?password=s3cr",
            "postgresql://ivanov@office pc/l?***", notUrl, {}, "s3cr"},
        {"port 0", "postgresql://ivanov@office-pc:0/lists", "postgresql://ivanov@office-pc:0/lists",
            provision::StoreAddressBadPort()},
        {"port 70000", "postgresql://ivanov@office-pc:70000/lists",
            "postgresql://ivanov@office-pc:70000/lists", provision::StoreAddressBadPort()},
        {"no user", "postgresql://office-pc/lists", "postgresql://office-pc/lists", notUrl},
        {"no database", "postgresql://ivanov@office-pc/", "postgresql://ivanov@office-pc/", notUrl},
        {"another scheme", "mysql://ivanov@office-pc/lists", "mysql://ivanov@office-pc/lists",
            notUrl},
        {"a line end in it", "postgresql://ivanov@office\npc/lists",
            "postgresql://ivanov@office\npc/lists", notUrl},
        {"a % not encoding", "postgresql://iva%4@office-pc/lists",
            "postgresql://iva%4@office-pc/lists", notUrl},
        {"a NUL encoded", "postgresql://ivanov@office-pc/l%00",
            "postgresql://ivanov@office-pc/l%00", notUrl},
        {"a parameter without a value", "postgresql://ivanov@office-pc/l?sslmode",
            "postgresql://ivanov@office-pc/l?sslmode", notUrl},
        {"an unknown parameter", "postgresql://ivanov@office-pc/l?sslmod=require",
            "postgresql://ivanov@office-pc/l?sslmod=require",
            provision::StoreParameterUnknown("sslmod")},
        {"the address's own", "postgresql://ivanov@office-pc/l?host=elsewhere",
            "postgresql://ivanov@office-pc/l?host=elsewhere",
            provision::StoreParameterInAddress("host")},
        {"the program's own", "postgresql://ivanov@office-pc/l?connect_timeout=0",
            "postgresql://ivanov@office-pc/l?connect_timeout=0",
            provision::StoreParameterOfProgram("connect_timeout")},
        {"a parameter twice", "postgresql://ivanov@office-pc/l?sslmode=require&sslmode=disable",
            "postgresql://ivanov@office-pc/l?sslmode=require&sslmode=disable",
            provision::StoreParameterTwice("sslmode")},
        {"an sslmode libpq has not", "postgresql://ivanov@office-pc/l?sslmode=yes",
            "postgresql://ivanov@office-pc/l?sslmode=yes",
            provision::StoreBadSslMode(
                {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const StoreAddress address = StoreAddress::Parse(c.url);
            EXPECT_TRUE(c.refusal.isEmpty());
            EXPECT_EQ(address.ToString(), c.shown);
            if (!c.parameters.empty()) {
                EXPECT_EQ(address.parameters, c.parameters);
            }
            // Read back, the address is the same address.
            EXPECT_EQ(StoreAddress::Parse(address.ToString()).ToString(), c.shown);
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Address);
            EXPECT_EQ(
                QString::fromUtf8(e.what()), provision::StoreAddressRefused(c.shown, c.refusal));
            // One line, whatever the address held.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(u'\n'));
            if (!c.secret.isEmpty()) {
                EXPECT_FALSE(QString::fromUtf8(e.what()).contains(c.secret)) << e.what();
            }
        }
    }
    EXPECT_EQ(provision::StoreAddressRefused(
                  "postgresql://ivanov:***@office-pc/lists", provision::StoreAddressHasPassword()),
        "Адрес общей базы «postgresql://ivanov:***@office-pc/lists» не принят: пароль в адресе не "
        "указывают: его берут из PGPASSWORD, файла ~/.pgpass или окна подключения. Нужен адрес "
        "вида postgresql://пользователь@сервер/база (или "
        "postgresql://пользователь@сервер:порт/база)");

    // Each value quoted for libpq: none adds a parameter of its own.
    EXPECT_EQ(StoreAddress::Parse("postgresql://i@h/d?application_name=x%27%20dbname%3D%5C&"
                                  "sslmode=require")
                  .ConnectOptions(),
        QStringList({"application_name='x\\' dbname=\\\\'", "sslmode='require'"}));
}

TEST_F(SharedStoreTest, ConnectingFailsClearly)
{
    const int unused = [] {
        // A port the server is not on: its own, plus one, is free often enough; the test says
        // which it used.
        return server->port() == 65535 ? 65534 : server->port() + 1;
    }();
    struct Case
    {
        const char *name;
        QString url;
        QString password;
        StoreError::Kind kind;
        QString firstLine;
    };
    const QString at = QStringLiteral("127.0.0.1:%1").arg(server->port());
    const Case cases[] = {
        {"no server there",
            QStringLiteral("postgresql://bench@127.0.0.1:%1/%2").arg(unused).arg(m_database),
            kPassword, StoreError::Kind::Unreachable,
            QStringLiteral("Нет связи с общей базой postgresql://bench@127.0.0.1:%1/%2: сервер не "
                           "отвечает или недоступен")
                .arg(unused)
                .arg(m_database)},
        {"a wrong password", server->Url(m_database, kUser), QStringLiteral("wrong"),
            StoreError::Kind::Login,
            QStringLiteral("Общая база postgresql://bench@%1/%2 не приняла пользователя bench: "
                           "неверное имя пользователя или пароль")
                .arg(at, m_database)},
        {"no such user", server->Url(m_database, QStringLiteral("nobody")), kPassword,
            StoreError::Kind::Login,
            QStringLiteral("Общая база postgresql://nobody@%1/%2 не приняла пользователя nobody: "
                           "неверное имя пользователя или пароль")
                .arg(at, m_database)},
        {"no such database", server->Url(QStringLiteral("nosuch"), kUser), kPassword,
            StoreError::Kind::NoDatabase,
            QStringLiteral("На сервере postgresql://bench@%1/nosuch нет базы «nosuch»").arg(at)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedStore store(StoreAddress::Parse(c.url), {"оператор", "pc", "pc:COM1"});
        try {
            store.Open(c.password);
            ADD_FAILURE() << "connected";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(QString::fromUtf8(e.what()).section(u'\n', 0, 0), c.firstLine);
            // The server's own words follow; the password is never among them.
            EXPECT_FALSE(QString::fromUtf8(e.what()).section(u'\n', 1).isEmpty());
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(c.password));
        }
        EXPECT_FALSE(store.IsOpen());
    }

    // With no password given, libpq's own PGPASSWORD is what logs in.
    qputenv("PGPASSWORD", kPassword.toUtf8());
    SharedStore store(address(), {"оператор", "pc", "pc:COM1"});
    EXPECT_NO_THROW(store.Open());
    qunsetenv("PGPASSWORD");
    EXPECT_TRUE(store.IsOpen());
}

// The address's query reaches libpq as parameters, each value whole: one that looks like more
// parameters is a value still.
TEST_F(SharedStoreTest, TheAddressParametersReachLibpqAsData)
{
    const QString base = server->Url(m_database, kUser);
    const QString hostile = QStringLiteral("x' dbname='postgres' user='postgres\\");
    SharedStore store(StoreAddress::Parse(base + "?sslmode=disable&application_name="
                          + QString::fromLatin1(QUrl::toPercentEncoding(hostile))),
        {"оператор", "pc", "pc:COM1"});
    ASSERT_NO_THROW(store.Open(kPassword));
    EXPECT_TRUE(store.Lists().empty());
    // Seen from the server: the bench's connection, to its database, as its user, so named.
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server->port());
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setUserName(QString::fromLatin1(testsupport::PgServer::kSuperuser));
        db.setPassword(QString::fromLatin1(testsupport::PgServer::kSuperPassword));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT datname, usename FROM pg_stat_activity WHERE "
                                     "application_name = ?"));
        query.addBindValue(hostile);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        ASSERT_TRUE(query.next()) << "no connection named " << hostile.toStdString();
        EXPECT_EQ(query.value(0).toString(), m_database);
        EXPECT_EQ(query.value(1).toString(), kUser);
        EXPECT_FALSE(query.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));

    // The test's server speaks no SSL: libpq says so when the address asks for it.
    SharedStore secure(
        StoreAddress::Parse(base + "?sslmode=require"), {"оператор", "pc", "pc:COM1"});
    try {
        secure.Open(kPassword);
        ADD_FAILURE() << "connected without SSL";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Unreachable) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).section(u'\n', 1).contains("SSL")) << e.what();
    }
}

TEST_F(SharedStoreTest, LoadClaimVerifyResumeAndExport)
{
    const ObjectList list = centreList(m_dir, units(3));
    auto first = store(QStringLiteral("pc-1:COM3"));
    EXPECT_EQ(first->LoadList(QStringLiteral("май"), list), 3);

    // The list as stored is the list as read, the centre's other columns with it.
    const ObjectList stored = first->List(QStringLiteral("май"));
    EXPECT_EQ(stored.otherColumns(), (QStringList {"Адрес", "Договор"}));
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored.rows()[i].line, i + 2);
        EXPECT_EQ(text(stored.rows()[i].values()), text(unit(i + 1)));
        EXPECT_EQ(stored.rows()[i].others,
            (QStringList {
                QStringLiteral("ул. Лесная, %1").arg(i + 1), QStringLiteral("Д-%1").arg(i + 1)}));
        EXPECT_FALSE(stored.rows()[i].done());
    }

    const std::optional<SharedStore::Claim> claim = first->ClaimNext(QStringLiteral("май"));
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->index, 0);
    EXPECT_EQ(claim->line, 2);
    EXPECT_EQ(text(claim->values), text(unit(1)));
    EXPECT_EQ(claim->other.value(1), "Д-1");

    // The record's rows as the CSV record writes them, the database's export beside them.
    const std::vector<WriteRecord::Row> rows {
        testsupport::recordRow("2026-05-04", "10:00:00", "COM3 (/dev/ttyUSB0)", unit(1)),
        testsupport::checkRow("2026-05-04", "10:00:20", "COM3 (/dev/ttyUSB0)", unit(1)),
        testsupport::recordRow("2026-05-04", "10:01:00", "COM3 (/dev/ttyUSB0)", unit(2)),
    };
    WriteRecord csv;
    csv.Start(m_dir.filePath(QStringLiteral("record.csv")));
    for (const WriteRecord::Row &row : rows) {
        EXPECT_EQ(csv.Add(row), std::nullopt);
        EXPECT_EQ(first->AddRecord(row, QStringLiteral("май")), std::nullopt);
    }
    csv.Stop();
    EXPECT_EQ(first->Waiting(), 0);

    // Another PC resumes from the database: row 1 is done, row 2 is its next.
    auto second = store(QStringLiteral("pc-2:COM1"));
    const std::vector<TDeviceSettings> verified = second->Verified(QStringLiteral("май"));
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(text(verified[0]), text(unit(1)));
    EXPECT_TRUE(second->List(QStringLiteral("май")).rows()[0].done());
    const std::optional<SharedStore::Claim> next = second->ClaimNext(QStringLiteral("май"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->index, 1);

    const SharedStore::Status status = second->ListStatus(QStringLiteral("май"));
    EXPECT_EQ(status.verified, 1);
    EXPECT_EQ(status.taken, 1);
    EXPECT_EQ(status.failed, 0);
    EXPECT_EQ(status.left, 1);
    ASSERT_EQ(status.rows.size(), 3u);
    EXPECT_EQ(status.rows[0].state, SharedStore::State::Verified);
    EXPECT_EQ(status.rows[0].bench, "pc-1:COM3");
    EXPECT_EQ(status.rows[0].operatorName, "оператор pc-1:COM3");
    EXPECT_EQ(status.rows[0].at.toLocalTime().toString(Qt::ISODate), "2026-05-04T10:00:20");
    EXPECT_EQ(status.rows[1].state, SharedStore::State::Taken);
    EXPECT_EQ(status.rows[1].bench, "pc-2:COM1");
    EXPECT_EQ(status.rows[2].state, SharedStore::State::Left);
    // The server's counts are the same, in every state.
    const auto sameCounts = [&](const SharedStore::Status &rows) {
        const SharedStore::Status counted = second->ListCounts(QStringLiteral("май"));
        EXPECT_TRUE(counted.rows.empty());
        EXPECT_EQ(std::tuple(counted.verified, counted.taken, counted.failed, counted.left),
            std::tuple(rows.verified, rows.taken, rows.failed, rows.left));
    };
    sameCounts(status);

    // A check that differs marks the row its bench holds failed; given back, it is left again.
    EXPECT_EQ(second->AddRecord(testsupport::checkRow("2026-05-04", "10:02:00", "COM1", unit(2),
                                    otherNumber2(unit(2))),
                  QStringLiteral("май")),
        std::nullopt);
    EXPECT_TRUE(second->Release(QStringLiteral("май"), 1));
    EXPECT_FALSE(second->Release(QStringLiteral("май"), 1));
    const SharedStore::Status after = second->ListStatus(QStringLiteral("май"));
    EXPECT_EQ(after.failed, 1);
    EXPECT_EQ(after.rows[1].state, SharedStore::State::Failed);
    EXPECT_EQ(after.rows[1].bench, "pc-2:COM1");
    sameCounts(after);

    // The export of the list's rows is the CSV record's file of them, byte for byte, its chain
    // the same.
    std::vector<WriteRecord::Row> all = rows;
    all.push_back(
        testsupport::checkRow("2026-05-04", "10:02:00", "COM1", unit(2), otherNumber2(unit(2))));
    const QByteArray csvBytes = testsupport::readFile(m_dir.filePath(QStringLiteral("record.csv")));
    EXPECT_EQ(testsupport::recordBytes(rows), csvBytes);
    EXPECT_EQ(first->ExportRecord(QStringLiteral("май")), testsupport::recordBytes(all));
    // Typed, with what the export has no columns for.
    const std::vector<WriteRecord::Row> typed = first->RecordRows(QStringLiteral("май"));
    ASSERT_EQ(typed.size(), 4u);
    EXPECT_EQ(typed[3].result, provision::RecordResult::Differs);
    EXPECT_EQ(typed[3].readBack.number2, u"+70000000002");
    EXPECT_EQ(typed[3].list, "май");
    EXPECT_FALSE(typed[3].run.isEmpty());
    EXPECT_EQ(typed[3].link, first->RecordTip(QStringLiteral("май")));
    EXPECT_TRUE(typed[3].link.startsWith("4:"));
    EXPECT_EQ(first->RecordRows(QStringLiteral("май"), QDate(2026, 5, 5)).size(), 0u);

    EXPECT_THROW(
        {
            try {
                first->ExportRecord(QStringLiteral("июнь"));
            } catch (const StoreError &e) {
                EXPECT_EQ(e.kind(), StoreError::Kind::NoList);
                EXPECT_STREQ(e.what(), "В общей базе нет списка «июнь»");
                throw;
            }
        },
        StoreError);
}

TEST_F(SharedStoreTest, AnObjectNumberOnTwoRowsIsRefusedByTheDatabase)
{
    std::vector<TDeviceSettings> all = units(5);
    all[3].objectNumber = all[1].objectNumber;
    const ObjectList list = centreList(m_dir, all);
    auto bench = store(QStringLiteral("pc-1:COM3"));
    try {
        bench->LoadList(QStringLiteral("май"), list);
        ADD_FAILURE() << "loaded";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Refused);
        EXPECT_STREQ(e.what(),
            "Список «май» не загружен в общую базу: Номер объекта 002 "
            "встречается в строках 3 и 5");
    }
    EXPECT_TRUE(bench->Lists().empty());

    // The database itself holds the rule, whoever writes to it.
    bench->LoadList(QStringLiteral("май"), centreList(m_dir, units(2)));
    const QString said = server->Exec(m_database,
        {QStringLiteral(
            "INSERT INTO velris_rows (list_id, position, line, object_number, number1, "
            "number2, number3, number4, other) SELECT list_id, 9, 9, object_number, '', "
            "'', '', '', '[]' FROM velris_rows WHERE position = 0")});
    EXPECT_TRUE(said.contains("velris_rows_object")) << said.toStdString();
}

TEST_F(SharedStoreTest, ASecondLoadIsRefusedAndReplaceKeepsTheVerifiedRows)
{
    auto bench = store(QStringLiteral("pc-1:COM3"));
    bench->LoadList(QStringLiteral("май"), centreList(m_dir, units(4)));
    for (const int n : {1, 3})
        bench->AddRecord(testsupport::checkRow("2026-05-04", "10:00:00", "COM3", unit(n)),
            QStringLiteral("май"));

    try {
        bench->LoadList(QStringLiteral("май"), centreList(m_dir, units(4)));
        ADD_FAILURE() << "loaded twice";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::ListExists);
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).startsWith("Список «май» уже загружен в общую базу ("))
            << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(", оператор pc-1:COM3)")) << e.what();
    }

    // The centre's new list: unit 3's numbers changed, unit 5 new, unit 1 as before.
    std::vector<TDeviceSettings> renewed = units(5);
    renewed[2].number4 = u"+70000000000";
    EXPECT_EQ(bench->LoadList(QStringLiteral("май"), centreList(m_dir, renewed), true), 5);
    const ObjectList stored = bench->List(QStringLiteral("май"));
    ASSERT_EQ(stored.size(), 5);
    std::vector<bool> done;
    for (const provision::ListRow &row : stored.rows())
        done.push_back(row.done());
    EXPECT_EQ(done, (std::vector<bool> {true, false, false, false, false}));
    EXPECT_EQ(text(stored.rows()[2].values()), text(renewed[2]));
    const SharedStore::Status status = bench->ListStatus(QStringLiteral("май"));
    EXPECT_EQ(status.rows[0].bench, "pc-1:COM3");
    EXPECT_EQ(status.verified, 1);
    EXPECT_EQ(status.left, 4);
}

TEST_F(SharedStoreTest, EveryValueGoesInAsAParameter)
{
    const QString hostile = QStringLiteral("O'Brien \"Ltd\"'; DROP TABLE velris_rows; --");
    // And what COPY's text format and JSON would read as their own: tabs, line ends, "\\N".
    const TDeviceSettings values {
        u"'; DROP TABLE velris_lists; --", u"\"1\"", u"'", u"\\", u"$1\t\r\n\\N"};
    provision::ListRow row;
    row.line = 2;
    // A list row holds only what a unit stores.
    EXPECT_FALSE(row.SetValues(values));
    ASSERT_TRUE(row.SetValues({u"007", u"+79990000001", u"", u"", u""}));
    row.others = {hostile, QStringLiteral("?"), QStringLiteral(":name"),
        QStringLiteral("\\N\t\"\\\"\n\x01\r\\"), QString()};
    const ObjectList list = ObjectList::FromRows(
        hostile, {hostile, QStringLiteral("'"), QStringLiteral("\"")}, {row});
    auto bench = store(hostile.left(20));
    bench->LoadList(hostile, list);
    const ObjectList stored = bench->List(hostile);
    EXPECT_EQ(stored.path(), hostile);
    EXPECT_EQ(stored.otherColumns(), list.otherColumns());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(text(stored.rows()[0].values()), text(row.values()));
    EXPECT_EQ(stored.rows()[0].others, row.others);

    // A cell that would start a formula is stored as it came, and exported, and chained, safe:
    // in a unit's values as a frame left (a unit reports what it holds), and beside the row's.
    const WriteRecord::Row written
        = testsupport::recordRow(hostile, "'", "=cmd|' /C calc'!A0\t" + hostile, values);
    const WriteRecord::Row checked
        = testsupport::checkRow(hostile, "'", "=cmd|' /C calc'!A0\t" + hostile, row.values());
    EXPECT_EQ(bench->AddRecord(written, hostile), std::nullopt);
    EXPECT_EQ(bench->AddRecord(checked, hostile), std::nullopt);
    EXPECT_EQ(bench->ExportRecord(hostile), testsupport::recordBytes({written, checked}));
    EXPECT_EQ(bench->Verified(hostile).size(), 1u);
    EXPECT_EQ(bench->Lists().size(), 1u);
    // A value changed in the database by hand to one no unit stores: the list is not read.
    const QString changed = server->Exec(m_database,
        {QStringLiteral("UPDATE velris_rows SET number2 = '''; DROP TABLE velris_lists; --' "
                        "WHERE line = 2")});
    ASSERT_FALSE(changed.contains("ERROR")) << changed.toStdString();
    try {
        bench->List(hostile);
        ADD_FAILURE() << "read";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Refused);
        EXPECT_EQ(QString::fromUtf8(e.what()),
            "Список «" + provision::ShownText(hostile)
                + "» из общей базы не прочитан: строка 2, «НОМЕР 2» — символы, которые прибор "
                  "не сохранит: «'; DROP TABLE velris_lists; --»");
    }
}

TEST_F(SharedStoreTest, TwoBenchesClaimingAtOnceNeverGetTheSameRow)
{
    // Several rounds, each a new list of 12, claimed by two benches as fast as they can.
    const int rounds = 5;
    auto loader = store(QStringLiteral("loader"));
    for (int r = 0; r < rounds; ++r)
        loader->LoadList(QStringLiteral("list %1").arg(r), centreList(m_dir, units(12)));
    const StoreAddress at = address();
    std::vector<int> claimed[2];
    std::atomic<int> ready {0};
    std::string errors[2];
    const auto bench = [&](int b) {
        try {
            SharedStore store(at,
                {QStringLiteral("оператор"), QStringLiteral("pc"),
                    QStringLiteral("pc:COM%1").arg(b + 1)});
            store.Open(kPassword);
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                while (const auto claim = store.ClaimNext(QStringLiteral("list %1").arg(r)))
                    claimed[b].push_back(r * 100 + claim->index);
            }
        } catch (const std::exception &e) {
            errors[b] = e.what();
        }
    };
    std::thread one(bench, 0);
    std::thread two(bench, 1);
    one.join();
    two.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    std::multiset<int> all(claimed[0].begin(), claimed[0].end());
    all.insert(claimed[1].begin(), claimed[1].end());
    std::set<int> expected;
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 12; ++i)
            expected.insert(r * 100 + i);
    EXPECT_EQ(all.size(), expected.size());
    EXPECT_EQ(std::set<int>(all.begin(), all.end()), expected);
    for (const int row : expected)
        EXPECT_EQ(all.count(row), 1u) << row;
}

TEST_F(SharedStoreTest, AClaimWithoutHeartbeatComesBackToTheOtherBench)
{
    SharedStore::Timing timing;
    timing.claimSeconds = 1;
    auto loader = store(QStringLiteral("loader"));
    loader->LoadList(QStringLiteral("май"), centreList(m_dir, units(2)));
    auto a = store(QStringLiteral("pc-1:COM1"), timing);
    auto b = store(QStringLiteral("pc-2:COM1"), timing);
    ASSERT_EQ(a->ClaimNext(QStringLiteral("май"))->index, 0);
    ASSERT_EQ(b->ClaimNext(QStringLiteral("май"))->index, 1);

    // While a bench beats, its row stays its own, well past the claim's time.
    QDeadlineTimer beating(2500);
    while (!beating.hasExpired()) {
        EXPECT_EQ(a->Heartbeat(), 1);
        EXPECT_EQ(b->Heartbeat(), 1);
        EXPECT_EQ(b->ClaimNext(QStringLiteral("май")), std::nullopt);
        QThread::msleep(200);
    }
    // Its heartbeat stopped (the bench died): the row goes to the other bench after the time.
    std::optional<SharedStore::Claim> taken;
    QDeadlineTimer patience(10000);
    while (!taken && !patience.hasExpired()) {
        EXPECT_EQ(b->Heartbeat(), 1);
        taken = b->ClaimNext(QStringLiteral("май"));
        QThread::msleep(100);
    }
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->index, 0);
    EXPECT_EQ(a->Heartbeat(), 0);
    EXPECT_EQ(b->AddRecord(testsupport::checkRow("2026-05-04", "10:00:00", "COM1", unit(1)), "май"),
        std::nullopt);
    EXPECT_EQ(b->ListStatus(QStringLiteral("май")).rows[0].bench, "pc-2:COM1");

    // A bench that stops gives its rows back at once; a verified row is never handed out.
    EXPECT_EQ(b->ReleaseAll(), 1);
    const auto again = a->ClaimNext(QStringLiteral("май"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->index, 1);
    EXPECT_EQ(a->ClaimNext(QStringLiteral("май")), std::nullopt);
    EXPECT_EQ(a->ClaimNext(QStringLiteral("май"), {1}), std::nullopt);
}

TEST_F(SharedStoreTest, TheServerStoppedAndStartedAgain)
{
    auto bench = store(QStringLiteral("pc-1:COM3"));
    bench->LoadList(QStringLiteral("май"), centreList(m_dir, units(4)));
    ASSERT_EQ(bench->ClaimNext(QStringLiteral("май"))->index, 0);
    server->Stop();

    // Every call says so and returns; the record rows wait, in order, with their own times.
    const std::vector<WriteRecord::Row> rows {
        testsupport::recordRow("2026-05-04", "10:00:00", "COM3", unit(1)),
        testsupport::checkRow("2026-05-04", "10:00:20", "COM3", unit(1)),
        testsupport::recordRow("2026-05-04", "10:00:40", "COM3", unit(2)),
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<QString> why = bench->AddRecord(rows[i], QStringLiteral("май"));
        ASSERT_TRUE(why);
        EXPECT_TRUE(why->startsWith(i == 0 ? "Связь с общей базой потеряна\n"
                                           : "Нет связи с общей базой postgresql://bench@"))
            << why->toStdString();
        EXPECT_EQ(bench->Waiting(), int(i + 1));
    }
    for (const auto &call :
        std::vector<std::function<void()>> {[&] { bench->ClaimNext(QStringLiteral("май")); },
            [&] { bench->Heartbeat(); }, [&] { bench->ListStatus(QStringLiteral("май")); }}) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const StoreError &e) {
            EXPECT_TRUE(e.connectionLost()) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Нет связи с общей базой "))
                << e.what();
        }
    }
    EXPECT_EQ(bench->WaitingRows().size(), 3u);
    EXPECT_EQ(bench->WaitingRows()[1].time, "10:00:20");

    QString error;
    ASSERT_TRUE(server->Run(&error)) << error.toStdString();
    EXPECT_EQ(bench->Flush(), std::nullopt);
    EXPECT_EQ(bench->Waiting(), 0);
    const QByteArray expected = testsupport::recordBytes(rows);
    EXPECT_EQ(bench->ExportRecord(QStringLiteral("май")), expected);
    EXPECT_EQ(bench->Verified(QStringLiteral("май")).size(), 1u);
    EXPECT_EQ(bench->Heartbeat(), 0);
}

TEST_F(SharedStoreTest, ASchemaNewerThanTheProgramIsRefused)
{
    store(QStringLiteral("pc-1:COM3"));
    ASSERT_EQ(server->Exec(m_database, {QStringLiteral("UPDATE velris_schema SET version = 3")}),
        QString());
    SharedStore newer(address(), {"оператор", "pc", "pc:COM1"});
    try {
        newer.Open(kPassword);
        ADD_FAILURE() << "opened";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::SchemaNewer);
        EXPECT_EQ(QString::fromUtf8(e.what()),
            QStringLiteral("Общая база %1 создана более новой версией программы (версия схемы 3, "
                           "эта программа знает версии до 2): обновите программу")
                .arg(address().ToString()));
    }
}

// A database an earlier program made, its record without a chain, is brought up to this
// program's in place: its rows chained in the order they went in, the list keeping the tip, and
// rows after that chained on from it.
TEST_F(SharedStoreTest, ADatabaseOfTheFirstSchemaIsMigratedAndItsRecordChained)
{
    {
        auto first = store(QStringLiteral("pc-1:COM3"));
        first->LoadList(QStringLiteral("май"), centreList(m_dir, units(3)));
    }
    // Back to the first schema, with two rows as the earlier program wrote them.
    ASSERT_EQ(
        server->Exec(m_database,
            {QStringLiteral("DROP INDEX velris_record_chain"),
                QStringLiteral("ALTER TABLE velris_lists DROP COLUMN record_tip"),
                QStringLiteral("ALTER TABLE velris_record DROP COLUMN seq, DROP COLUMN hash, DROP "
                               "COLUMN before_read, DROP COLUMN before_object, DROP COLUMN "
                               "before_number1, DROP COLUMN before_number2, DROP COLUMN "
                               "before_number3, DROP COLUMN before_number4, DROP COLUMN list_line, "
                               "DROP COLUMN row_id, DROP COLUMN run"),
                QStringLiteral("UPDATE velris_schema SET version = 1"),
                QStringLiteral(
                    "INSERT INTO velris_record (uid, list_name, rec_date, rec_time, port, "
                    "object_number, number1, number2, number3, number4, result, operator, "
                    "pc, bench, program_version) VALUES "
                    "(gen_random_uuid(), 'май', '2026-05-04', '10:00:00', 'COM3', '001', "
                    "'+7999000011', '+7999000012', '+7999000013', '+7999000014', "
                    "'записано', 'ivanov', 'bench-pc', 'bench-pc:COM3', '1.0.0'), "
                    "(gen_random_uuid(), 'май', '2026-05-04', '10:00:20', 'COM3', '001', "
                    "'+7999000011', '+7999000012', '+7999000013', '+7999000014', "
                    "'не совпадают: НОМЕР 2', 'ivanov', 'bench-pc', 'bench-pc:COM3', "
                    "'1.0.0')")}),
        QString());
    auto bench = store(QStringLiteral("pc-1:COM3"));
    EXPECT_EQ(server->Exec(m_database,
                  {QStringLiteral("DO $$ BEGIN IF (SELECT max(version) FROM velris_schema) <> 2 "
                                  "THEN RAISE EXCEPTION 'not migrated'; END IF; END $$")}),
        QString());
    const WriteRecord::Row later = testsupport::checkRow("2026-05-04", "10:01:00", "COM3", unit(1));
    ASSERT_EQ(bench->AddRecord(later, QStringLiteral("май")), std::nullopt);
    const QByteArray exported = bench->ExportRecord(QStringLiteral("май"));
    provision::RecordReader reader(exported, "май");
    const provision::ChainCheck check = provision::CheckRecordChain(
        reader, provision::ChainLink::Parse(bench->RecordTip(QStringLiteral("май"))));
    EXPECT_FALSE(check.broken.has_value());
    EXPECT_EQ(check.rows, 3);
    const std::vector<WriteRecord::Row> rows = bench->RecordRows(QStringLiteral("май"));
    ASSERT_EQ(rows.size(), 3u);
    // The earlier rows as they were: nothing read before them, the mismatch naming its field.
    EXPECT_EQ(rows[0].before, std::nullopt);
    EXPECT_EQ(rows[1].result, provision::RecordResult::Differs);
    EXPECT_TRUE(rows[1].valuesReadBack);
    EXPECT_EQ(rows[2].result, provision::RecordResult::Verified);
    EXPECT_TRUE(exported.contains("\"не совпадают: НОМЕР 2\""));
}

#ifdef VELRIS_CLI
// Two benches, each a velris-cli batch on two adapters, work one list of the database: every row
// written and verified once, each record row naming the port it was checked on.
TEST_F(SharedStoreTest, TwoBatchesOfTwoPortsEachWorkOneListOnce)
{
    const std::unique_ptr<SharedStore> office = store(QStringLiteral("office"));
    ASSERT_EQ(office->LoadList(QStringLiteral("май"), centreList(m_dir, units(12))), 12);
    std::vector<std::unique_ptr<vdev::VirtualDevice>> devices;
    for (int i = 0; i < 4; ++i)
        devices.push_back(std::make_unique<vdev::VirtualDevice>());
    std::vector<std::unique_ptr<QProcess>> benches;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), kPassword);
    for (int b = 0; b < 2; ++b) {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment);
        program->setProgram(QStringLiteral(VELRIS_CLI));
        // Each unit is rewritten by the next row: the same virtual unit stands for each.
        program->setArguments({QStringLiteral("batch"),
            QString::fromStdString(devices[std::size_t(2 * b)]->slavePath()),
            QString::fromStdString(devices[std::size_t(2 * b + 1)]->slavePath()),
            QStringLiteral("--db"), address().ToString(), QStringLiteral("--list"),
            QStringLiteral("май"), QStringLiteral("--overwrite-done"), QStringLiteral("--wait"),
            QStringLiteral("10"), QStringLiteral("--operator"), QStringLiteral("bench%1").arg(b),
            QStringLiteral("--json")});
        program->start();
        ASSERT_TRUE(program->waitForStarted());
        benches.push_back(std::move(program));
    }
    for (const std::unique_ptr<QProcess> &program : benches) {
        ASSERT_TRUE(program->waitForFinished(60000));
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    }
    const SharedStore::Status status = office->ListStatus(QStringLiteral("май"));
    EXPECT_EQ(status.verified, 12);
    EXPECT_EQ(status.left + status.taken + status.failed, 0);
    // Each object number verified once, on one of the four ports, by the bench's operator.
    std::map<std::u16string, int> checked;
    std::set<QString> ports;
    std::set<QString> operators;
    for (const WriteRecord::Row &row : office->RecordRows(QStringLiteral("май"))) {
        if (row.result != provision::RecordResult::Verified)
            continue;
        ++checked[row.values.objectNumber];
        ports.insert(row.port);
        operators.insert(row.operatorName);
        EXPECT_GT(row.line, 0);
        EXPECT_GT(row.storeRowId, 0);
        // The unit held the row before's number: the virtual unit stands for every one.
        EXPECT_TRUE(row.before.has_value());
    }
    EXPECT_EQ(checked.size(), 12u);
    for (const auto &[object, times] : checked)
        EXPECT_EQ(times, 1) << QString::fromStdU16String(object).toStdString();
    EXPECT_EQ(ports.size(), 4u);
    EXPECT_EQ(operators, (std::set<QString> {"bench0", "bench1"}));
    // The rows of both processes in one chain, in the order they went in; the list keeps its tip.
    provision::RecordReader reader(office->ExportRecord(QStringLiteral("май")), "май");
    const provision::ChainCheck check = provision::CheckRecordChain(
        reader, provision::ChainLink::Parse(office->RecordTip(QStringLiteral("май"))));
    EXPECT_FALSE(check.broken.has_value());
    EXPECT_EQ(check.rows, 24);
    EXPECT_EQ(check.afterTip, 0);

    // A row changed by hand with psql: verify-record --db names its line, exit 1.
    QProcess psql;
    QProcessEnvironment admin = environment;
    psql.setProcessEnvironment(admin);
    psql.start(QStringLiteral("psql"),
        {QStringLiteral("-h"), address().host, QStringLiteral("-p"),
            QString::number(address().port), QStringLiteral("-U"), address().user,
            QStringLiteral("-d"), address().database, QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
            QStringLiteral("UPDATE velris_record SET number2 = '+70000000000' WHERE list_name = "
                           "'май' AND seq = 5")});
    ASSERT_TRUE(psql.waitForFinished(30000));
    ASSERT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
    QProcess verify;
    verify.setProcessEnvironment(environment);
    verify.start(QStringLiteral(VELRIS_CLI),
        {QStringLiteral("verify-record"), QStringLiteral("--db"), address().ToString(),
            QStringLiteral("--list"), QStringLiteral("май")});
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(verify.readAllStandardOutput()),
        "Протокол записи списка «май» в общей базе изменён: строка 6 изменена\n");
}

// A list's tip changed by hand: verify-record --db says so in its own words, not --tip's, and
// the benches still record, each row behind the last one the record has.
TEST_F(SharedStoreTest, AListsTipChangedByHandIsSaidAndStopsNoRow)
{
    const std::unique_ptr<SharedStore> bench = store(QStringLiteral("pc-1:COM3"));
    ASSERT_EQ(bench->LoadList(QStringLiteral("май"), centreList(m_dir, units(3))), 3);
    const auto add = [&](int n) {
        return bench->AddRecord(testsupport::checkRow("2026-05-04", "10:00:00", "COM3", unit(n)),
            QStringLiteral("май"));
    };
    ASSERT_EQ(add(1), std::nullopt);
    ASSERT_EQ(add(2), std::nullopt);
    const auto verify = [&] {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), kPassword);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELRIS_CLI),
            {QStringLiteral("verify-record"), QStringLiteral("--db"), address().ToString(),
                QStringLiteral("--list"), QStringLiteral("май")});
        EXPECT_TRUE(program.waitForFinished(30000));
        return std::pair(program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()));
    };
    const QString changed = QStringLiteral("Протокол записи списка «май» в общей базе изменён: ");
    struct Case
    {
        const char *name;
        QString statement;
        QString said;
    };
    const Case cases[] = {
        {"a tip that is no link", QStringLiteral("UPDATE velris_lists SET record_tip = 'x'"),
            changed + "хеш, который хранит список, — не хеш строки: «x»\n"},
        {"the last row deleted", QStringLiteral("DELETE FROM velris_record WHERE seq = 2"),
            changed + "с конца удалено строк: 1 (по хешу, который хранит список)\n"},
        {"a tip of the last row's number, not its hash",
            QStringLiteral("UPDATE velris_lists SET record_tip = '2:' || repeat('a', 64)"),
            changed + "строка 3 — не та, хеш которой хранит список\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(server->Exec(m_database,
                      {QStringLiteral("CREATE TABLE kept AS SELECT * FROM velris_record"),
                          QStringLiteral("CREATE TABLE kept_tip AS SELECT record_tip FROM "
                                         "velris_lists"),
                          c.statement}),
            QString());
        const auto [code, said] = verify();
        EXPECT_EQ(code, 1);
        EXPECT_EQ(said, c.said);
        ASSERT_EQ(
            server->Exec(m_database,
                {QStringLiteral("DELETE FROM velris_record"),
                    QStringLiteral("INSERT INTO velris_record SELECT * FROM kept"),
                    QStringLiteral("UPDATE velris_lists SET record_tip = (SELECT record_tip "
                                   "FROM kept_tip)"),
                    QStringLiteral("DROP TABLE kept"), QStringLiteral("DROP TABLE kept_tip")}),
            QString());
    }

    // With a tip no link, the next row still goes in, behind the last row: one chain.
    ASSERT_EQ(
        server->Exec(m_database, {QStringLiteral("UPDATE velris_lists SET record_tip = 'x'")}),
        QString());
    EXPECT_EQ(add(3), std::nullopt);
    EXPECT_EQ(bench->Waiting(), 0);
    const auto [code, said] = verify();
    EXPECT_EQ(code, 0) << said.toStdString();
    EXPECT_TRUE(said.startsWith(QStringLiteral(
        "Протокол записи списка «май» в общей базе не изменён: строк в цепочке 3, хеш последней "
        "строки 3:")))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral(
        "Хеш, который хранит список, — у последней строки: с конца ничего не удалено\n")))
        << said.toStdString();
}

// velris-cli batch on one virtual device against the test's database, its stderr gathered.
struct CliBench
{
    CliBench(const QString &address, const QStringList &more, const vdev::Behaviour &behaviour = {})
        : device(behaviour)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), kPassword);
        program.setProcessEnvironment(environment);
        // Both streams as a terminal shows them: progress and results in their order.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setProgram(QStringLiteral(VELRIS_CLI));
        program.setArguments(
            QStringList {QStringLiteral("batch"), QString::fromStdString(device.slavePath()),
                QStringLiteral("--db"), address, QStringLiteral("--list"), QStringLiteral("май"),
                QStringLiteral("--overwrite-done")}
            + more);
        program.start();
        EXPECT_TRUE(program.waitForStarted());
    }
    // Reads what the program said, and powers the unit for each wait it began but the first (the
    // unit comes powered), as an operator at the bench does.
    void take()
    {
        program.waitForReadyRead(50);
        err += QString::fromUtf8(program.readAllStandardOutput());
        for (; powered < err.count(QStringLiteral("Выполняется поиск устройства")); ++powered)
            device.powerOn();
    }
    // Until the output holds text.
    bool waitFor(const QString &text, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (!err.contains(text) && !deadline.hasExpired())
            take();
        return err.contains(text);
    }
    int finish()
    {
        QDeadlineTimer deadline(30000);
        while (program.state() != QProcess::NotRunning && !deadline.hasExpired())
            take();
        EXPECT_EQ(program.state(), QProcess::NotRunning) << err.toStdString();
        err += QString::fromUtf8(program.readAllStandardOutput());
        return program.exitCode();
    }

    vdev::VirtualDevice device;
    QProcess program;
    QString err;
    int powered = 1;
};

// A bench that dies holding a row gives no more sign of life: after the claim's time its row is
// another bench's, and verified there.
TEST_F(SharedStoreTest, ARowOfABenchKilledMidRowIsVerifiedByTheOther)
{
    const std::unique_ptr<SharedStore> office = store(QStringLiteral("office"));
    ASSERT_EQ(office->LoadList(QStringLiteral("май"), centreList(m_dir, units(2))), 2);
    vdev::Behaviour silent;
    silent.silent = true;
    CliBench killed(
        address().ToString(), {QStringLiteral("--claim-timeout"), QStringLiteral("2")}, silent);
    ASSERT_TRUE(killed.waitFor(QStringLiteral("Объект 1 из 2: 001"))) << killed.err.toStdString();
    ASSERT_TRUE(killed.waitFor(QStringLiteral("Ожидание прибора")));
    testsupport::killProgram(killed.program);
    // Killed with its port open: its lock goes with the test, as another account could not take it.
    EXPECT_FALSE(QFile::exists(testsupport::lockFile(killed.device.slavePath())));
    CliBench other(address().ToString(), {QStringLiteral("--claim-timeout"), QStringLiteral("2")});
    EXPECT_EQ(other.finish(), 0) << other.err.toStdString();
    EXPECT_TRUE(other.err.contains(QStringLiteral("Объект 2 из 2: 002")));
    EXPECT_TRUE(other.err.contains(QStringLiteral("Объект 1 из 2: 001")))
        << other.err.toStdString();
    const SharedStore::Status status = office->ListStatus(QStringLiteral("май"));
    EXPECT_EQ(status.verified, 2);
}

// The server stopped mid-batch and started again: the unit in hand is finished, its rows wait and
// go in once the server is back, in their order with their own times; the run goes on.
TEST_F(SharedStoreTest, TheServerStoppedMidBatchLosesNoRecordRow)
{
    const std::unique_ptr<SharedStore> office = store(QStringLiteral("office"));
    ASSERT_EQ(office->LoadList(QStringLiteral("май"), centreList(m_dir, units(3))), 3);
    vdev::Behaviour needsPower;
    needsPower.needsPower = true;
    CliBench bench(
        address().ToString(), {QStringLiteral("--wait"), QStringLiteral("30")}, needsPower);
    // The first unit is checked with the server there; the second written and checked while it is
    // away, and no row taken meanwhile.
    ASSERT_TRUE(bench.waitFor(QStringLiteral("001 — проверен"))) << bench.err.toStdString();
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Объект 2 из 3: 002"))) << bench.err.toStdString();
    ASSERT_TRUE(bench.waitFor(QStringLiteral("подайте его снова для проверки\nВыполняется поиск "
                                             "устройства\nОжидание прибора на")))
        << bench.err.toStdString();
    while (bench.err.count(QStringLiteral("подайте его снова")) < 2)
        bench.take();
    server->Stop();
    ASSERT_TRUE(bench.waitFor(QStringLiteral("002 — проверен"))) << bench.err.toStdString();
    ASSERT_TRUE(bench.waitFor(QStringLiteral("Новые строки списка не берутся")))
        << bench.err.toStdString();
    QString error;
    ASSERT_TRUE(server->Run(&error)) << error.toStdString();
    EXPECT_EQ(bench.finish(), 0) << bench.err.toStdString();
    EXPECT_TRUE(bench.err.contains(QStringLiteral("Связь с общей базой восстановлена")))
        << bench.err.toStdString();

    const std::unique_ptr<SharedStore> after = store(QStringLiteral("after"));
    EXPECT_EQ(after->ListStatus(QStringLiteral("май")).verified, 3);
    const QStringList rows = QString::fromUtf8(after->ExportRecord(QStringLiteral("май")))
                                 .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList results;
    QStringList times;
    for (const QString &row : rows.mid(1)) {
        results << row.section(u';', 3, 3) + u' ' + row.section(u';', 8, 8);
        times << row.section(u';', 0, 1);
    }
    EXPECT_EQ(results,
        QStringList({"=\"001\" \"записано\"", "=\"001\" \"совпадают\"", "=\"002\" \"записано\"",
            "=\"002\" \"совпадают\"", "=\"003\" \"записано\"", "=\"003\" \"совпадают\""}));
    QStringList sorted = times;
    sorted.sort();
    EXPECT_EQ(times, sorted);
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new testsupport::PgServerEnvironment(server, serverError));
    return RUN_ALL_TESTS();
}
