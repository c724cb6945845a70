// Whole configurations through the window against the virtual device on a pseudo-terminal.

#include "Station.h"
#include "UiTestSupport.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/LogTexts.h"
#include "tests/support/PrintSettings.h"
#include "tools/VirtualDevice.h"
#include "ui/Application.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::deviceData;
using testsupport::kFound;
using testsupport::kReadBackDiffers;
using testsupport::kReadBackEqual;
using testsupport::kReceived;
using testsupport::kSearching;
using testsupport::kTimeoutCaption;
using testsupport::kTimeoutLog;
using testsupport::kTimeoutText;
using testsupport::kTransferError;
using testsupport::kWritten;
using uitest::logLines;
using uitest::PortAtStart;
using uitest::Station;
using uitest::typeInto;
using uitest::waitUntil;

namespace {

using Settings = protocol::TDeviceSettings;

// Reads what the window shows as the device's settings. The order is the field order of
// TDeviceSettings: Edit10 holds the object number, Edit1 to Edit4 hold numbers 1 to 4. A swapped
// pair here would make the comparisons below fail or pass for the wrong field.
Settings current(const TForm1 &w)
{
    return {w.Edit10->text().toStdU16String(), w.Edit1->text().toStdU16String(),
        w.Edit2->text().toStdU16String(), w.Edit3->text().toStdU16String(),
        w.Edit4->text().toStdU16String()};
}

// The operator's side of the window, in the same order: Edit9 for the object number, Edit5 to
// Edit8 for numbers 1 to 4. Texts are taken as they stand, so half-typed or empty fields can be
// compared too.
Settings typed(const TForm1 &w)
{
    return {w.Edit9->text().toStdU16String(), w.Edit5->text().toStdU16String(),
        w.Edit6->text().toStdU16String(), w.Edit7->text().toStdU16String(),
        w.Edit8->text().toStdU16String()};
}

// Types the settings into the new-settings fields, as the operator does.
void typeSettings(TForm1 &w, const Settings &s)
{
    // The pairing must mirror typed(), so that typed(w) equals s after this call.
    typeInto(w.Edit9, QString::fromStdU16String(s.objectNumber));
    typeInto(w.Edit5, QString::fromStdU16String(s.number1));
    typeInto(w.Edit6, QString::fromStdU16String(s.number2));
    typeInto(w.Edit7, QString::fromStdU16String(s.number3));
    typeInto(w.Edit8, QString::fromStdU16String(s.number4));
}

// The current-settings fields whose text is drawn in red.
QStringList redFields(const TForm1 &w)
{
    QStringList red;
    // The list order is the order of the result, and callers compare against an ordered list such
    // as Edit2, Edit4.
    for (const QLineEdit *field : {w.Edit10, w.Edit1, w.Edit2, w.Edit3, w.Edit4}) {
        const QColor colour = field->palette().color(QPalette::Text);
        // A field that is not red must have the window's Dark colour. A third colour fails the
        // test here instead of passing quietly as "not red"; the loop still goes on to the
        // remaining fields.
        if (colour == QColor(Qt::red))
            red << field->objectName();
        else
            EXPECT_EQ(colour, w.palette().color(QPalette::Dark))
                << field->objectName().toStdString();
    }
    return red;
}

// One full round: read the old settings, write new ones, read them back, close the port. The log
// is compared as a whole at the end, so an extra or missing line anywhere in the round fails the
// test.
TEST(Configuration, ReadWriteAndReadBackThroughTheWindow)
{
    Station bench(vdev::Behaviour(), PortAtStart::Closed);
    TForm1 &w = *bench.window;
    // The numbers differ in form on purpose of the comparison: with +7, with a leading 8, and one
    // that is a character shorter than the first two. They must come back exactly as stored,
    // without being brought to one form.
    const Settings before {
        u"042", u"+79161234567", u"+79261234567", u"89031234567", u"+7495123456"};
    bench.device.setStored(deviceData(before));

    bench.openPort();
    EXPECT_EQ(w.btnOpenPort->text(), "Закрыть порт");
    EXPECT_FALSE(w.cspePortNum->isEnabled());
    EXPECT_TRUE(w.btnDetectDevice->isEnabled());
    EXPECT_TRUE(w.Button2->isEnabled());

    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    // The click returns before the answer has come. The answer is delivered by the event loop,
    // which waitUntil keeps running.
    ASSERT_TRUE(waitUntil([&] { return logLines(w).contains(kReceived); }));
    EXPECT_EQ(current(w), before);
    // After a whole report the exchange waits for the next signature, as the port is still open.
    // The detect timer must be stopped as well, or a timeout would follow a read that succeeded.
    EXPECT_EQ(w.exchange().state(), protocol::DetectState::WaitSignature);
    EXPECT_FALSE(w.tmrDetectDevice.isActive());

    const Settings after {
        u"731", u"+70001112233", u"+70002223344", u"+70003334455", u"+70004445566"};
    typeSettings(w, after);
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // Waits on the device's own count, not on the window's log: the next request must meet a
    // device that has already stored the frame, or it could answer with the old settings.
    ASSERT_TRUE(waitUntil([&] { return bench.device.framesStored() == 1; }));
    EXPECT_EQ(bench.device.framesCut(), 0);

    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    // The first read has already left one such line, so contains() would hold at once; the count
    // has to reach 2.
    ASSERT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == 2; }));
    EXPECT_EQ(current(w), after);

    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    EXPECT_FALSE(w.afCom.Active());
    EXPECT_EQ(w.btnOpenPort->text(), "Открыть порт");
    EXPECT_TRUE(w.cspePortNum->isEnabled());
    EXPECT_FALSE(w.btnDetectDevice->isEnabled());
    EXPECT_FALSE(w.Button2->isEnabled());

    // The comparison line follows just the second report, since no write came before the first
    // one.
    EXPECT_EQ(logLines(w),
        QStringList({
            "Открыт порт COM1",
            kSearching,
            kFound,
            kReceived,
            kWritten,
            "",
            kSearching,
            kFound,
            kReceived,
            kReadBackEqual,
            "Закрыт порт COM1",
        }));
    EXPECT_TRUE(redFields(w).isEmpty());
    EXPECT_TRUE(bench.boxes.boxes.empty());
    EXPECT_TRUE(bench.errors.boxes.empty());
}

