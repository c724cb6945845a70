// The second a report may take after its signature, against the clock: the real window and port,
// a virtual device whose bytes are all sent by hand.

#include "UiTestSupport.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/FrameRows.h"
#include "tests/support/LogTexts.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using testsupport::kFound;
using testsupport::kReceived;
using testsupport::kSearching;
using testsupport::kTransferError;
using uitest::logLines;
using uitest::waitUntil;

namespace {

// Times count from the moment the window recognised the signature; -1 until seen.
struct Timing
{
    QString outcome; // the log's line for the report: read or dropped
    qint64 lastByteSentMs = -1; // the device wrote the report's last byte
    qint64 settledMs = -1; // the window stopped awaiting the report
};

// The signature and 51 bytes of a report, then the last byte lastByteAtMs after the window
// recognised the signature.
void sendReportLate(int lastByteAtMs, Timing &run)
{
    vdev::Behaviour silent;
    silent.silent = true;
    vdev::VirtualDevice device(silent);
    uitest::DeviceDir dir;
    dir.link("ttyS0", device.slavePath());
    uitest::ErrorBoxes errors;
    TForm1 w(dir.naming());
    uitest::showActive(w);
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    ASSERT_TRUE(w.afCom.Active());
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);

    testsupport::Bytes stream = testsupport::kSignature;
    const testsupport::Bytes report = testsupport::report(testsupport::kSampleRow.data);
    stream.insert(stream.end(), report.begin(), report.end() - 1);
    device.send(stream);
    ASSERT_TRUE(
        waitUntil([&] { return w.exchange().state() == protocol::DetectState::WaitSettings; }));
    QElapsedTimer clock;
    clock.start();

    const std::size_t all = stream.size() + 1;
    const auto watch = [&] {
        if (run.lastByteSentMs < 0 && device.bytesSent() >= all)
            run.lastByteSentMs = clock.elapsed();
        if (run.settledMs < 0 && w.exchange().state() != protocol::DetectState::WaitSettings)
            run.settledMs = clock.elapsed();
    };
    waitUntil([&] {
        watch();
        return clock.elapsed() >= lastByteAtMs;
    });
    device.send({report.back()});
    ASSERT_TRUE(waitUntil([&] {
        watch();
        return run.lastByteSentMs >= 0 && run.settledMs >= 0;
    }));
    // Nothing follows: a byte come too late is hunted through without a word.
    uitest::spinFor(100);

    const QStringList lines = logLines(w);
    ASSERT_EQ(lines.size(), 4) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines.mid(0, 3), QStringList({"Открыт порт COM1", kSearching, kFound}));
    run.outcome = lines[3];
    EXPECT_TRUE(errors.boxes.empty());
}

struct LateCase
{
    const char *name;
    int lastByteAtMs;
    QString outcome;
};

// A report dropped though its last byte was due in time may be the fault of a machine busy with
// other work: the byte left late, or the window's clock fired late and raced it. The device's
// thread and the window each get 50 ms of the 100 ms margin; a run in which either took more
// proves nothing and is repeated. A report read though its last byte was due late is never
// excused: the byte leaves only once the window's own event loop has passed that time.
bool excused(const LateCase &c, const Timing &run)
{
    constexpr qint64 kLateMs = 50;
    return c.outcome == kReceived && run.outcome == kTransferError
        && (run.lastByteSentMs > c.lastByteAtMs + kLateMs || run.settledMs > 1000 + kLateMs);
}

TEST(ReportWindow, AReportWholeAt900MsIsReadOneShortAt1100MsIsDropped)
{
    const LateCase cases[] = {
        {"last byte at 900 ms", 900, kReceived},
        {"last byte at 1100 ms", 1100, kTransferError},
    };
    for (const LateCase &c : cases) {
        SCOPED_TRACE(c.name);
        Timing run;
        for (int attempt = 0; attempt < 3; ++attempt) {
            run = Timing();
            sendReportLate(c.lastByteAtMs, run);
            if (::testing::Test::HasFatalFailure() || !excused(c, run))
                break;
        }
        EXPECT_EQ(run.outcome, c.outcome) << "last byte sent at " << run.lastByteSentMs
                                          << " ms, settled at " << run.settledMs << " ms";
    }
}

} // namespace
