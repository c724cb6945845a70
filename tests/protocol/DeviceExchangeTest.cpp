/*
 * Drives a DeviceExchange against an in-memory port, two fake timers and a fake window, and checks
 * the log lines, the port operations, the settings shown and the state. A session starts with
 * StartSetupMode, which sends a request and hunts for a four-byte signature; the 52 bytes behind
 * it are read as a report and shown. WriteSettings sends a frame at any point, and the next report
 * is then compared with it once. Nothing happens by itself here: queued bytes reach the exchange
 * through BytesReceived, and the tests fire the timers by calling TimeOut and ReportStalled.
 * Expected frames come from hand-typed rows, so the code under test does not check itself.
 */
#include "protocol/DeviceExchange.h"

#include "tests/support/DeviceBytes.h"
#include "tests/support/FakeExchangeParts.h"
#include "tests/support/FrameRows.h"
#include "tests/support/LogLines.h"
#include "tests/support/MemoryPort.h"
#include "tests/support/PrintSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace protocol;

namespace protocol {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// DetectState. A failed comparison then names the type and gives the state's number.
void PrintTo(DetectState s, std::ostream *os)
{
    *os << "DetectState " << static_cast<int>(s);
}
} // namespace protocol

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::FakeTimer;
using testsupport::FakeWindow;
using testsupport::kSignature;
using testsupport::MemoryPort;
using testsupport::u16::kFound;
using testsupport::u16::kReadBackDiffers;
using testsupport::u16::kReadBackEqual;
using testsupport::u16::kReceived;
using testsupport::u16::kSearching;
using testsupport::u16::kTransferError;
using testsupport::u16::kWritten;

// The sample report typed out by hand, number 1 ending in lastDigit.
Bytes report(char lastDigit = '7')
{
    Bytes bytes = testsupport::report(testsupport::kSampleRow.data);
    // The four numbers come first in the report, twelve bytes each, so index 11 is the twelfth and
    // last character of number 1. report('9') therefore differs from report() in that one digit,
    // enough to tell two reports apart.
    bytes[11] = static_cast<std::uint8_t>(lastDigit);
    return bytes;
}

const TDeviceSettings kReported = testsupport::kSampleRow.texts;
// What report('9') reads as.
const TDeviceSettings kReported9 {
    u"042", u"+79161234569", u"+79161234568", u"+79161234569", u"+79161234570"};

// The first count bytes of the sample report.
Bytes reportHead(std::size_t count)
{
    // count must not exceed the report's 52 bytes, or the end iterator would run past the vector.
    // The bytes are held in a local so that both iterators come from the same vector.
    const Bytes full = report();
    return Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(count));
}

// Taking the left side by value gives a copy to append to, so the operands stay unchanged and a
// chain such as kSignature + report() + noise builds a stream from left to right.
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// GoogleTest builds a new fixture for each test, so every test begins with an idle exchange, an
// empty port and an empty log. Tests that need a fresh exchange for each table row use Hunt
// instead.
class ExchangeTest : public ::testing::Test
{
protected:
    MemoryPort port;
    FakeTimer timer;
    FakeTimer reportTimer;
    FakeWindow window;
    // Must stay behind the port, the timers and the window: members are constructed in the order
    // of declaration, and the exchange is built from the four above it.
    DeviceExchange exchange {port, timer, reportTimer, window};

    // Nothing read more than was buffered.
    void TearDown() override { EXPECT_EQ(port.misuse, std::vector<std::string> {}); }

    // Bytes arrive, and the port raises its data event with what is buffered.
    void arrive(const Bytes &bytes)
    {
        // Queuing and announcing are separate steps. A test that calls port.arrive alone sets up
        // bytes that are buffered but that no data event has offered yet.
        port.arrive(bytes);
        exchange.BytesReceived(port.InBufUsed());
    }

    // Setup mode entered, the request on its way; the log and the port's record start afresh.
    void waitingForSignature()
    {
        // Setup mode itself logs a line and records two purges and a send, so the records are
        // cleared after it and later expectations list just what the test provoked. port.written
        // and the timers' counts are kept.
        exchange.StartSetupMode();
        window.log.clear();
        port.ops.clear();
    }
};

// A fresh exchange hunting for the signature, for a table row or a cut of a stream.
struct Hunt
{
    // Gives each table row its own port, timers and window, so no queued byte, state or log line
    // leaks from one row into the next. There is no TearDown here, so the tests using it check
    // port.misuse themselves.
    Hunt()
    {
        exchange.StartSetupMode();
        window.log.clear();
    }
    // Bytes arrive, and the port raises its data event with what is buffered.
    void deliver(const Bytes &bytes)
    {
        port.arrive(bytes);
        exchange.BytesReceived(port.InBufUsed());
    }

    // The order of these members is relied on twice: the exchange is constructed from the ones
    // above it, and the tests unpack a Hunt by position with a structured binding. Adding or
    // moving a member means changing those bindings too.
    MemoryPort port;
    FakeTimer timer;
    FakeTimer reportTimer;
    FakeWindow window;
    DeviceExchange exchange {port, timer, reportTimer, window};
};

} // namespace

