#include "protocol/DeviceExchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace protocol;

namespace protocol {
void PrintTo(const TDeviceSettings &s, std::ostream *os)
{
    *os << "{" << ToAnsi(s.objectNumber) << ", " << ToAnsi(s.number1) << ", " << ToAnsi(s.number2)
        << ", " << ToAnsi(s.number3) << ", " << ToAnsi(s.number4) << "}";
}
void PrintTo(DetectState s, std::ostream *os)
{
    *os << "DetectState " << static_cast<int>(s);
}
} // namespace protocol

namespace {

using Bytes = std::vector<std::uint8_t>;

// A port whose input queue the test fills; records every operation in order.
class FakePort : public BytePort
{
public:
    std::deque<std::uint8_t> rx;
    std::vector<std::string> ops;
    std::vector<Bytes> written;
    bool refuseWrites = false;
    bool frameLeaves = true;
    int bytesRead = 0;

    void PurgeRX() override
    {
        ops.push_back("PurgeRX");
        rx.clear();
    }
    void PurgeTX() override { ops.push_back("PurgeTX"); }
    void WriteData(const void *buffer, int count) override
    {
        if (refuseWrites)
            throw std::runtime_error("write refused");
        ops.push_back("WriteData " + std::to_string(count));
        const auto *bytes = static_cast<const std::uint8_t *>(buffer);
        written.emplace_back(bytes, bytes + count);
    }
    bool WaitSent(int timeoutMs) override
    {
        ops.push_back("WaitSent " + std::to_string(timeoutMs));
        return frameLeaves;
    }
    int InBufUsed() override { return static_cast<int>(rx.size()); }
    std::uint8_t ReadChar() override
    {
        if (rx.empty()) {
            ADD_FAILURE() << "ReadChar with nothing buffered";
            return 0;
        }
        const std::uint8_t b = rx.front();
        rx.pop_front();
        ++bytesRead;
        return b;
    }
    void ReadData(void *buffer, int count) override
    {
        if (count > static_cast<int>(rx.size())) {
            ADD_FAILURE() << "ReadData of " << count << " with " << rx.size() << " buffered";
            return;
        }
        auto *out = static_cast<std::uint8_t *>(buffer);
        for (int i = 0; i < count; ++i) {
            out[i] = rx.front();
            rx.pop_front();
        }
        bytesRead += count;
    }
};

// Behaves like the window's timer: starting it while it runs changes nothing.
class FakeTimer : public TimeoutTimer
{
public:
    bool running = false;
    int countsStarted = 0;
    void Start() override
    {
        if (!running)
            ++countsStarted;
        running = true;
    }
    void Stop() override { running = false; }
};

struct Box
{
    std::u16string text, caption;
    MessageIcon icon;
};

class FakeWindow : public WindowServices
{
public:
    std::vector<std::u16string> log;
    TDeviceSettings newSettings {
        u"123", u"+79990000000", u"+79990000000", u"+79990000000", u"+79990000000"};
    std::vector<TDeviceSettings> shown;
    std::vector<Box> boxes;