// Follows how long a write is remembered: the first report after it is compared, the next one is
// not, a new write arms the comparison again, and closing the port drops it.
TEST(Configuration, ReadBackThatDiffersIsNamedAndItsFieldsShownInRed)
{
    const Settings written {
        u"731", u"+70001112233", u"+70002223344", u"+70003334455", u"+70004445566"};
    // Two differences of different kinds: number 2 is cut to "+7", number 4 has a wrong last digit
    // (…5560 for …5566). The other three fields stay equal and must be neither named nor red.
    Settings kept = written;
    kept.number2 = u"+7";
    kept.number4 = u"+70004445560";
    vdev::Behaviour faulty;
    faulty.storesInstead = deviceData(kept);
    Station bench(faulty, PortAtStart::Closed);
    TForm1 &w = *bench.window;
    bench.openPort();
    typeSettings(w, written);
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bench.device.framesStored() == 1; }));

    // Remembers the log's length, so that mid(mark) below gives just the lines this read adds.
    const int mark = int(logLines(w).size());
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == 1; }));
    EXPECT_EQ(current(w), kept);
    EXPECT_EQ(logLines(w).mid(mark),
        QStringList({kSearching, kFound, kReceived, kReadBackDiffers + "НОМЕР 2, НОМЕР 4"}));
    // Edit2 and Edit4 show numbers 2 and 4 of the current settings, the same two that the log line
    // names.
    EXPECT_EQ(redFields(w), QStringList({"Edit2", "Edit4"}));

    // One write, one check: the next report, the next unit's as likely as this one's, is a plain
    // read, and the red goes with it.
    bench.device.setStored(deviceData(written));
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == 2; }));
    // The last line is the plain report line, so no comparison was logged after it, although the
    // stored settings would now match the written ones.
    EXPECT_EQ(logLines(w).back(), kReceived);
    EXPECT_TRUE(redFields(w).isEmpty());
    // Written again, it is checked again.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // The device has to be done with this frame before its contents are replaced: it again keeps
    // its own settings instead of the written ones, and would overwrite a replacement made too
    // early.
    ASSERT_TRUE(waitUntil([&] { return bench.device.framesStored() == 2; }));
    bench.device.setStored(deviceData(written));
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == 3; }));
    EXPECT_EQ(logLines(w).back(), kReadBackEqual);

    // Closing the port forgets the write: a report after opening again is only shown.
    bench.device.setStored(deviceData(kept));
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    bench.openPort();
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == 4; }));
    // The kept settings differ from the last write in two fields, so a write still remembered
    // would show here as a difference line and red fields.
    EXPECT_EQ(logLines(w).back(), kReceived);
    EXPECT_EQ(current(w), kept);
    EXPECT_TRUE(redFields(w).isEmpty());
    EXPECT_TRUE(bench.errors.boxes.empty());
}

