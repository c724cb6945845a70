// Benches as the front ends use them: on real ports, against the virtual device.

#include "provision/Bench.h"

#include "provision/RecordReader.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/Files.h"
#include "tests/support/WaitUntil.h"
#include "tools/VirtualDevice.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using protocol::TDeviceSettings;

// A bench on a virtual device's terminal, keeping what it said and what it was told.
struct OpenBench
{
    OpenBench()
    {
        QObject::connect(&bench, &provision::Bench::said,
            [this](const QString &line, provision::LineKind) { said << line; });
        QObject::connect(&bench, &provision::Bench::reported,
            [this](const TDeviceSettings &settings) { reports.push_back(settings); });
        QObject::connect(&bench, &provision::Bench::checked,
            [this](const TDeviceSettings &, const std::vector<protocol::SettingsField> &d) {
                checks.push_back(d);
            });
        bench.SetDevicePath(device.slavePath());
        bench.OpenOrClose(0);
    }

    vdev::VirtualDevice device;
    provision::Bench bench;
    QStringList said;
    std::vector<TDeviceSettings> reports;
    std::vector<std::vector<protocol::SettingsField>> checks;
};

} // namespace

TEST(Bench, TwoInOneProcessEachWorkTheirOwnUnit)
{
    int argc = 1;
    char name[] = "provision_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::array<OpenBench, 2> benches;
    QTemporaryDir dir;
    const std::array<TDeviceSettings, 2> settings {
        TDeviceSettings {u"101", u"+79990000101", u"+79990000102", u"", u""},
        TDeviceSettings {u"202", u"+79990000201", u"", u"+79990000203", u"89990000204"},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(benches[i].bench.port().Active());
        benches[i].bench.work().StartRecord(dir.filePath(QStringLiteral("record%1.csv").arg(i)));
        benches[i].bench.AwaitUnit(5);
    }
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return benches[0].reports.size() == 1 && benches[1].reports.size() == 1; }));
    // Both wrote at once, then both read back.
    for (std::size_t i = 0; i < 2; ++i) {
        benches[i].bench.SetNewSettings(settings[i]);
        benches[i].bench.WriteSettings();
    }
    for (std::size_t i = 0; i < 2; ++i)
        benches[i].bench.AwaitUnit(5);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return benches[0].checks.size() == 1 && benches[1].checks.size() == 1; }));

    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OpenBench &b = benches[i];
        EXPECT_EQ(b.device.stored(), testsupport::deviceData(settings[i]));
        EXPECT_EQ(b.reports.back(), settings[i]);
        EXPECT_TRUE(b.checks.front().empty());
        // Its lines name its own port only, and its record has its own unit's rows.
        const QString port = QString::fromStdString(b.device.slavePath());
        const QString other = QString::fromStdString(benches[1 - i].device.slavePath());
        EXPECT_TRUE(b.said.contains("Открыт порт " + port));
        EXPECT_FALSE(b.said.join('\n').contains(other));
        EXPECT_TRUE(b.bench.supportLog().Text({}).contains("Открыт порт " + port));
        EXPECT_FALSE(b.bench.supportLog().Text({}).contains(other));
        const QString record = QString::fromUtf8(
            testsupport::readFile(dir.filePath(QStringLiteral("record%1.csv").arg(i))));
        EXPECT_EQ(
            record.count(QString::fromStdU16String(u"=\"" + settings[i].objectNumber + u"\"")), 2);
        EXPECT_FALSE(record.contains(
            QString::fromStdU16String(u"=\"" + settings[1 - i].objectNumber + u"\"")));
    }

    // What each unit held before it was written is recorded; once the port closed and opened
    // again, the unit on it has told nothing yet.
    OpenBench &first = benches[0];
    first.bench.OpenOrClose(0);
    first.bench.OpenOrClose(0);
    ASSERT_TRUE(first.bench.port().Active());
    first.bench.WriteSettings();
    const std::vector<provision::RecordRow> rows
        = provision::ReadRecordRows(dir.filePath(QStringLiteral("record0.csv")));
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(rows[0].before.has_value());
    EXPECT_EQ(rows[0].before->objectNumber, u"042");
    EXPECT_EQ(rows[1].before, rows[0].before);
    EXPECT_EQ(rows[2].before, std::nullopt);
}

// A frame on its way is no write yet: another unit, the port closed or the device lost before
// it has left records no "записано" and tells no front end it was written.
TEST(Bench, AFrameStillOnItsWayWhenTheUnitOrThePortGoesIsNoWrite)
{
    int argc = 1;
    char name[] = "provision_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    for (const char *gone : {"another unit", "the port closed", "the device lost"}) {
        SCOPED_TRACE(gone);
        const std::string what = gone;
        OpenBench b;
        vdev::Behaviour paced;
        paced.pacedReading = true;
        b.device.setBehaviour(paced);
        QTemporaryDir dir;
        b.bench.work().StartRecord(dir.filePath(QStringLiteral("record.csv")));
        int written = 0;
        QObject::connect(&b.bench, &provision::Bench::written, [&] { ++written; });
        b.bench.SetNewSettings({u"101", u"+79990000101", u"", u"", u""});
        b.bench.StartWrite();
        ASSERT_TRUE(b.bench.Writing());
        if (what == "another unit")
            b.bench.NewUnit();
        else if (what == "the port closed")
            b.bench.OpenOrClose(0);
        else
            b.device.hangUp();
        testsupport::spinFor(300);
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(b.bench.Writing());
        EXPECT_TRUE(provision::ReadRecordRows(dir.filePath(QStringLiteral("record.csv"))).empty());
    }
}