TEST_F(ExchangeTest, SetupModePurgesSendsTheRequestAndStartsTheTimer)
{
    exchange.StartSetupMode();
    EXPECT_EQ(window.log, std::vector<std::u16string> {kSearching});
    // Both purges come before the send, so bytes queued earlier cannot be taken for the answer to
    // this request.
    EXPECT_EQ(port.ops, (std::vector<std::string> {"PurgeRX", "PurgeTX", "WriteData 6"}));
    EXPECT_EQ(port.written.at(0), testsupport::kSetupRequest);
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    EXPECT_TRUE(timer.running);
}

namespace {

// One row of the hunt table: the bytes sent, then what must hold once they have all been offered.
// The expected log, settings and state are the same for each way of splitting the stream.
struct StreamCase
{
    const char *name;
    Bytes stream;
    std::vector<std::u16string> log;
    std::vector<TDeviceSettings> shown;
    DetectState state;
};

} // namespace

// The hunt must not care how the line splits the stream.
TEST_F(ExchangeTest, HuntsTheSignatureAndReadsTheReportHoweverTheLineSplitsThem)
{
    // Holds the signature's second and fourth bytes, 0x22 and 0x44, but not its lead byte 0x11, so
    // the hunt must pass over it without logging an error.
    const Bytes noise {0x00, 0xFF, 0x44, 0x22, 0x55};
    // After a lead byte the hunt takes four bytes as one group. With 11 11 22 33 44 the group is
    // 11 11 22 33, which is wrong, so an error is logged and the remaining 44 and the report pass
    // as noise. Within a report a signature means a restart if it begins in the 51-byte data area:
    // after 50 bytes it does, while after 51 bytes its 0x11 is the report's 52nd byte. A restart
    // logs an error only if report bytes were lost, so a signature right behind another logs just
    // a second find.
    const StreamCase cases[] = {
        {"signature and report", kSignature + report(), {kFound, kReceived}, {kReported},
            DetectState::WaitSignature},
        {"stray bytes first", noise + kSignature + report(), {kFound, kReceived}, {kReported},
            DetectState::WaitSignature},
        {"one stray byte first", Bytes {0x7F} + kSignature, {kFound}, {},
            DetectState::WaitSettings},
        {"signature alone", kSignature, {kFound}, {}, DetectState::WaitSettings},
        {"signature and part of a report", kSignature + Bytes(40, '5'), {kFound}, {},
            DetectState::WaitSettings},
        {"false lead byte in front of the signature", Bytes {0x11} + kSignature + report(),
            {kTransferError}, {}, DetectState::WaitSignature},
        {"lead byte with wrong bytes, then the real thing",
            Bytes {0x11, 0x22, 0x33, 0x45} + kSignature + report(),
            {kTransferError, kFound, kReceived}, {kReported}, DetectState::WaitSignature},
        {"a second signature and report behind the first",
            kSignature + report() + noise + kSignature + report('9'),
            {kFound, kReceived, kFound, kReceived}, {kReported, kReported9},
            DetectState::WaitSignature},
        {"the unit starts over 20 bytes into its report",
            kSignature + reportHead(20) + kSignature + report('9'),
            {kFound, kTransferError, kFound, kReceived}, {kReported9}, DetectState::WaitSignature},
        {"the unit starts over with the data area's last byte",
            kSignature + reportHead(50) + kSignature + report('9'),
            {kFound, kTransferError, kFound, kReceived}, {kReported9}, DetectState::WaitSignature},
        {"the unit starts over right behind its signature", kSignature + kSignature + report('9'),
            {kFound, kFound, kReceived}, {kReported9}, DetectState::WaitSignature},
        {"the unit starts over twice",
            kSignature + reportHead(10) + kSignature + reportHead(30) + kSignature + report('9'),
            {kFound, kTransferError, kFound, kTransferError, kFound, kReceived}, {kReported9},
            DetectState::WaitSignature},
        {"the report after a restart still coming",
            kSignature + reportHead(20) + kSignature + reportHead(30),
            {kFound, kTransferError, kFound}, {}, DetectState::WaitSettings},
        {"a lead byte as the 52nd byte is the report's own",
            kSignature + reportHead(51) + Bytes {0x11, 0x22, 0x33, 0x44} + report('9'),
            {kFound, kReceived}, {kReported}, DetectState::WaitSignature},
        {"the start of a signature at the data area's end that goes on otherwise",
            kSignature + Bytes(50, '5') + Bytes {0x11, 0x22, 0x55}, {kFound, kReceived},
            {{u"55\u0011", u"555555555555", u"555555555555", u"555555555555", u"555555555555"}},
            DetectState::WaitSignature},
    };
    // The three trailing bytes are one too few to be examined as a signature, so they must not
    // change the result. Behind an unfinished report they merely count towards it: 40 bytes become
    // 43, still short of 52.
    enum class Split { Whole, ByteByByte, WithTrailingBytes };
    for (const auto &c : cases) {
        for (const Split split : {Split::Whole, Split::ByteByByte, Split::WithTrailingBytes}) {
            SCOPED_TRACE(
                std::string(c.name) + ", split " + std::to_string(static_cast<int>(split)));
            Hunt hunt;
            // These names hide the fixture's members of the same name, so the checks below look at
            // this row's objects. TearDown still looks at the fixture's own port, which is why
            // misuse is checked again here.
            auto &[port, timer, reportTimer, window, exchange] = hunt;

            Bytes stream = c.stream;
            if (split == Split::WithTrailingBytes)
                stream = stream + Bytes {0x01, 0x02, 0x03};
            if (split == Split::ByteByByte) {
                for (const std::uint8_t b : stream)
                    hunt.deliver(Bytes {b});
            } else {
                hunt.deliver(stream);
            }
            // One event reads at most one report, so what is left is offered again as the port
            // would do it. The bound is needed because up to three bytes can stay queued for good,
            // and waiting for an empty buffer would then never end.
            for (int i = 0; i < 10 && port.InBufUsed() > 0; ++i)
                exchange.BytesReceived(port.InBufUsed());
            EXPECT_EQ(port.misuse, std::vector<std::string> {});

            EXPECT_EQ(window.log, c.log);
            EXPECT_EQ(window.shown, c.shown);
            EXPECT_EQ(exchange.state(), c.state);
            // The first signature stops the timeout and a finished report does not start it again.
            // In this table it still runs only where no signature was recognised, the row with the
            // false lead byte.
            EXPECT_EQ(timer.running, c.state == DetectState::WaitSignature && c.shown.empty());
            // The report timer belongs to the wait for a report, so it must run in exactly the
            // rows that end in WaitSettings.
            EXPECT_EQ(reportTimer.running, c.state == DetectState::WaitSettings);
        }
    }
}