// The refusal has to come before anything is sent: one box, no log line, and no byte at the
// device.
TEST(Configuration, TextsAUnitWouldNotStoreAreRefusedWithAnErrorBox)
{
    Station bench(vdev::Behaviour(), PortAtStart::Closed);
    TForm1 &w = *bench.window;
    bench.openPort();
    // Set by code, past the fields' filter.
    w.Edit6->setText(QStringLiteral("+7 999 12"));
    // A second bad field, with letters where the first has spaces. The single box names НОМЕР 2,
    // the earlier of the two.
    w.Edit8->setText(QStringLiteral("нет"));
    const int lines = int(logLines(w).size());
    QTest::mouseClick(w.Button2, Qt::LeftButton);

    // Stops the test when no box came, since the lines below index the first element.
    ASSERT_EQ(bench.errors.boxes.size(), 1u);
    EXPECT_EQ(bench.errors.boxes[0].text,
        QStringLiteral("Настройки не записаны: в поле «Новый НОМЕР 2» есть символы, которые "
                       "прибор не сохранит. Допустимы только цифры и знак +"));
    EXPECT_EQ(bench.errors.boxes[0].icon, ui::MessageIcon::Stop);
    EXPECT_EQ(logLines(w).size(), lines);
    // Gives bytes time to reach the device. Checked straight after the click, the zero could
    // merely mean that they were still on their way.
    QTest::qWait(100);
    EXPECT_EQ(bench.device.bytesReceived(), 0u);
    EXPECT_EQ(bench.device.framesStored(), 0);
}

// A report cut short must leave the shown settings alone, and its late remainder must not become
// part of the next report.
TEST(Configuration, StalledReportIsDroppedAndTheNextAnswerReadWhole)
{
    const Settings first {
        u"111", u"+71111111111", u"+72222222222", u"+73333333333", u"+74444444444"};
    const Settings second {
        u"222", u"+75555555555", u"+76666666666", u"+77777777777", u"+78888888888"};
    // The signature and 30 report bytes, then silence past the second the report may take.
    vdev::Behaviour stalling;
    stalling.reportPieceSize = 30;
    // The gap of 1500 ms outlasts the one second allowed for the report, so the stall timer runs
    // out between the first piece and the second.
    stalling.pieceGap = std::chrono::milliseconds(1500);
    Station bench(stalling, PortAtStart::Closed);
    TForm1 &w = *bench.window;
    bench.device.setStored(deviceData(first));
    bench.openPort();
    // Taken before the read, to show later that the 30 bytes that did arrive changed none of the
    // fields.
    const Settings before = current(w);

    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).contains(kFound); }));
    EXPECT_TRUE(w.tmrReportStall.isActive());
    ASSERT_TRUE(waitUntil([&] { return logLines(w).contains(kTransferError); }));
    EXPECT_EQ(w.exchange().state(), protocol::DetectState::WaitSignature);
    EXPECT_EQ(current(w), before);

    // The late rest of the cut report, then a whole answer: read whole, nothing stitched.
    ASSERT_TRUE(waitUntil([&] { return bench.device.reportsSent() == 1; }));
    // The device has finished sending, but the window may still have bytes to take in. They must
    // be consumed before the next request, and must not complete a report.
    QTest::qWait(300);
    EXPECT_EQ(logLines(w).count(kReceived), 0);
    bench.device.setBehaviour(vdev::Behaviour());
    // Each field differs from the first settings, so a report stitched together from both could
    // not equal these.
    bench.device.setStored(deviceData(second));
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).contains(kReceived); }));
    EXPECT_EQ(current(w), second);
    // Exactly one transfer error: the late bytes are dropped without a line of their own.
    EXPECT_EQ(logLines(w),
        QStringList({"Открыт порт COM1", kSearching, kFound, kTransferError, kSearching, kFound,
            kReceived}));
    EXPECT_FALSE(w.tmrReportStall.isActive());
    EXPECT_TRUE(bench.errors.boxes.empty());
}

