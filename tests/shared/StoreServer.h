#pragma once

#include "provision/SharedStore.h"
#include "tests/support/PgServer.h"
#include "tests/support/PrintText.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// The front ends' tests on the shared database: one server of the program's own, started before
// the first test, and a database of its own for each test.
namespace storetest {

// The benches' role; its password has both kinds of quote in it.
inline const QString kUser = QStringLiteral("bench");
inline const QString kPassword = QStringLiteral("bench's \"pass\"");

// The server, once it started; nullptr with why in ServerError() when it did not.
testsupport::PgServer *Server();
const QString &ServerError();
// Starts the server and makes the role, for RUN_ALL_TESTS.
testing::Environment *NewServerEnvironment();

class StoreTest : public testing::Test
{
protected:
    void SetUp() override;

    QString url() const { return Server()->Url(m_database, kUser); }
    provision::StoreAddress address() const { return provision::StoreAddress::Parse(url()); }
    // A bench's own store of the test's database, opened.
    std::unique_ptr<provision::SharedStore> store(const QString &bench) const;

    QTemporaryDir m_dir;
    QString m_database;
};

} // namespace storetest