// Every cut of a stream into two events, the cut falling before, inside and behind the signature
// with which the unit starts over.
TEST(Restart, IsFoundWhereverTheLineCutsTheStream)
{
    const struct
    {
        const char *name;
        Bytes stream;
    } cases[] = {
        {"20 bytes in", kSignature + reportHead(20) + kSignature + report('9')},
        {"at the data area's last byte", kSignature + reportHead(50) + kSignature + report('9')},
    };
    for (const auto &c : cases) {
        // Starting at 1 and stopping before the full size keeps both parts non-empty. The first
        // stream has 4 + 20 + 4 + 52 = 80 bytes, which gives 79 cuts.
        for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            Hunt hunt;
            auto &[port, timer, reportTimer, window, exchange] = hunt;
            for (const Bytes &part : {Bytes(c.stream.begin(), c.stream.begin() + cut),
                     Bytes(c.stream.begin() + cut, c.stream.end())})
                hunt.deliver(part);
            // Unlike the table test, nothing is offered again here: the two data events alone must
            // be enough to find the restart and read its report to the last byte.
            EXPECT_EQ(window.log,
                (std::vector<std::u16string> {kFound, kTransferError, kFound, kReceived}));
            EXPECT_EQ(window.shown, std::vector<TDeviceSettings> {kReported9});
            EXPECT_EQ(port.InBufUsed(), 0);
            EXPECT_EQ(port.misuse, std::vector<std::string> {});
        }
    }
}

// The second signature drops the 20 bytes of the broken report and starts a new count. Without
// that the new report would have only what was left of the first one's time.
TEST_F(ExchangeTest, RestartGivesTheNewReportASecondOfItsOwn)
{
    waitingForSignature();
    arrive(kSignature + reportHead(20));
    ASSERT_EQ(reportTimer.countsStarted, 1);
    arrive(kSignature + reportHead(30));
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kTransferError, kFound}));
    EXPECT_EQ(reportTimer.countsStarted, 2);
    EXPECT_TRUE(reportTimer.running);
    // The 20 old bytes and the second signature are gone, and the 30 bytes of the new report stay
    // in the port until all 52 are there.
    EXPECT_EQ(port.InBufUsed(), 30);
    EXPECT_EQ(exchange.state(), DetectState::WaitSettings);
}

TEST_F(ExchangeTest, StalledReportWithTheStartOfASignatureAtTheEndIsDropped)
{
    waitingForSignature();
    // 52 bytes queued, the last two the start of a signature: held back, then cut off.
    arrive(kSignature + reportHead(50) + Bytes {0x11, 0x22});
    // 52 bytes would normally make a report, but the 51st and 52nd are 0x11 0x22, which may be a
    // restart at the data area's last byte. Only the next two bytes could decide that, so nothing
    // is read yet.
    EXPECT_EQ(port.InBufUsed(), 52);
    EXPECT_TRUE(window.shown.empty());
    exchange.ReportStalled();
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kTransferError}));
    EXPECT_TRUE(window.shown.empty());
    EXPECT_EQ(port.InBufUsed(), 0);
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
}