TEST(Configuration, ArrivingReportLeavesTheNewSettingsAsTyped)
{
    Station bench(vdev::Behaviour(), PortAtStart::Closed);
    TForm1 &w = *bench.window;
    const Settings device {
        u"007", u"+71111111111", u"+72222222222", u"+73333333333", u"+74444444444"};
    bench.device.setStored(deviceData(device));
    bench.openPort();

    // Unfinished input on purpose of the check: a one-digit object number, a cut number, an empty
    // field and a lone 8. None of these equals the device's value, so an overwritten field would
    // show.
    const Settings mine {u"9", u"+7999", u"", u"8", u"+79990000001"};
    typeSettings(w, mine);
    // Makes sure the typing itself took effect; otherwise the same comparison after the report
    // would prove nothing.
    ASSERT_EQ(typed(w), mine);

    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).contains(kReceived); }));
    EXPECT_EQ(current(w), device);
    EXPECT_EQ(typed(w), mine);
}

TEST(Configuration, SilentDeviceEndsInTheTimeoutBox)
{
    vdev::Behaviour silent;
    silent.silent = true;
    Station bench(silent, PortAtStart::Closed);
    TForm1 &w = *bench.window;
    bench.openPort();

    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(w.tmrDetectDevice.isActive());
    EXPECT_EQ(w.tmrDetectDevice.interval(), 8000);
    // The request did reach the device, so what follows is the device's silence and not a request
    // that was never sent.
    ASSERT_TRUE(waitUntil([&] { return bench.device.setupRequests() == 1; }));

    // A second press while it runs does not restart the count: what is left keeps shrinking.
    QTest::qWait(300);
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(w.tmrDetectDevice.isActive());
    // After 300 ms about 7700 ms are left, under the limit of 7750. A restarted timer would be
    // back near 8000 and fail; the 50 ms between are slack for timer inaccuracy.
    EXPECT_LE(w.tmrDetectDevice.remainingTime(), 8000 - 250);

    // Brings the timeout on now instead of waiting out the remaining seconds.
    uitest::fire(w.tmrDetectDevice);
    EXPECT_FALSE(w.tmrDetectDevice.isActive());
    EXPECT_EQ(w.exchange().state(), protocol::DetectState::WaitSignature);
    ASSERT_EQ(bench.boxes.boxes.size(), 1u);
    const uitest::Box &box = bench.boxes.boxes[0];
    EXPECT_EQ(box.text, kTimeoutText);
    EXPECT_EQ(box.caption, kTimeoutCaption);
    EXPECT_EQ(box.icon, ui::MessageIcon::Warning);
    // Each of the two presses logs its search line, though the second leaves the running timer as
    // it is.
    EXPECT_EQ(
        logLines(w), QStringList({"Открыт порт COM1", kSearching, kSearching, "", kTimeoutLog}));
    EXPECT_TRUE(bench.errors.boxes.empty());
}

// The log says: press, then restart the unit. A unit powered after the press listens only for a
// moment, so the request goes again every second while nothing at all has come, within the 8 s.
TEST(Configuration, AUnitPoweredAfterThePressIsAskedAgainUntilItAnswers)
{
    vdev::Behaviour needsPower;
    needsPower.needsPower = true;
    Station bench(needsPower);
    TForm1 &w = *bench.window;
    // The power it came with is spent on a first unit.
    bench.readBack();
    // The first unit's lines and requests are already counted, so both the log and the request
    // count are measured from here.
    const int mark = int(logLines(w).size());
    const int requests = bench.device.setupRequests();

    // The press sends one request and the repeats two more, about two seconds in all, which is why
    // the wait below asks for three above the earlier count and allows 4 s.
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    // Asked twice again: the wait is said once, as the command line says it.
    ASSERT_TRUE(waitUntil([&] { return bench.device.setupRequests() >= requests + 3; }, 4000));
    bench.device.powerOn();
    // The first unit's report is the other one in the count.
    ASSERT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == 2; }, 3000));
    EXPECT_EQ(logLines(w).mid(mark),
        QStringList({kSearching, "Ожидание прибора: подайте питание…", kFound, kReceived}));
    EXPECT_FALSE(w.tmrDetectDevice.isActive());
    EXPECT_TRUE(bench.boxes.boxes.empty());
    // Answered: not asked again.
    const int answered = bench.device.setupRequests();
    // Longer than the one second between repeats, so a repeat still running would raise the count.
    testsupport::spinFor(1300);
    EXPECT_EQ(bench.device.setupRequests(), answered);
}

