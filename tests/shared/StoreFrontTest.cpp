// The front ends on the shared database: velris-cli's commands run as processes, and the
// window's dialog offscreen, against a PostgreSQL server the test starts.

#include "StoreServer.h"

#include <QApplication>

namespace storetest {

namespace {

testsupport::PgServer *server = nullptr;
QString serverError;

} // namespace

testsupport::PgServer *Server()
{
    return server;
}

const QString &ServerError()
{
    return serverError;
}

testing::Environment *NewServerEnvironment()
{
    return new testsupport::PgServerEnvironment(server, serverError);
}

void StoreTest::SetUp()
{
    if (testsupport::PgServer::BinDir().isEmpty())
        GTEST_SKIP() << "no PostgreSQL server installed (Debian's postgresql package)";
    ASSERT_TRUE(server && serverError.isEmpty())
        << "the test's PostgreSQL server did not start: " << serverError.toStdString();
    static int databases = 0;
    m_database = QStringLiteral("f%1").arg(++databases);
    // Made by the test as a constant name: no value of the program's.
    ASSERT_EQ(server->Exec(QStringLiteral("postgres"),
                  {QStringLiteral("CREATE DATABASE %1 OWNER bench").arg(m_database)}),
        QString());
}

std::unique_ptr<provision::SharedStore> StoreTest::store(const QString &bench) const
{
    auto made = std::make_unique<provision::SharedStore>(address(),
        provision::SharedStore::Identity {
            QStringLiteral("оператор ") + bench, QStringLiteral("pc"), bench});
    made->Open(kPassword);
    return made;
}

} // namespace storetest

int main(int argc, char **argv)
{
    // The window is real but needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(storetest::NewServerEnvironment());
    return RUN_ALL_TESTS();
}