// The hunt reads nothing until a whole signature could be there. Taking the first three bytes out
// early would lose them, and the 0x44 that follows could not be recognised alone.
TEST_F(ExchangeTest, FewerThanFourBytesStayQueuedAndAreExaminedFirstLater)
{
    waitingForSignature();
    arrive({0x11, 0x22, 0x33});
    EXPECT_EQ(port.bytesRead, 0);
    EXPECT_EQ(port.InBufUsed(), 3);
    EXPECT_TRUE(window.log.empty());

    arrive({0x44});
    EXPECT_EQ(window.log, std::vector<std::u16string> {kFound});
    EXPECT_EQ(exchange.state(), DetectState::WaitSettings);
    EXPECT_FALSE(timer.running);
}

// Two signatures with reports make 112 bytes, and one event handles the first 56 of them. The
// other 56 remain queued until BytesReceived is called again.
TEST_F(ExchangeTest, BytesBehindAReportWaitForTheNextDataEvent)
{
    waitingForSignature();
    arrive(kSignature + report() + kSignature + report('9'));
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived}));
    EXPECT_EQ(port.InBufUsed(), 56);

    // The port's repeat brings them without any new byte.
    exchange.BytesReceived(port.InBufUsed());
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived, kFound, kReceived}));
    EXPECT_EQ(window.shown.size(), 2u);
    EXPECT_EQ(port.InBufUsed(), 0);
}

// Of the 57 bytes the false lead byte takes three more with it, which leaves 0x44 and the report,
// 53 bytes. These are passed over one by one until three remain, too few to examine. The timeout
// goes on, as no signature was found.
TEST_F(ExchangeTest, FalseLeadByteLeavesTheLastThreeBytesOfTheReportQueued)
{
    waitingForSignature();
    arrive(Bytes {0x11} + kSignature + report());
    EXPECT_EQ(window.log, std::vector<std::u16string> {kTransferError});
    EXPECT_EQ(port.InBufUsed(), 3);
    EXPECT_TRUE(timer.running);
}

// Outside setup mode even a perfect signature and report are read and thrown away, all 56 bytes,
// and the purge follows the reading.
TEST_F(ExchangeTest, IdleDiscardsEverythingThenPurges)
{
    arrive(kSignature + report());
    EXPECT_EQ(port.InBufUsed(), 0);
    EXPECT_EQ(port.bytesRead, 56);
    EXPECT_EQ(port.ops, std::vector<std::string> {"PurgeRX"});
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(window.shown.empty());
    EXPECT_EQ(exchange.state(), DetectState::Idle);
}

TEST_F(ExchangeTest, CountOfZeroReadsNothingInAnyState)
{
    for (const bool setup : {false, true}) {
        SCOPED_TRACE(setup ? "waiting for the signature" : "idle");
        if (setup)
            waitingForSignature();
        port.arrive(kSignature);
        exchange.BytesReceived(0);
        exchange.BytesReceived(-1);
        // Still four bytes in the second round, although the first round left its four queued: the
        // purge in StartSetupMode removed those before the new ones arrived.
        EXPECT_EQ(port.InBufUsed(), 4);
        EXPECT_TRUE(port.ops.empty());
        EXPECT_TRUE(window.log.empty());
    }
}

// Reset comes while a report is awaited, so the 52 bytes that follow would complete it if any of
// that wait survived. They must be discarded as in any idle state.
TEST_F(ExchangeTest, ResetMakesItIdleWhateverItWaitedFor)
{
    waitingForSignature();
    arrive(kSignature);
    exchange.Reset();
    EXPECT_EQ(exchange.state(), DetectState::Idle);
    arrive(report());
    EXPECT_TRUE(window.shown.empty());
    EXPECT_EQ(port.InBufUsed(), 0);
}

// Each press sends the request again, but a timeout already running keeps its count, so repeated
// presses cannot put off the warning. A signature stops the timer, and the next press then begins
// a second count.
TEST_F(ExchangeTest, SecondPressDoesNotRestartTheTimeoutUnlessASignatureCameBetween)
{
    exchange.StartSetupMode();
    exchange.StartSetupMode();
    EXPECT_EQ(port.written.size(), 2u);
    EXPECT_EQ(timer.countsStarted, 1);

    arrive(kSignature);
    EXPECT_FALSE(timer.running);
    exchange.StartSetupMode();
    EXPECT_EQ(timer.countsStarted, 2);
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
}

TEST_F(ExchangeTest, TimeoutLogsTwoLinesAndShowsTheWarning)
{
    waitingForSignature();
    arrive(kSignature);
    // The signature has stopped the timer, so it is set by hand to see that TimeOut stops it even
    // while a report is awaited.
    timer.running = true; // a timer left running fires anyway
    exchange.TimeOut();

    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(
        window.log, (std::vector<std::u16string> {kFound, u"", testsupport::u16::kTimeoutLog}));
    EXPECT_EQ(window.timeoutBoxes, 1);

    // A device that announces itself later is still recognised.
    arrive(kSignature + report());
    EXPECT_EQ(window.shown, std::vector<TDeviceSettings> {kReported});
}