// A unit that answers, even wrongly, is not asked again: the log is as it was with one request.
TEST(Configuration, AUnitThatAnswersWronglyIsNotAskedAgain)
{
    vdev::Behaviour stray;
    stray.falseLeadByte = true;
    stray.needsPower = true;
    Station bench(stray);
    TForm1 &w = *bench.window;
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logLines(w).contains(kTransferError); }));
    // Again past the one-second mark: a wrong answer must have ended the repeats just as a right
    // one does.
    testsupport::spinFor(1300);
    EXPECT_EQ(bench.device.setupRequests(), 1);
    EXPECT_EQ(logLines(w), QStringList({"Открыт порт COM1", kSearching, kTransferError}));
}

// The timeout box is modal but runs an event loop of its own, and a report arriving meanwhile must
// still be read and shown behind it.
TEST(Configuration, LateAnswerIsReadWhileTheRealTimeoutBoxIsOpen)
{
    vdev::Behaviour silent;
    silent.silent = true;
    Station bench(silent, PortAtStart::Closed);
    TForm1 &w = *bench.window;
    // Replaces the recording handler, which opens no box, with the one that shows a real modal
    // box.
    w.setMessageBoxes([&w](const QString &text, const QString &caption, ui::MessageIcon icon) {
        ui::ShowModalMessageBox(&w, text, caption, icon);
    });
    bench.openPort();
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bench.device.setupRequests() == 1; }));

    const Settings late {
        u"555", u"+75555555555", u"+76666666666", u"+77777777777", u"+78888888888"};
    QString boxCaption;
    bool readBehindTheBox = false;
    // Runs inside the box's own event loop.
    QTimer::singleShot(0, &w, [&] {
        QWidget *box = QApplication::activeModalWidget();
        // With no box open, the caption stays empty and the flag false, so the checks after the
        // timer report it.
        if (box == nullptr)
            return;
        boxCaption = box->windowTitle();
        // The device is set to stay silent, so the test composes the answer itself: the signature,
        // then the report, sent in one go.
        std::vector<std::uint8_t> bytes = testsupport::kSignature;
        const std::vector<std::uint8_t> report = testsupport::report(deviceData(late));
        bytes.insert(bytes.end(), report.begin(), report.end());
        bench.device.send(bytes);
        readBehindTheBox = waitUntil([&] { return current(w) == late; });
        // Ends the box's event loop. Without this the call that fires the timer below would not
        // return.
        box->close();
    });
    // Returns once the box is closed. The callback queued above has run by then, so the locals it
    // captured by reference are still alive.
    uitest::fire(w.tmrDetectDevice);

    EXPECT_EQ(boxCaption, kTimeoutCaption);
    EXPECT_TRUE(readBehindTheBox);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The found and received lines come after the timeout line: the answer was taken after the
    // search had been given up.
    EXPECT_EQ(logLines(w),
        QStringList({"Открыт порт COM1", kSearching, "", kTimeoutLog, kFound, kReceived}));
}

// One way for an opening to fail, with the log text and the box text it must give. "{dir}" in them
// stands for the temporary device directory, known only at run time.
struct FailureRow
{
    const char *name;
    // A window that prepare creates is handed back through holder, so it outlives the call and
    // keeps the port held while the window under test tries to open it.
    std::function<void(uitest::DeviceDir &, vdev::VirtualDevice &, std::unique_ptr<TForm1> &holder)>
        prepare;
    QString message;
    QString boxText;
};

