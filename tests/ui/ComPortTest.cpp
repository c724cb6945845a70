// The window on a COM port of the system it runs on: the unit answers through the system's own
// serial driver. Under Wine, scripts/windows.sh puts the Linux virtual device on COM1 (Wine opens
// $WINEPREFIX/dosdevices/com1, a link to the device's terminal).

#include "UiTestSupport.h"
#include "link/TAfComPort.h"
#include "tests/support/LogTexts.h"
#include "tests/support/Wine.h"
#include "ui/Unit1.h"

#include <QSerialPort>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

using testsupport::kReadBackEqual;
using testsupport::kReceived;
using testsupport::kWrittenStart;
using uitest::logLines;
using uitest::typeInto;
using uitest::waitUntil;

namespace {

QStringList current(const TForm1 &w)
{
    return {w.Edit10->text(), w.Edit1->text(), w.Edit2->text(), w.Edit3->text(), w.Edit4->text()};
}

TEST(ComPort, ReadWriteAndReadBackThroughTheSystemsDriver)
{
    const QString number = qEnvironmentVariable("VELRIS_TEST_COM_PORT");
    if (number.isEmpty())
        GTEST_SKIP() << "no unit on a COM port here: set VELRIS_TEST_COM_PORT to its number "
                        "(scripts/windows.sh puts the virtual device on COM1 under Wine)";

    uitest::ErrorBoxes errors;
    uitest::BoxRecorder boxes;
    TForm1 w;
    w.setMessageBoxes(boxes.fn());
    uitest::showActive(w);
    typeInto(w.cspePortNum, number);
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    ASSERT_TRUE(w.afCom.Active()) << logLines(w).join(' ').toStdString();
    auto *serial = w.afCom.findChild<QSerialPort *>();
    ASSERT_NE(serial, nullptr);

    // DTR and RTS are on. Wine's driver answers them on a pseudo-terminal with
    // ERROR_NOT_SUPPORTED, and the component takes that line as one without modem-control lines.
    {
        const QSerialPort::PinoutSignals lines = serial->pinoutSignals();
        serial->clearError();
        const bool on = lines.testFlag(QSerialPort::DataTerminalReadySignal)
            && lines.testFlag(QSerialPort::RequestToSendSignal);
        if (testsupport::RunningUnderWine()) {
            if (!on)
                std::cout << "Wine: DTR and RTS of COM" << number.toStdString()
                          << " are off (its driver refuses them on a pseudo-terminal); Windows "
                             "switches them on\n";
        } else {
            EXPECT_TRUE(on) << "DTR and RTS: " << int(lines);
        }
    }

    // The port is ours alone while open.
    {
        seriallink::TAfComPort second;
        second.SetComNumber(w.afCom.ComNumber());
        bool opened = true;
        try {
            second.Open();
        } catch (const seriallink::PortError &) {
            opened = false;
        }
        if (testsupport::RunningUnderWine()) {
            if (opened)
                std::cout << "Wine: a second opening of COM" << number.toStdString()
                          << " succeeded; Windows refuses it (no exclusive open under Wine)\n";
        } else {
            EXPECT_FALSE(opened) << "a port in use opened a second time";
        }
    }

    // Wine 8 completes the overlapped WaitCommEvent that QSerialPort waits on for received
    // bytes at once, with no event, and posts nothing to the completion port Qt listens on; so
    // Qt never starts a read by itself there. A Windows driver posts that completion when bytes
    // arrive. Under Wine the test starts Qt's reads itself (setReadBufferSize starts one); the
    // reads, the writes and everything above them run as they do on Windows.
    QTimer startReads;
    if (testsupport::RunningUnderWine()) {
        QObject::connect(&startReads, &QTimer::timeout, serial,
            [serial] { serial->setReadBufferSize(serial->readBufferSize()); });
        startReads.start(20);
        std::cout << "Wine: its WaitCommEvent never signals received bytes; the test starts "
                     "the port's reads every 20 ms\n";
    }

    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).contains(kReceived); }))
        << logLines(w).join('\n').toStdString();
    const QStringList before = current(w);

    // New settings that differ from the ones read in every field.
    const QStringList after = before.value(0) == "731"
        ? QStringList {"137", "+70004445566", "+70003334455", "+70002223344", "+70001112233"}
        : QStringList {"731", "+70001112233", "+70002223344", "+70003334455", "+70004445566"};
    QWidget *fields[] = {w.Edit9, w.Edit5, w.Edit6, w.Edit7, w.Edit8};
    for (int i = 0; i < 5; ++i)
        typeInto(fields[i], after[i]);
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).filter(kWrittenStart).size() == 1; }))
        << logLines(w).join('\n').toStdString();

    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == 2; }))
        << logLines(w).join('\n').toStdString();
    EXPECT_EQ(current(w), after);
    EXPECT_EQ(logLines(w).back(), kReadBackEqual);

    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    EXPECT_FALSE(w.afCom.Active());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(errors.boxes.empty()) << errors.boxes.front().text.toStdString();
}

} // namespace