TEST_F(ExchangeTest, WriteSendsTheFrameInEveryStateAndLeavesTheStateAlone)
{
    window.newSettings = {u"7", u"+7916", u"+79990000000", u"+79990000000", u""};
    const auto *row = testsupport::rowFor(window.newSettings, testsupport::Way::TextsToBytes);
    // A missing row ends the test here, because the next line reads through the pointer.
    ASSERT_NE(row, nullptr);
    const Bytes expected = testsupport::writeFrame(row->data);

    for (const DetectState state :
        {DetectState::Idle, DetectState::WaitSignature, DetectState::WaitSettings}) {
        SCOPED_TRACE(static_cast<int>(state));
        // Each round starts from Idle and goes only as far as its state needs: setup mode for
        // WaitSignature, and a signature on top for WaitSettings.
        exchange.Reset();
        if (state != DetectState::Idle)
            exchange.StartSetupMode();
        if (state == DetectState::WaitSettings)
            arrive(kSignature);
        // Setup has logged and sent something of its own by now. Without clearing, the request
        // would stand in written[0] where the settings frame is expected.
        window.log.clear();
        port.ops.clear();
        port.written.clear();

        exchange.WriteSettings();
        // The purges come before the frame, and the wait for it to leave comes before success is
        // logged. The whole frame is 80 bytes.
        EXPECT_EQ(port.ops,
            (std::vector<std::string> {"PurgeRX", "PurgeTX", "WriteData 80", "WaitSent 1000"}));
        ASSERT_EQ(port.written.size(), 1u);
        EXPECT_EQ(port.written[0], expected);
        EXPECT_EQ(window.log, (std::vector<std::u16string> {kWritten, u""}));
        EXPECT_EQ(exchange.state(), state);
    }
}

// The write's purge removes the 20 bytes already received, but the exchange goes on waiting for a
// report. The next 52 bytes are therefore read as one without a new signature in front.
TEST_F(ExchangeTest, WriteDuringAReportDropsThePartAndReadsTheNext52Bytes)
{
    waitingForSignature();
    arrive(kSignature + Bytes(20, '1'));
    exchange.WriteSettings();
    EXPECT_EQ(port.InBufUsed(), 0);
    EXPECT_EQ(exchange.state(), DetectState::WaitSettings);
    arrive(report());
    EXPECT_EQ(window.shown, std::vector<TDeviceSettings> {kReported});
}

TEST_F(ExchangeTest, WriteThatCannotLeaveInTimeFailsWithoutReportingSuccess)
{
    port.frameLeaves = false;
    EXPECT_THROW(exchange.WriteSettings(), SettingsNotSentError);
    EXPECT_TRUE(window.log.empty());
}

// In two steps: nothing counts as written while the port says the frame has not left, however
// often it is asked; a reset (the port closed, another unit) or a lost device before it leaves
// tells nothing, and asking again after that finds nothing on its way.
TEST_F(ExchangeTest, NothingIsWrittenBeforeTheFrameHasLeft)
{
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost);
        port.frameLeaves = false;
        exchange.BeginWrite();
        // Asking must have no side effect: after a hundred refusals the write is still pending and
        // nothing has been reported to the window.
        for (int i = 0; i < 100; ++i)
            EXPECT_FALSE(exchange.FinishWrite());
        EXPECT_TRUE(exchange.Writing());
        EXPECT_TRUE(window.written.empty());
        if (lost)
            exchange.DeviceLost();
        else
            exchange.Reset();
        EXPECT_FALSE(exchange.Writing());
        // The port now says the frame has left, so only the forgotten write can make FinishWrite
        // return false. With frameLeaves still false the check would prove nothing.
        port.frameLeaves = true;
        EXPECT_FALSE(exchange.FinishWrite());
        EXPECT_TRUE(window.written.empty());
        EXPECT_TRUE(window.log.empty());
        // And the report that follows is no check of it.
        waitingForSignature();
        arrive(kSignature + report());
        EXPECT_TRUE(window.compared.empty());
        // The report just read has left its lines in the log, and the second round expects an
        // empty log before it reads one.
        window.log.clear();
    }
}

// The search line is logged before the send, while the state and the timer change after it. A
// refused send therefore leaves the line in the log but the exchange idle with no timeout running.
// A refused write logs nothing.
TEST_F(ExchangeTest, RefusedSendsStopTheHandlerAtTheSend)
{
    port.refuseWrites = true;
    EXPECT_THROW(exchange.StartSetupMode(), std::runtime_error);
    EXPECT_EQ(window.log, std::vector<std::u16string> {kSearching});
    EXPECT_EQ(exchange.state(), DetectState::Idle);
    EXPECT_FALSE(timer.running);

    window.log.clear();
    EXPECT_THROW(exchange.WriteSettings(), std::runtime_error);
    EXPECT_TRUE(window.log.empty());
}