TEST(Configuration, FailedOpeningLogsOnceAndShowsOneErrorBox)
{
    const FailureRow rows[] = {
        {"no such port",
            [](uitest::DeviceDir &, vdev::VirtualDevice &, std::unique_ptr<TForm1> &) {},
            "Invalid port number (COM1)", "Invalid port number (COM1)"},
        {"port held by another window",
            [](uitest::DeviceDir &dir, vdev::VirtualDevice &device,
                std::unique_ptr<TForm1> &other) {
                // COM1 is looked up as ttyS0 in this directory. The first row makes no such link,
                // and therefore gets "Invalid port number".
                dir.link("ttyS0", device.slavePath());
                other = std::make_unique<TForm1>(dir.naming());
                other->btnOpenPort->click();
                ASSERT_TRUE(other->afCom.Active());
            },
            // Held by this very test program, which is never named as another one.
            "Порт COM1 ({dir}/ttyS0) уже открыт в этой программе",
            "Порт COM1 ({dir}/ttyS0) уже открыт в этой программе."},
    };
    for (const FailureRow &row : rows) {
        SCOPED_TRACE(row.name);
        vdev::VirtualDevice device;
        uitest::DeviceDir dir;
        // Declared after the device and the directory, so it is destroyed before them and lets go
        // of the port while both still exist.
        std::unique_ptr<TForm1> other;
        row.prepare(dir, device, other);

        uitest::ErrorBoxes errors;
        TForm1 w(dir.naming());
        // Two recorders keep the kinds apart: the failed opening must reach the error boxes and
        // leave the window's own boxes empty.
        uitest::BoxRecorder windowBoxes;
        w.setMessageBoxes(windowBoxes.fn());
        uitest::showActive(w);
        QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);

        const auto filled = [&](QString text) {
            return text.replace("{dir}", QString::fromStdString(dir.path()))
                .replace("{pid}", QString::number(QCoreApplication::applicationPid()));
        };
        // Comparing the whole log with a single line also shows that the failure is logged once.
        EXPECT_EQ(logLines(w), QStringList({"Ошибка открытия COM-порта: " + filled(row.message)}));
        ASSERT_EQ(errors.boxes.size(), 1u);
        EXPECT_EQ(errors.boxes[0].text, filled(row.boxText));
        EXPECT_EQ(errors.boxes[0].caption,
            QStringLiteral("Конфигуратор ЛОРК \"Велрис-М\" (разработчик конфигуратора)"));
        EXPECT_EQ(errors.boxes[0].icon, ui::MessageIcon::Stop);
        EXPECT_FALSE(errors.boxes[0].busyPointer);
        // No override cursor may be left behind after the failure, or the pointer would stay
        // changed over the whole application.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(windowBoxes.boxes.empty());

        // Usable as before.
        EXPECT_FALSE(w.afCom.Active());
        EXPECT_EQ(w.btnOpenPort->text(), "Открыть порт");
        EXPECT_TRUE(w.cspePortNum->isEnabled());
        EXPECT_FALSE(w.btnDetectDevice->isEnabled());
        // Idle, not WaitSignature as after a read on an open port: the exchange was never started.
        EXPECT_EQ(w.exchange().state(), protocol::DetectState::Idle);
        QTest::mouseClick(w.btnHelp, Qt::LeftButton);
        // The help button still brings up its box, so the window goes on responding after the
        // failure.
        EXPECT_EQ(windowBoxes.boxes.size(), 1u);
    }
}

TEST(Configuration, ClosingTheWindowWithThePortOpenReleasesItSilently)
{
    vdev::VirtualDevice device;
    uitest::DeviceDir dir;
    dir.link("ttyS0", device.slavePath());
    uitest::ErrorBoxes errors;

    // Held by pointer so that the test can destroy the window at a chosen moment and look at what
    // happens.
    auto w = std::make_unique<TForm1>(dir.naming());
    w->btnOpenPort->click();
    ASSERT_TRUE(w->afCom.Active());
    int logChanges = 0;
    // Connected after the opening, so that its log line is not counted; from here a single change
    // to the log text would show.
    QObject::connect(
        w->memoLog->document(), &QTextDocument::contentsChanged, [&] { ++logChanges; });
    // Destroying the window has to release the port without logging, unlike the button, which
    // writes a closing line.
    w.reset();
    EXPECT_EQ(logChanges, 0);

    // Released: another window can open the same device now.
    TForm1 again(dir.naming());
    // The table above shows that a port held by another window refuses to open, so success here
    // means the first window let go of it.
    again.btnOpenPort->click();
    EXPECT_TRUE(again.afCom.Active());
    EXPECT_TRUE(errors.boxes.empty());
}

} // namespace