    void AppendLog(const std::u16string &line) override { log.push_back(line); }
    TDeviceSettings ReadNewSettings() override { return newSettings; }
    void ShowCurrentSettings(const TDeviceSettings &settings) override
    {
        shown.push_back(settings);
    }
    void ShowMessageBox(
        const std::u16string &text, const std::u16string &caption, MessageIcon icon) override
    {
        boxes.push_back({text, caption, icon});
    }
};

const std::u16string kSearching = u"Выполняется поиск устройства";
const std::u16string kFound = u"Обнаружен прибор \"Велрис-М\"";
const std::u16string kTransferError = u"Ошибка передачи данных";
const std::u16string kReceived = u"Настройки прибора получены";
const std::u16string kWritten
    = u"Передача настроек устройству завершена. Для проверки прошитых номеров используйте кнопку "
      u"\"Перевод прибора в режим настройки\", после чего перезапустите прибор";

const Bytes kSignature {0x11, 0x22, 0x33, 0x44};

// A report typed out by hand: numbers +79161234567..70, object number 042.
Bytes report(char lastDigit = '7')
{
    const std::string text = std::string("+7916123456") + lastDigit + "+79161234568"
        + "+79161234569" + "+79161234570" + "042";
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

const TDeviceSettings kReported {
    u"042", u"+79161234567", u"+79161234568", u"+79161234569", u"+79161234570"};

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ExchangeTest : public ::testing::Test
{
protected:
    FakePort port;
    FakeTimer timer;
    FakeWindow window;
    DeviceExchange exchange {port, timer, window};

    // Bytes arrive, and the port raises its data event with what is buffered.
    void arrive(const Bytes &bytes)
    {
        port.rx.insert(port.rx.end(), bytes.begin(), bytes.end());
        exchange.BytesReceived(port.InBufUsed());
    }

    // Setup mode entered, the request on its way; the log and the port's record start afresh.
    void waitingForSignature()
    {
        exchange.StartSetupMode();
        window.log.clear();
        port.ops.clear();
    }
};

} // namespace

TEST_F(ExchangeTest, SetupModePurgesSendsTheRequestAndStartsTheTimer)
{
    exchange.StartSetupMode();
    EXPECT_EQ(window.log, std::vector<std::u16string> {kSearching});
    EXPECT_EQ(port.ops, (std::vector<std::string> {"PurgeRX", "PurgeTX", "WriteData 6"}));
    EXPECT_EQ(port.written.at(0), (Bytes {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}));
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    EXPECT_TRUE(timer.running);
}

namespace {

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
    const Bytes noise {0x00, 0xFF, 0x44, 0x22, 0x55};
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
            {kFound, kReceived, kFound, kReceived},
            {kReported,
                {u"042", u"+79161234569", u"+79161234568", u"+79161234569", u"+79161234570"}},
            DetectState::WaitSignature},
    };
    enum class Split { Whole, ByteByByte, WithTrailingBytes };
    for (const auto &c : cases) {
        for (const Split split : {Split::Whole, Split::ByteByByte, Split::WithTrailingBytes}) {
            SCOPED_TRACE(
                std::string(c.name) + ", split " + std::to_string(static_cast<int>(split)));
            FakePort port;
            FakeTimer timer;
            FakeWindow window;
            DeviceExchange exchange(port, timer, window);
            exchange.StartSetupMode();
            window.log.clear();

            Bytes stream = c.stream;
            if (split == Split::WithTrailingBytes)
                stream = stream + Bytes {0x01, 0x02, 0x03};
            auto deliver = [&](const Bytes &bytes) {
                port.rx.insert(port.rx.end(), bytes.begin(), bytes.end());
                exchange.BytesReceived(port.InBufUsed());
            };
            if (split == Split::ByteByByte) {
                for (const std::uint8_t b : stream)
                    deliver(Bytes {b});
            } else {
                deliver(stream);
            }
            for (int i = 0; i < 10 && !port.rx.empty(); ++i)
                exchange.BytesReceived(port.InBufUsed());

            EXPECT_EQ(window.log, c.log);
            EXPECT_EQ(window.shown, c.shown);
            EXPECT_EQ(exchange.state(), c.state);
            EXPECT_EQ(timer.running, c.state == DetectState::WaitSignature && c.shown.empty());
        }
    }
}

TEST_F(ExchangeTest, FewerThanFourBytesStayQueuedAndAreExaminedFirstLater)
{
    waitingForSignature();
    arrive({0x11, 0x22, 0x33});
    EXPECT_EQ(port.bytesRead, 0);
    EXPECT_EQ(port.rx.size(), 3u);
    EXPECT_TRUE(window.log.empty());

    arrive({0x44});
    EXPECT_EQ(window.log, std::vector<std::u16string> {kFound});
    EXPECT_EQ(exchange.state(), DetectState::WaitSettings);
    EXPECT_FALSE(timer.running);
}

TEST_F(ExchangeTest, BytesBehindAReportWaitForTheNextDataEvent)
{
    waitingForSignature();
    arrive(kSignature + report() + kSignature + report('9'));
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived}));
    EXPECT_EQ(port.rx.size(), 56u);

    // The port's repeat brings them without any new byte.
    exchange.BytesReceived(port.InBufUsed());
    EXPECT_EQ(window.log, (std::vector<std::u16string> {kFound, kReceived, kFound, kReceived}));
    EXPECT_EQ(window.shown.size(), 2u);
    EXPECT_TRUE(port.rx.empty());
}