namespace {

struct CheckCase
{
    const char *name;
    TDeviceSettings texts;
    std::optional<SettingsField> firstBad;
};

// Passes the check in every field, so a test that replaces one field knows that this field alone
// is at fault. It covers a leading plus, plain digits and an empty number.
const TDeviceSettings kClean {u"123", u"+79990000000", u"89991234567", u"+7", u""};

// Works on its own copy, so calls can be nested to change several fields and kClean stays as it
// is. The enum value is used as an index, so the pointers must be in the order of SettingsField,
// starting with the object number at 0.
TDeviceSettings with(TDeviceSettings settings, SettingsField field, const std::u16string &text)
{
    std::u16string *const fields[] = {&settings.objectNumber, &settings.number1, &settings.number2,
        &settings.number3, &settings.number4};
    *fields[static_cast<int>(field)] = text;
    return settings;
}

// What a device reports once it stored these texts, typed out by hand in the frame rows rather than
// built by the code under test, so that a fault the builder and the parser share shows.
Bytes reportOf(const TDeviceSettings &settings)
{
    const auto *row = testsupport::rowFor(settings, testsupport::Way::BytesToTexts);
    if (row == nullptr) {
        // The failure is recorded without stopping the test, and the empty result means that no
        // report arrives. Any new text used with reportOf needs a frame row that reads back as
        // exactly that text.
        ADD_FAILURE() << "no frame row reads as " << ::testing::PrintToString(settings);
        return {};
    }
    return testsupport::report(row->data);
}

} // namespace

TEST(TextCheck, NamesTheFirstFieldInWindowOrderHoldingWhatADeviceWouldNotStore)
{
    using F = SettingsField;
    // The limits are twelve characters for a number and three for the object number:
    // "+0123456789+" fills a number exactly and passes, "1234567890123" is one too long. The text
    // with a zero character gives its length of 5, since a plain literal would end at the zero and
    // leave "+7", which is storable. In the rows with two bad fields the later one is set first,
    // so the answer must follow window order and not the order of the changes.
    const CheckCase cases[] = {
        {"clean numbers", kClean, std::nullopt},
        {"all empty", {u"", u"", u"", u"", u""}, std::nullopt},
        {"every allowed character", with(kClean, F::Number1, u"+0123456789+"), std::nullopt},
        {"blank", with(kClean, F::Number2, u"+7 999"), F::Number2},
        {"leading blank", with(kClean, F::Number3, u" 79990000000"), F::Number3},
        {"separators", with(kClean, F::Number4, u"+7(999)123-45"), F::Number4},
        {"Cyrillic letter", with(kClean, F::ObjectNumber, u"12а"), F::ObjectNumber},
        {"Latin letter", with(kClean, F::Number1, u"8x"), F::Number1},
        {"zero-width space", with(kClean, F::Number1, u"\u200B79990000000"), F::Number1},
        {"emoji", with(kClean, F::Number2, u"\U0001F4DE7999"), F::Number2},
        {"fullwidth digit", with(kClean, F::Number3, u"\uFF17999"), F::Number3},
        {"Arabic-Indic digit", with(kClean, F::Number4, u"\u0667999"), F::Number4},
        {"zero character",
            with(kClean, F::Number1,
                std::u16string(u"+7\0"
                               u"99",
                    5)),
            F::Number1},
        {"dialling star", with(kClean, F::Number2, u"*100#"), F::Number2},
        {"object number before the numbers",
            with(with(kClean, F::Number3, u"-"), F::ObjectNumber, u" "), F::ObjectNumber},
        {"first of two numbers", with(with(kClean, F::Number4, u"-"), F::Number2, u"-"),
            F::Number2},
        {"a thirteenth digit", with(kClean, F::Number3, u"1234567890123"), F::Number3},
        {"a fourth digit of the object number", with(kClean, F::ObjectNumber, u"1234"),
            F::ObjectNumber},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstUnstorableField(c.texts), c.firstBad);
    }
}

TEST_F(ExchangeTest, WriteOfUnstorableTextsSendsAndLogsNothing)
{
    // The error names the field; the window words it (see the error box's tests).
    for (const SettingsField field : kSettingsFields) {
        SCOPED_TRACE(static_cast<int>(field));
        window.newSettings = with(kClean, field, u"+7 999");
        try {
            exchange.WriteSettings();
            ADD_FAILURE() << "no error";
        } catch (const UnstorableSettingsError &e) {
            EXPECT_EQ(e.field(), field);
        }
        // Not even a purge may have happened: the texts are checked before the port is touched, so
        // a refused write does not cost bytes already received.
        EXPECT_TRUE(port.ops.empty());
        EXPECT_TRUE(window.log.empty());
    }
}

