// velris-report on a list of the shared database: its record and the centre's columns from there.

#include "StoreServer.h"
#include "provision/ObjectList.h"
#include "tests/support/Reports.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

using storetest::kPassword;

using ReportRun = testsupport::ProgramRun;

ReportRun runReport(const QStringList &arguments, const QString &password = kPassword)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PGPASSFILE"));
    env.insert(QStringLiteral("PGPASSWORD"), password);
    return testsupport::runProgram(QStringLiteral(VELRIS_REPORT), arguments, env);
}

class ReportStore : public storetest::StoreTest
{
};

TEST_F(ReportStore, TheProtocolAndTheSheetsOfASharedListComeFromTheDatabase)
{
    const QString listFile = testsupport::writeMorningList(m_dir, QStringLiteral("may.csv"), 4);
    const auto bench = store(QStringLiteral("pc:COM3"));
    bench->LoadList(QStringLiteral("май"), provision::ObjectList::Load(listFile));
    const QString port = QStringLiteral("COM3");
    using provision::RecordResult;
    for (int n = 1; n <= 3; ++n) {
        const protocol::TDeviceSettings unit = testsupport::morningUnit(n);
        const auto add = [&](const QString &time, RecordResult result) {
            return bench->AddRecord(testsupport::morningRow(QStringLiteral("2026-05-04"), time,
                                        port, unit, result, unit),
                QStringLiteral("май"));
        };
        ASSERT_FALSE(add(QStringLiteral("09:0%1:00").arg(n), RecordResult::Written));
        if (n != 3) {
            ASSERT_FALSE(add(QStringLiteral("09:0%1:30").arg(n), RecordResult::Verified));
        }
    }
    const QString tip = bench->RecordTip(QStringLiteral("май"));
    ASSERT_FALSE(tip.isEmpty());

    const QString pdf = m_dir.filePath(QStringLiteral("may.pdf"));
    const ReportRun protocol = runReport({QStringLiteral("protocol"), QStringLiteral("--db"), url(),
        QStringLiteral("--list"), QStringLiteral("май"), QStringLiteral("-o"), pdf});
    ASSERT_EQ(protocol.exitCode, 0) << protocol.err.toStdString();
    const QString text = testsupport::pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Список: «май»"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Проверено: 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("отложены): 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Осталось строк списка: 2"))) << text.toStdString();
    // The centre's columns as the database keeps them.
    EXPECT_TRUE(text.contains(testsupport::morningSite(3))) << text.toStdString();
    // The list's chain as the database keeps it, its tip the one the database has.
    EXPECT_TRUE(text.contains(QStringLiteral("(вершина цепочки): ") + tip)) << text.toStdString();
    EXPECT_EQ(testsupport::qrCodes(pdf, 1), QStringList {tip});

    const QString sheets = m_dir.filePath(QStringLiteral("sheets.pdf"));
    const ReportRun sites = runReport({QStringLiteral("sites"), QStringLiteral("--db"), url(),
        QStringLiteral("--list"), QStringLiteral("май"), QStringLiteral("-o"), sheets});
    ASSERT_EQ(sites.exitCode, 0) << sites.err.toStdString();
    EXPECT_EQ(testsupport::pdfInfo(sheets, QStringLiteral("Pages")), QStringLiteral("2"));
    const QStringList codes = testsupport::qrCodes(sheets, 2);
    ASSERT_EQ(codes.size(), 1);
    EXPECT_TRUE(codes[0].startsWith(QStringLiteral("OBJ=008;N1=")));

    // A list not there, a wrong password: each its exit code.
    EXPECT_EQ(
        runReport({QStringLiteral("protocol"), QStringLiteral("--db"), url(),
                      QStringLiteral("--list"), QStringLiteral("июнь"), QStringLiteral("-o"), pdf})
            .exitCode,
        2);
    const ReportRun refused
        = runReport({QStringLiteral("protocol"), QStringLiteral("--db"), url(),
                        QStringLiteral("--list"), QStringLiteral("май"), QStringLiteral("-o"), pdf},
            QStringLiteral("wrong"));
    EXPECT_EQ(refused.exitCode, 8);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("Отчёт для пульта не составлен: общая база")))
        << refused.err.toStdString();
}

} // namespace