TEST_F(ExchangeTest, FalseLeadByteLeavesTheLastThreeBytesOfTheReportQueued)
{
    waitingForSignature();
    arrive(Bytes {0x11} + kSignature + report());
    EXPECT_EQ(window.log, std::vector<std::u16string> {kTransferError});
    EXPECT_EQ(port.rx.size(), 3u);
    EXPECT_TRUE(timer.running);
}

TEST_F(ExchangeTest, IdleDiscardsEverythingThenPurges)
{
    arrive(kSignature + report());
    EXPECT_TRUE(port.rx.empty());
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
        port.rx.assign({0x11, 0x22, 0x33, 0x44});
        exchange.BytesReceived(0);
        exchange.BytesReceived(-1);
        EXPECT_EQ(port.rx.size(), 4u);
        EXPECT_TRUE(port.ops.empty());
        EXPECT_TRUE(window.log.empty());
    }
}

TEST_F(ExchangeTest, ResetMakesItIdleWhateverItWaitedFor)
{
    waitingForSignature();
    arrive(kSignature);
    exchange.Reset();
    EXPECT_EQ(exchange.state(), DetectState::Idle);
    arrive(report());
    EXPECT_TRUE(window.shown.empty());
    EXPECT_TRUE(port.rx.empty());
}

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
    timer.running = true; // a timer left running fires anyway
    exchange.TimeOut();

    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(window.log,
        (std::vector<std::u16string> {kFound, u"",
            u"Таймаут ожидания устройства. Попробуйте повторить попытку или перезапустите "
            u"прибор."}));
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text,
        u"Не удалось перевести прибор в режим программирования.\r\nПопробуйте повторить "
        u"попытку или перезапустите прибор.");
    EXPECT_EQ(window.boxes[0].caption, u"Таймаут ожидания устройства");
    EXPECT_EQ(window.boxes[0].icon, MessageIcon::Warning);

    // A device that announces itself later is still recognised.
    arrive(kSignature + report());
    EXPECT_EQ(window.shown, std::vector<TDeviceSettings> {kReported});
}

TEST_F(ExchangeTest, WriteSendsTheFrameInEveryStateAndLeavesTheStateAlone)
{
    const Bytes expected = [] {
        const std::string data = std::string("+7916\0\0\0\0\0\0\0", 12) + "+79990000000"
            + "+79990000000" + std::string("\0\0\0\0\0\0\0\0\0\0\0\0", 12)
            + std::string("7\0\0", 3);
        Bytes frame(data.begin(), data.end());
        frame.resize(80, 0);
        return frame;
    }();
    window.newSettings = {u"7", u"+7916 ЛОРК", u"+79990000000", u"+79990000000", u""};

    for (const DetectState state :
        {DetectState::Idle, DetectState::WaitSignature, DetectState::WaitSettings}) {
        SCOPED_TRACE(static_cast<int>(state));
        exchange.Reset();
        if (state != DetectState::Idle)
            exchange.StartSetupMode();
        if (state == DetectState::WaitSettings)
            arrive(kSignature);
        window.log.clear();
        port.ops.clear();
        port.written.clear();

        exchange.WriteSettings();
        EXPECT_EQ(port.ops,
            (std::vector<std::string> {"PurgeRX", "PurgeTX", "WriteData 80", "WaitSent 1000"}));
        ASSERT_EQ(port.written.size(), 1u);
        EXPECT_EQ(port.written[0], expected);
        EXPECT_EQ(window.log, (std::vector<std::u16string> {kWritten, u""}));
        EXPECT_EQ(exchange.state(), state);
    }
}

TEST_F(ExchangeTest, WriteDuringAReportDropsThePartAndReadsTheNext52Bytes)
{
    waitingForSignature();
    arrive(kSignature + Bytes(20, '1'));
    exchange.WriteSettings();
    EXPECT_TRUE(port.rx.empty());
    EXPECT_EQ(exchange.state(), DetectState::WaitSettings);
    arrive(report());
    EXPECT_EQ(window.shown, std::vector<TDeviceSettings> {kReported});
}

TEST_F(ExchangeTest, WriteThatCannotLeaveInTimeFailsWithoutReportingSuccess)
{
    port.frameLeaves = false;
    try {
        exchange.WriteSettings();
        FAIL() << "no error";
    } catch (const SettingsNotSentError &e) {
        EXPECT_NE(std::string(e.what()).find("Настройки не переданы прибору"), std::string::npos);
    }
    EXPECT_TRUE(window.log.empty());
}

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