TEST_F(ExchangeTest, ReadBackIsComparedWithTheWrittenFrameFieldByField)
{
    using F = SettingsField;
    struct Row
    {
        const char *name;
        TDeviceSettings reported;
        std::u16string line;
        std::vector<SettingsField> marked;
    };
    const TDeviceSettings written {u"042", u"+79161234567", u"+79161234568", u"", u"8"};
    const Row rows[] = {
        {"all equal", written, kReadBackEqual, {}},
        {"one number", with(written, F::Number2, u"+7"), kReadBackDiffers + u"НОМЕР 2",
            {F::Number2}},
        {"object number", with(written, F::ObjectNumber, u"43"),
            kReadBackDiffers + u"номер объекта", {F::ObjectNumber}},
        {"several, named in window order",
            with(with(with(written, F::Number4, u""), F::Number2, u"+79161234569"), F::Number3,
                u"1"),
            kReadBackDiffers + u"НОМЕР 2, НОМЕР 3, НОМЕР 4", {F::Number2, F::Number3, F::Number4}},
    };
    window.newSettings = written;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Written anew for each row, because one write pays for one comparison. Entering setup
        // mode afterwards must not cancel the comparison that is due.
        exchange.WriteSettings();
        waitingForSignature();
        window.marked.clear();
        arrive(kSignature + reportOf(row.reported));
        // shown collects the reports of all rows, so only its last entry belongs to this one.
        EXPECT_EQ(window.shown.back(), row.reported);
        EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived, row.line}));
        // For equal settings the window must not be asked to mark anything. An empty outer list
        // means no call, which is different from one call with an empty list of fields.
        EXPECT_EQ(window.marked,
            row.marked.empty() ? std::vector<std::vector<SettingsField>> {}
                               : std::vector<std::vector<SettingsField>> {row.marked});
    }
}

TEST_F(ExchangeTest, AValueLongerThanItsFieldIsRefusedNotCut)
{
    // Thirteen digits would go out as twelve: the unit would store a number cut short.
    for (const SettingsField field : kSettingsFields) {
        SCOPED_TRACE(static_cast<int>(field));
        // Filled with digits only, so that length is the one possible reason for a refusal. An
        // object number becomes "1112", four characters for three places.
        const std::u16string full(FieldSize(field), u'1');
        window.newSettings = with(kClean, field, full + u"2");
        try {
            exchange.WriteSettings();
            ADD_FAILURE() << "no error";
        } catch (const UnstorableSettingsError &e) {
            EXPECT_EQ(e.field(), field);
            EXPECT_EQ(e.why(), Unstorable::TooLong);
        }
        EXPECT_TRUE(port.ops.empty());
        EXPECT_TRUE(window.log.empty());
        // Filling the field exactly is a value like any other.
        window.newSettings = with(kClean, field, full);
        EXPECT_NO_THROW(exchange.WriteSettings());
        // The accepted write has filled both records, and the next field expects them empty after
        // its refusal.
        port.ops.clear();
        window.log.clear();
    }
}

TEST_F(ExchangeTest, ReadBackFollowsTheLatestWriteOfThisOpening)
{
    const TDeviceSettings first = kClean;
    const TDeviceSettings second = with(kClean, SettingsField::Number4, u"+70000000004");
    // Runs one whole read and returns a copy of its log, which starts afresh each time. Entering
    // setup mode here also shows that a due comparison outlasts it.
    const auto readReport = [&](const TDeviceSettings &reported) {
        waitingForSignature();
        window.marked.clear();
        arrive(kSignature + reportOf(reported));
        return window.log;
    };

    // Before any write nothing is compared.
    EXPECT_EQ(readReport(first), (std::vector<std::u16string> {kFound, kReceived}));

    window.newSettings = first;
    exchange.WriteSettings();
    window.newSettings = second;
    exchange.WriteSettings();
    EXPECT_EQ(
        readReport(second), (std::vector<std::u16string> {kFound, kReceived, kReadBackEqual}));
    // One write, one check: the next report, another unit's as likely as this one's, is a plain
    // read.
    EXPECT_EQ(readReport(first), (std::vector<std::u16string> {kFound, kReceived}));
    EXPECT_TRUE(window.marked.empty());
    // Still sends the second settings, since window.newSettings has not changed. The first
    // settings have an empty number 4, so that field alone is named as different.
    exchange.WriteSettings();
    EXPECT_EQ(readReport(first),
        (std::vector<std::u16string> {kFound, kReceived, kReadBackDiffers + u"НОМЕР 4"}));

    // A write refused by the check sends nothing: the unit still holds the second frame, and the
    // check of the write before it is not due again.
    window.newSettings = with(kClean, SettingsField::Number1, u"-");
    EXPECT_THROW(exchange.WriteSettings(), UnstorableSettingsError);
    EXPECT_EQ(readReport(second), (std::vector<std::u16string> {kFound, kReceived}));

    // A write that did not leave leaves the unit's contents unknown.
    window.newSettings = first;
    port.frameLeaves = false;
    // The failed write carried the first settings and the report below holds the second, so a
    // comparison wrongly left over would add a line about number 4.
    EXPECT_THROW(exchange.WriteSettings(), SettingsNotSentError);
    port.frameLeaves = true;
    EXPECT_EQ(readReport(second), (std::vector<std::u16string> {kFound, kReceived}));

    // Closing the port (and opening it again) forgets what was written.
    exchange.WriteSettings();
    // The write just made succeeded, so a comparison was due until the reset. The report that
    // follows differs from what was written and would show it if it had survived.
    exchange.Reset();
    exchange.Reset();
    EXPECT_EQ(readReport(second), (std::vector<std::u16string> {kFound, kReceived}));
    EXPECT_TRUE(window.marked.empty());
}

