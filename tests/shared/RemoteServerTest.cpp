// The shared database from the Windows build, through Qt's PostgreSQL driver and the libpq shipped
// beside it, against a server that whoever runs the test started, as an operator's PC reaches the
// office's server: VELRIS_TEST_DB_URL names it (postgresql://user@host:port/db, a database of
// the user's, empty or made by this test before), PGPASSWORD logs in. scripts/windows.sh starts
// one on this machine and runs the test under wine64. Without the address the tests skip.

#include "protocol/Frames.h"
#include "provision/Messages.h"
#include "provision/SharedStore.h"
#include "tests/support/PrintText.h"
#include "tests/support/RecordRows.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using protocol::TDeviceSettings;
using provision::ObjectList;
using provision::SharedStore;
using provision::StoreAddress;
using provision::StoreError;
using provision::WriteRecord;

QString serverUrl()
{
    return qEnvironmentVariable("VELRIS_TEST_DB_URL");
}

// Each run its own list names: the database may hold an earlier run's.
QString listName(const char *what)
{
    static const QString run = QDateTime::currentDateTime().toString(QStringLiteral("HHmmsszzz"));
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(what), run);
}

TDeviceSettings unit(int n)
{
    const auto number = [n](int k) {
        return QStringLiteral("+7999%1%2").arg(n, 5, 10, QLatin1Char('0')).arg(k).toStdU16String();
    };
    return {QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')).toStdU16String(), number(1),
        number(2), number(3), number(4)};
}

std::string text(const TDeviceSettings &values)
{
    return QString::fromStdU16String(values.objectNumber + u' ' + values.number1 + u' '
        + values.number2 + u' ' + values.number3 + u' ' + values.number4)
        .toStdString();
}

class RemoteServer : public testing::Test
{
protected:
    void SetUp() override
    {
        if (serverUrl().isEmpty())
            GTEST_SKIP() << "VELRIS_TEST_DB_URL names no PostgreSQL server";
        ASSERT_TRUE(m_dir.isValid());
    }

    std::unique_ptr<SharedStore> store(const QString &bench)
    {
        auto made = std::make_unique<SharedStore>(StoreAddress::Parse(serverUrl()),
            SharedStore::Identity {QStringLiteral("оператор"), QStringLiteral("pc-win"), bench});
        made->Open();
        return made;
    }

    // The centre's list as the CSV reader reads it from a file, in the encoding a Windows
    // spreadsheet saves: Windows-1251, with Cyrillic and quotes in the centre's own column.
    ObjectList centreList(int count)
    {
        QString csv = QStringLiteral("Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n");
        for (int n = 1; n <= count; ++n) {
            const TDeviceSettings u = unit(n);
            csv += QStringLiteral("\"ул. О'Нил \"\"Лесная\"\", %1\";%2;%3;%4;%5;%6\r\n")
                       .arg(QString::number(n), QString::fromStdU16String(u.objectNumber),
                           QString::fromStdU16String(u.number1),
                           QString::fromStdU16String(u.number2),
                           QString::fromStdU16String(u.number3),
                           QString::fromStdU16String(u.number4));
        }
        const std::string bytes = protocol::ToWindows1251(csv.toStdU16String());
        const QString path = m_dir.filePath(QStringLiteral("список.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        return ObjectList::Load(path);
    }

    QTemporaryDir m_dir;
};

TEST_F(RemoteServer, TwoBenchesWorkOneListLoadedFromAWindowsPc)
{
    const QString name = listName("май");
    auto first = store(QStringLiteral("pc-win:COM1"));
    ASSERT_EQ(first->LoadList(name, centreList(3)), 3);
    try {
        first->LoadList(name, centreList(3));
        ADD_FAILURE() << "loaded twice";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::ListExists) << e.what();
    }

    // The rows as they went in, the centre's column with them.
    auto second = store(QStringLiteral("pc-win:COM2"));
    const ObjectList stored = second->List(name);
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(text(stored.rows()[2].values), text(unit(3)));
    EXPECT_EQ(stored.rows()[2].others, QStringList {QStringLiteral("ул. О'Нил \"Лесная\", 3")});

    // Each bench its own row.
    const std::optional<SharedStore::Claim> one = first->ClaimNext(name);
    const std::optional<SharedStore::Claim> two = second->ClaimNext(name);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->index, 0);
    EXPECT_EQ(two->index, 1);
    EXPECT_EQ(text(two->values), text(unit(2)));

    const std::vector<WriteRecord::Row> rows {
        testsupport::recordRow("2026-05-04", "10:00:00", "COM1", unit(1)),
        testsupport::checkRow("2026-05-04", "10:00:20", "COM1", unit(1)),
    };
    for (const WriteRecord::Row &row : rows)
        EXPECT_EQ(first->AddRecord(row, name), std::nullopt);
    EXPECT_EQ(first->Waiting(), 0);

    const SharedStore::Status status = second->ListStatus(name);
    EXPECT_EQ(status.verified, 1);
    EXPECT_EQ(status.taken, 1);
    EXPECT_EQ(status.left, 1);
    ASSERT_EQ(status.rows.size(), 3u);
    EXPECT_EQ(status.rows[0].bench, "pc-win:COM1");
    EXPECT_EQ(status.rows[0].operatorName, "оператор");
    EXPECT_EQ(status.rows[1].bench, "pc-win:COM2");

    // The export is the CSV record's file, byte for byte.
    EXPECT_EQ(second->ExportRecord(name), testsupport::recordBytes(rows));
    EXPECT_EQ(first->ReleaseAll(), 0);
    EXPECT_EQ(second->ReleaseAll(), 1);
}

TEST_F(RemoteServer, RefusalsSayWhatWasWrong)
{
    const StoreAddress at = StoreAddress::Parse(serverUrl());
    StoreAddress nowhere = at;
    nowhere.port = at.port == 65535 ? 65534 : at.port + 1;
    StoreAddress noDatabase = at;
    noDatabase.database = QStringLiteral("nosuch");
    struct Case
    {
        const char *name;
        StoreAddress address;
        QString password;
        StoreError::Kind kind;
        QString firstLine;
    };
    const Case cases[] = {
        {"no server there", nowhere, {}, StoreError::Kind::Unreachable,
            QStringLiteral("Нет связи с общей базой %1: сервер не отвечает или недоступен")
                .arg(nowhere.ToString())},
        {"a wrong password", at, QStringLiteral("wrong"), StoreError::Kind::Login,
            QStringLiteral("Общая база %1 не приняла пользователя %2: неверное имя пользователя "
                           "или пароль")
                .arg(at.ToString(), at.user)},
        {"no such database", noDatabase, {}, StoreError::Kind::NoDatabase,
            QStringLiteral("На сервере %1 нет базы «nosuch»").arg(noDatabase.ToString())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedStore store(c.address, {"оператор", "pc-win", "pc-win:COM1"});
        try {
            store.Open(c.password);
            ADD_FAILURE() << "connected";
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(QString::fromUtf8(e.what()).section(u'\n', 0, 0), c.firstLine);
        }
        EXPECT_FALSE(store.IsOpen());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