TEST_F(ExchangeTest, StalledReportIsDroppedAndTheNextAnswerReadWhole)
{
    waitingForSignature();
    const Bytes full = report();
    arrive(kSignature + Bytes(full.begin(), full.begin() + 30));
    EXPECT_TRUE(reportTimer.running);
    EXPECT_EQ(exchange.state(), DetectState::WaitSettings);

    // Only 30 of 52 bytes came, so the part is thrown away and the hunt begins again. If it were
    // kept, the first 22 bytes of the next transmission would complete it with foreign data.
    exchange.ReportStalled();
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kTransferError}));
    EXPECT_EQ(port.InBufUsed(), 0);
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    EXPECT_FALSE(reportTimer.running);

    // The rest of the cut report comes late, then the unit answers again: the rest is hunted
    // through, the answer read whole, nothing stitched.
    window.log.clear();
    // These 22 bytes are hunted through until three are left. The next arrival puts the signature
    // behind those three, and it must still be found.
    arrive(Bytes(full.begin() + 30, full.end()));
    arrive(kSignature + report('9'));
    for (int i = 0; i < 3 && port.InBufUsed() > 0; ++i)
        exchange.BytesReceived(port.InBufUsed());
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived}));
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(window.shown[0].number1, u"+79161234569");
    EXPECT_EQ(port.InBufUsed(), 0);
}

TEST_F(ExchangeTest, ReportCompletedInTimeIsReadAsBefore)
{
    waitingForSignature();
    const Bytes full = report();
    arrive(kSignature + Bytes(full.begin(), full.begin() + 30));
    // The last bytes at 999 ms.
    arrive(Bytes(full.begin() + 30, full.end()));
    EXPECT_FALSE(reportTimer.running);
    EXPECT_EQ(window.shown, std::vector<TDeviceSettings> {kReported});

    // A firing already on its way changes nothing.
    exchange.ReportStalled();
    // The report was complete before the timer fired, so there is no error line and nothing is
    // shown a second time.
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived}));
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);

    // All there when the timer fires, though no data event offered it yet: read, not dropped.
    waitingForSignature();
    arrive(kSignature);
    // Queued directly instead of through the fixture's arrive, so no data event is raised and
    // ReportStalled is the first to see the complete report.
    port.arrive(full);
    exchange.ReportStalled();
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived}));
    EXPECT_EQ(window.shown.size(), 2u);

    // A restart and its whole report queued, not yet offered: the restart's report is read.
    waitingForSignature();
    arrive(kSignature + reportHead(20));
    port.arrive(kSignature + report('9'));
    exchange.ReportStalled();
    EXPECT_EQ(
        window.log, (std::vector<std::u16string> {kFound, kTransferError, kFound, kReceived}));
    EXPECT_EQ(window.shown.back(), kReported9);

    // Its report still coming: it gets a second of its own, and is dropped when that runs out.
    waitingForSignature();
    arrive(kSignature + reportHead(20));
    port.arrive(kSignature + reportHead(30));
    const int started = reportTimer.countsStarted;
    // The old report has run out of time, but the queue holds a restart with 30 bytes of its
    // report. The firing takes up the restart and starts a new count; the second firing finds no
    // further progress and drops it.
    exchange.ReportStalled();
    EXPECT_EQ(exchange.state(), DetectState::WaitSettings);
    EXPECT_EQ(reportTimer.countsStarted, started + 1);
    exchange.ReportStalled();
    EXPECT_EQ(
        window.log, (std::vector<std::u16string> {kFound, kTransferError, kFound, kTransferError}));
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    // Three reports were shown in this test, and the one dropped last adds none.
    EXPECT_EQ(window.shown.size(), 3u);
}

TEST_F(ExchangeTest, ReportTimerRunsOnlyWhileAReportIsAwaited)
{
    waitingForSignature();
    arrive(kSignature);
    EXPECT_TRUE(reportTimer.running);
    // Pressing the button again gives up the awaited report, so its timer must stop, or it would
    // later fire into the new hunt.
    exchange.StartSetupMode();
    EXPECT_FALSE(reportTimer.running);

    // Each signature gives its report a fresh second.
    arrive(kSignature);
    const int started = reportTimer.countsStarted;
    exchange.StartSetupMode();
    arrive(kSignature);
    EXPECT_EQ(reportTimer.countsStarted, started + 1);

    exchange.Reset();
    EXPECT_FALSE(reportTimer.running);
    // Fired late after the port closed: Idle stays Idle.
    window.log.clear();
    // A late firing must neither log an error nor move the exchange back to hunting, as it would
    // while a report is awaited.
    exchange.ReportStalled();
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(exchange.state(), DetectState::Idle);
}
