/*
 * Drives a virtual serial device through its terminal and checks, byte for byte, what it answers,
 * stores and counts. Client plays the other end on a non-blocking descriptor, while the device
 * object is watched through waitFor and its counters, so a typical test writes, waits for a
 * counter to move and then compares bytes. The wait matters, because the device works on its own
 * while the test runs. A second group, built when VDEV_PROGRAM is defined, starts a device as a
 * child process and judges it by its output, log, exit status and file permissions. The byte
 * constants at the top are shared and constant, and device state is never carried from one test to
 * another.
 */
#include "tools/VirtualDevice.h"

#include "tests/support/DeviceBytes.h"
#include "tests/support/FrameRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: these bound a hang, they do not measure speed.
constexpr auto kPatience = 5s;

// Six bytes long, and the bytesReceived checks rely on that: 6 for a request alone, 86 after an
// 80-byte frame, 16 with ten bytes of a frame behind it.
const Bytes kRequest = testsupport::kSetupRequest;
using testsupport::kSignature;

// Copies at most size characters and leaves the rest zero: text("+7", 12) gives two characters and
// ten zeros. A string that fills the size gets no terminator, as with the 12 characters of
// "+70000000001".
Bytes text(const char *s, std::size_t size)
{
    Bytes bytes(size, 0);
    for (std::size_t i = 0; i < size && s[i]; ++i)
        bytes[i] = static_cast<std::uint8_t>(s[i]);
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes asBytes(const vdev::VirtualDevice::Data &data)
{
    return Bytes(data.begin(), data.end());
}

// The device's settings as it comes up.
const Bytes kInitialData = asBytes(testsupport::kSampleRow.data);
// 52 bytes: the 51 bytes of settings and one more. With the 4-byte signature in front that makes
// the 56 bytes the tests read as one answer.
const Bytes kInitialReport = testsupport::report(testsupport::kSampleRow.data);

// A write frame as the configurator builds it: object number "7", a space turned into a zero.
const Bytes kNewData = join({text("+70000000001", 12), text("+7", 12), text("", 12),
    join({text("+7", 2), {0x00}, text("999", 9)}), text("7", 3)});
// 51 data bytes and 29 zeros make the 80 bytes of a frame. The device keeps only the first 51, so
// later reports are compared with kNewData and a single zero.
const Bytes kNewFrame = join({kNewData, Bytes(29, 0x00)});

// The configurator's end of the line, on plain file descriptors.
class Client
{
public:
    // O_NONBLOCK makes reads and writes return EAGAIN instead of blocking, so that every wait goes
    // through poll with a time limit. O_NOCTTY keeps the device from becoming the test's
    // controlling terminal. A failed open leaves -1, which the tests check with isOpen before
    // going on.
    explicit Client(const std::string &path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    { }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Loops because a non-blocking write may take only part of the bytes. When the terminal has no
    // room it waits for some and goes on from done. FAIL marks the test as failed and leaves this
    // method, but not the test that called it.
    void write(const Bytes &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EAGAIN)
                waitFor(POLLOUT);
            else
                FAIL() << "write: " << std::strerror(errno);
        }
    }

    // Reads exactly count bytes, or what arrived before the line failed or patience ran out.
    Bytes read(std::size_t count)
    {
        Bytes bytes;
        while (bytes.size() < count) {
            std::uint8_t buffer[4096];
            // Asks for no more than is still missing, so that later bytes stay in the terminal for
            // the next read or readReady.
            const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n > 0)
                bytes.insert(bytes.end(), buffer, buffer + n);
            else if (n < 0 && errno == EAGAIN && waitFor(POLLIN))
                continue;
            else
                break;
        }
        return bytes;
    }

    // Bytes that are there right now, without waiting.
    Bytes readReady()
    {
        std::uint8_t buffer[4096];
        // A single read, so at most 4096 bytes. Silence, end of file and an error all come back as
        // an empty result.
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
    }

    // True when the line reports the device gone: end of file, EIO or POLLHUP.
    bool seesHangUp()
    {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            pollfd fd {m_fd, POLLIN, 0};
            // Polls in steps of 100 ms so that the overall deadline is looked at again between
            // them.
            if (poll(&fd, 1, 100) > 0) {
                // poll reports these two even though only POLLIN was asked for. They may come
                // while data is still unread, so a test reads the bytes it expects before it calls
                // this.
                if (fd.revents & (POLLHUP | POLLERR))
                    return true;
                // Bytes still queued are read and dropped one by one, since the end of the line
                // may only show behind them.
                std::uint8_t byte;
                const ssize_t n = ::read(m_fd, &byte, 1);
                if (n == 0 || (n < 0 && errno == EIO))
                    return true;
            }
        }
        return false;
    }

private:
    bool waitFor(short events)
    {
        pollfd fd {m_fd, events, 0};
        const int ms = static_cast<int>(std::chrono::milliseconds(kPatience).count());
        // poll also wakes for an error or a hang-up, which does not mean the line is ready, so the
        // wanted event itself is checked. False therefore means a timeout, a failed poll or a
        // broken line.
        return poll(&fd, 1, ms) > 0 && (fd.revents & events);
    }

    int m_fd;
};

TEST(VirtualDevice, AnswersSetupRequestWithSignatureAndItsSettings)
{
    vdev::VirtualDevice device;
    Client client(device.slavePath());
    ASSERT_TRUE(client.isOpen());

    client.write(kRequest);
    EXPECT_EQ(client.read(56), join({kSignature, kInitialReport}));
    EXPECT_EQ(device.setupRequests(), 1);
    EXPECT_EQ(device.bytesReceived(), 6u);
    // The client may have the last byte before the device has updated its own count, so this count
    // is waited for and not compared at once.
    EXPECT_TRUE(device.waitFor([&] { return device.bytesSent() == 56; }, kPatience));
}

TEST(VirtualDevice, ThatNeedsPowerAnswersOncePerPowerUp)
{
    vdev::Behaviour behaviour;
    behaviour.needsPower = true;
    vdev::VirtualDevice device(behaviour);
    Client client(device.slavePath());
    ASSERT_TRUE(client.isOpen());

    // Powered at start: the first request is answered, the next is not, a frame is stored.
    client.write(kRequest);
    EXPECT_EQ(client.read(56), join({kSignature, kInitialReport}));
    client.write(kRequest);
    client.write(kNewFrame);
    // The frame was sent after the second request, so once it is stored that request has been
    // dealt with. The empty read below then means that no answer came, not that the test looked
    // too early.
    ASSERT_TRUE(device.waitFor([&] { return device.framesStored() == 1; }, kPatience));
    EXPECT_TRUE(client.readReady().empty());
    // Requests are counted when they arrive, so the unanswered one counts too.
    EXPECT_EQ(device.setupRequests(), 2);

    // Powered again: the next request is answered with what was stored.
    device.powerOn();
    client.write(kRequest);
    EXPECT_EQ(client.read(56), join({kSignature, kNewData, Bytes {0}}));
    EXPECT_EQ(device.powerCycles(), 1);
}

TEST(VirtualDevice, StoresAWholeFrameAndReportsItBack)
{
    struct Case
    {
        const char *name;
        bool pacedReading;
        std::size_t chunk; // how the frame is split into writes
    };
    const Case cases[] = {
        {"frame in one write", false, 80},
        {"frame byte by byte", false, 1},
        {"frame in odd chunks, read at line speed", true, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vdev::Behaviour behaviour;
        behaviour.pacedReading = c.pacedReading;
        vdev::VirtualDevice device(behaviour);
        Client client(device.slavePath());
        ASSERT_TRUE(client.isOpen());

        // Chunks of 7 make eleven writes of seven bytes and a last one of three. The min keeps
        // that last end inside the frame.
        for (std::size_t i = 0; i < kNewFrame.size(); i += c.chunk)
            client.write(Bytes(kNewFrame.begin() + i,
                kNewFrame.begin() + std::min(kNewFrame.size(), i + c.chunk)));
        ASSERT_TRUE(device.waitFor([&] { return device.framesStored() == 1; }, kPatience));
        EXPECT_EQ(asBytes(device.stored()), kNewData);
        EXPECT_EQ(device.framesCut(), 0);

        client.write(kRequest);
        EXPECT_EQ(client.read(56), join({kSignature, kNewData, {0x00}}));
        // 80 bytes of frame and 6 of request, however the frame was split.
        EXPECT_EQ(device.bytesReceived(), 86u);
    }
}

TEST(VirtualDevice, CanStoreOtherBytesThanAFrameCarries)
{
    vdev::Behaviour faulty;
    // Makes an array inside the optional first, as the copy below needs elements to write to.
    faulty.storesInstead.emplace();
    std::copy(kInitialData.begin(), kInitialData.end(), faulty.storesInstead->begin());
    (*faulty.storesInstead)[5] = '0';
    vdev::VirtualDevice device(faulty);
    Client client(device.slavePath());
    ASSERT_TRUE(client.isOpen());

    client.write(kNewFrame);
    ASSERT_TRUE(device.waitFor([&] { return device.framesStored() == 1; }, kPatience));
    // The frame counts as stored although other bytes were kept, and both stored() and the next
    // report must show the kept ones.
    EXPECT_EQ(asBytes(device.stored()), asBytes(*faulty.storesInstead));
    client.write(kRequest);
    EXPECT_EQ(client.read(56), join({kSignature, asBytes(*faulty.storesInstead), {0x00}}));
}

TEST(VirtualDevice, PacedReadingTakesHoldOnARunningDevice)
{
    // Switched on while the device sleeps, waiting for input: the next frame still takes a
    // millisecond a byte.
    vdev::VirtualDevice device;
    Client client(device.slavePath());
    ASSERT_TRUE(client.isOpen());
    // Gives the device time to fall asleep on its input, so that the new behaviour meets a device
    // already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vdev::Behaviour paced;
    paced.pacedReading = true;
    device.setBehaviour(paced);

    const auto start = std::chrono::steady_clock::now();
    client.write(kNewFrame);
    ASSERT_TRUE(device.waitFor([&] { return device.framesStored() == 1; }, kPatience));
    // 80 bytes have 79 gaps of a millisecond between them; the first byte may be taken at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(79));
}

TEST(VirtualDevice, DiscardsAFrameThatIsCutShort)
{
    const Bytes half(kNewFrame.begin(), kNewFrame.begin() + 40);
    struct Case
    {
        const char *name;
        Bytes cut; // what follows the first half of a frame
    };
    const Case cases[] = {
        {"cut by a setup request", kRequest},
        {"cut by a pause", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vdev::VirtualDevice device;
        Client client(device.slavePath());
        ASSERT_TRUE(client.isOpen());

        // In the pause case nothing is joined to the 40 bytes, so the device has to give up the
        // frame by itself when no more input comes. In the other case the request arrives right
        // behind them.
        client.write(join({half, c.cut}));
        ASSERT_TRUE(device.waitFor([&] { return device.framesCut() == 1; }, kPatience));
        EXPECT_EQ(device.framesStored(), 0);
        EXPECT_EQ(asBytes(device.stored()), kInitialData);

        // The next whole frame starts afresh instead of completing the cut one.
        client.write(kNewFrame);
        ASSERT_TRUE(device.waitFor([&] { return device.framesStored() == 1; }, kPatience));
        EXPECT_EQ(asBytes(device.stored()), kNewData);
        // Still 1: the leftover half was dropped once and did not spoil the frame that followed.
        EXPECT_EQ(device.framesCut(), 1);
    }
}

TEST(VirtualDevice, AnswersAsItsBehaviourSays)
{
    const std::uint8_t marker = 0x7E; // sent after the request was taken: output keeps order
    // Each case changes a default behaviour inside the loop: an array of cases that held the
    // behaviours themselves makes GCC 12 at -O3 warn of a use after free in their destructors,
    // which valgrind does not confirm.
    using Change = void (*)(vdev::Behaviour &);
    // The lambdas in the table capture nothing, so they convert to the plain function pointer that
    // Change is.
    struct Case
    {
        const char *name;
        Change change;
        Bytes expected;
    };
    const Case cases[] = {
        {"well behaved", [](vdev::Behaviour &) {}, join({kSignature, kInitialReport, {marker}})},
        {"silent", [](vdev::Behaviour &b) { b.silent = true; }, {marker}},
        {"late", [](vdev::Behaviour &b) { b.answerDelay = 100ms; },
            join({kSignature, kInitialReport, {marker}})},
        {"stray bytes",
            [](vdev::Behaviour &b) {
                // None of these is 0x11, the lead byte, which has a case of its own below.
                b.strayBytes = {0x01, 0x22, 0x44};
            },
            join({{0x01, 0x22, 0x44}, kSignature, kInitialReport, {marker}})},
        {"false lead byte", [](vdev::Behaviour &b) { b.falseLeadByte = true; },
            join({{0x11}, kSignature, kInitialReport, {marker}})},
        {"report in pieces",
            [](vdev::Behaviour &b) {
                // Ten pieces of 5 bytes and a last one of 2 make up the 52 bytes of the report.
                b.reportPieceSize = 5;
                b.pieceGap = 2ms;
            },
            join({kSignature, kInitialReport, {marker}})},
        {"paced writing", [](vdev::Behaviour &b) { b.pacedWriting = true; },
            join({kSignature, kInitialReport, {marker}})},
        {"hang-up after the signature", [](vdev::Behaviour &b) { b.hangUpAfterSignature = true; },
            kSignature},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vdev::Behaviour behaviour;
        c.change(behaviour);
        vdev::VirtualDevice device(behaviour);
        Client client(device.slavePath());
        ASSERT_TRUE(client.isOpen());

        client.write(kRequest);
        ASSERT_TRUE(device.waitFor([&] { return device.setupRequests() == 1; }, kPatience));
        device.send({marker});
        // Reading up to the marker shows that nothing extra stands between the report and it. In
        // the silent case the marker comes first, which proves that there was no answer at all.
        // After a hang-up the marker is not expected, so only the signature is read.
        EXPECT_EQ(client.read(c.expected.size()), c.expected);
        if (behaviour.hangUpAfterSignature) {
            EXPECT_TRUE(client.seesHangUp());
        }
        EXPECT_EQ(device.hungUp(), behaviour.hangUpAfterSignature);
    }
}

TEST(VirtualDevice, ReportPiecesArriveApart)
{
    vdev::Behaviour behaviour;
    behaviour.reportPieceSize = 26;
    // Far longer than any scheduling delay, so the second half cannot overtake the read.
    behaviour.pieceGap = 500ms;
    vdev::VirtualDevice device(behaviour);
    Client client(device.slavePath());
    ASSERT_TRUE(client.isOpen());

    client.write(kRequest);
    const Bytes first = client.read(4 + 26);
    EXPECT_EQ(
        first, join({kSignature, Bytes(kInitialReport.begin(), kInitialReport.begin() + 26)}));
    // Falls inside the 500 ms gap: the first 26 report bytes have been read and the other 26 are
    // not sent yet.
    EXPECT_TRUE(client.readReady().empty());
    // This read may wait up to five seconds for input, so it outlasts the gap.
    EXPECT_EQ(client.read(26), Bytes(kInitialReport.begin() + 26, kInitialReport.end()));
}

TEST(VirtualDevice, SurvivesTheOtherEndClosingAndReopening)
{
    vdev::VirtualDevice device;
    // One device serves all twenty rounds. The client is closed at the end of each pass, so until
    // the next one opens the same path, the terminal has no client.
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        Client client(device.slavePath());
        ASSERT_TRUE(client.isOpen());
        client.write(kRequest);
        ASSERT_EQ(client.read(56), join({kSignature, kInitialReport}));
    }
    EXPECT_EQ(device.setupRequests(), 20);
}

TEST(VirtualDevice, FloodsWithoutALeadByteAndHangsUpOnRequest)
{
    vdev::VirtualDevice device;
    Client client(device.slavePath());
    ASSERT_TRUE(client.isOpen());

    device.flood(100000);
    // Called while the flood is still under way, yet the read below expects all 100000 bytes: the
    // hang-up has to wait its turn behind output already queued.
    device.hangUp();
    const Bytes noise = client.read(100000);
    EXPECT_EQ(noise.size(), 100000u);
    // A lead byte in the noise could be taken for the start of a signature.
    EXPECT_EQ(std::count(noise.begin(), noise.end(), 0x11), 0);
    EXPECT_TRUE(client.seesHangUp());
    EXPECT_TRUE(device.hungUp());
}

TEST(VirtualDevice, StopsPromptlyWhateverIsPending)
{
    // Taken outside the inner block, whose end runs the device's destructor, so the time measured
    // includes stopping it.
    const auto start = Clock::now();
    {
        vdev::Behaviour behaviour;
        behaviour.answerDelay = 1h;
        vdev::VirtualDevice device(behaviour);
        Client client(device.slavePath());
        ASSERT_TRUE(client.isOpen());
        client.write(join({kRequest, Bytes(kNewFrame.begin(), kNewFrame.begin() + 10)}));
        device.flood(1000000); // queued behind the hour-long answer; nobody reads it anyway
        // Six bytes of request and ten of an unfinished frame. Once they are counted, a delayed
        // answer, a partial frame and the flood are all pending when the block ends.
        ASSERT_TRUE(device.waitFor([&] { return device.bytesReceived() == 16; }, kPatience));
    }
    // Only a bound against hanging: the pending answer alone would take an hour.
    EXPECT_LT(Clock::now() - start, kPatience);
}

#ifdef VDEV_PROGRAM
// The program in a child process, with its own environment; stdout and stderr on pipes.
class DeviceProgram
{
public:
    DeviceProgram(const std::vector<std::string> &args,
        const std::vector<std::pair<const char *, const char *>> &environment = {})
    {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            ::unsetenv("SUDO_UID");
            ::unsetenv("SUDO_GID");
            // Comes after the two variables are removed, so a case that names them gets its own
            // values, and the others run without those the test itself was started with.
            for (const auto &[name, value] : environment)
                ::setenv(name, value, 1);
            std::vector<char *> argv {const_cast<char *>(VDEV_PROGRAM)};
            for (const auto &arg : args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            execv(VDEV_PROGRAM, argv.data());
            // Reached only when execv failed. _exit ends the child without running the exit
            // handlers it copied from the test program.
            _exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has closed its copies of the write ends, so a read here meets end of file
        // once the child is gone. With a copy left open it would wait forever.
        m_out = out[0];
        m_err = err[0];
    }
    ~DeviceProgram()
    {
        // stop() sets m_pid to -1, so a program the test has already stopped is not signalled or
        // waited for again.
        if (m_pid > 0)
            stop();
        ::close(m_out);
        ::close(m_err);
    }

    // The first line of its output: the terminal's path.
    std::string pathLine()
    {
        std::string path;
        char c;
        // Blocks until a whole line has come or the output ends. A program that exits without
        // printing gives an empty path, and opening that fails.
        while (::read(m_out, &c, 1) == 1 && c != '\n')
            path += c;
        return path;
    }

    // Stops it with SIGTERM; returns its exit status and keeps what it logged.
    int stop()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Collects the child before reading its log. By then its end of the pipe is closed, so the
        // loop below stops at end of file.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_err, buffer, sizeof buffer)) > 0)
            m_log.append(buffer, static_cast<std::size_t>(n));
        return status;
    }
    // Empty until stop() has run, since the log is read only there.
    const std::string &log() const { return m_log; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_log;
};

class TempDir
{
public:
    TempDir()
    {
        if (mkdtemp(m_path) == nullptr)
            throw std::runtime_error("mkdtemp");
    }
    // rmdir removes only an empty folder, so the program has to take its link away first.
    ~TempDir() { rmdir(m_path); }
    std::string path() const { return m_path; }

private:
    // mkdtemp writes the real name over the six X's, which is why this is a writable array.
    char m_path[32] = "/tmp/vdev-test-XXXXXX";
};

TEST(VirtualDeviceProgram, PrintsItsPathServesAndCleansUpOnSigterm)
{
    TempDir dir;
    const std::string link = dir.path() + "/ttyVIRT";
    DeviceProgram program({"--link", link, "--false-lead"});
    const std::string path = program.pathLine();
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // /dev/pts/.
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    {
        // The link is in place by the time the path is printed.
        Client client(link);
        ASSERT_TRUE(client.isOpen());
        client.write(kRequest);
        EXPECT_EQ(client.read(57), join({{0x11}, kSignature, kInitialReport}));
    }

    const int status = program.stop();
    // Tells a program that handled SIGTERM and returned from one that the signal killed.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st
    {
    };
    // lstat looks at the link itself, so a link left behind is found even when the terminal it
    // points to is gone.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the program";
    // Which COM number, then who may open the terminal.
    const std::size_t listed = program.log().find("the configurator does not list " + link);
    const std::size_t who = program.log().find(" may open it (");
    EXPECT_NE(listed, std::string::npos) << program.log();
    EXPECT_NE(who, std::string::npos) << program.log();
    EXPECT_LT(listed, who) << program.log();
}

TEST(VirtualDeviceProgram, NeedingPowerItAnswersAgainAfterSigusr1AndAsANewUnitAfterSigusr2)
{
    DeviceProgram program({"--needs-power"});
    Client client(program.pathLine());
    ASSERT_TRUE(client.isOpen());
    client.write(kRequest);
    EXPECT_EQ(client.read(56).size(), 56u);
    client.write(kRequest);
    client.write(kNewFrame);
    // The device's counters are out of reach in another process, so a fixed pause stands in for
    // waiting on one.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(client.readReady().empty());
    // The same unit, powered again, reports what was written to it.
    ::kill(program.pid(), SIGUSR1);
    // Lets the program act on the signal before the request arrives; a request taken earlier would
    // go unanswered.
    std::this_thread::sleep_for(100ms);
    client.write(kRequest);
    EXPECT_EQ(client.read(56), join({kSignature, kNewData, Bytes {0}}));
    // The next unit reports the settings it came with.
    ::kill(program.pid(), SIGUSR2);
    std::this_thread::sleep_for(100ms);
    client.write(kRequest);
    EXPECT_EQ(client.read(56), join({kSignature, kInitialReport}));
    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(program.log().find("powered again"), std::string::npos) << program.log();
    EXPECT_NE(program.log().find("a new unit in its place"), std::string::npos) << program.log();
}

// Whether a process running as uid:gid, in no other group, can open path for reading and writing.
bool opensAs(uid_t uid, gid_t gid, const std::string &path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, the other two calls would be refused.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(2);
        // The exit status carries the answer: 0 for opened, 1 for refused, and 2 above for an
        // identity that could not be taken on.
        _exit(::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(VirtualDeviceProgram, AsRootGivesTheLinkedTerminalToTheSudoUserOrToDialout)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only root can give its terminal to another user or group";
    const group *dialout = getgrnam("dialout");
    if (dialout == nullptr)
        GTEST_SKIP() << "this system has no group dialout";
    // Copied at once, because getgrnam returns storage that a later call may overwrite.
    const gid_t dialoutGid = dialout->gr_gid;
    const uid_t nobody = 65534;

    struct Id
    {
        uid_t uid;
        gid_t gid;
    };
    struct Case
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> environment;
        Id owner; // the terminal's owner and group
        Id allowed; // a normal user who may open it
        Id refused; // one who may not
        std::string who; // how the log names who may open it
    };
    // With sudo, user 65534 owns the terminal and 65533 is refused. As plain root the owner stays
    // 0 and the group becomes dialout, so the same user 65534 is let in with that group and
    // refused without it.
    const Case cases[] = {
        {"run with sudo", {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}}, {nobody, nobody},
            {nobody, nobody}, {nobody - 1, nobody - 1}, "user "},
        {"run as root", {}, {0, dialoutGid}, {nobody, dialoutGid}, {nobody, nobody},
            "members of group dialout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Declared after dir and so destroyed before it: even when an assertion leaves early, the
        // program is stopped before the folder is removed.
        DeviceProgram program({"--link", dir.path() + "/ttyVIRT"}, c.environment);
        const std::string path = program.pathLine();
        struct stat st
        {
        };
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_uid, c.owner.uid);
        EXPECT_EQ(st.st_gid, c.owner.gid);
        // The mask drops the file type bits. 0660 lets owner and group read and write, and gives
        // others nothing.
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_TRUE(opensAs(c.allowed.uid, c.allowed.gid, path));
        EXPECT_FALSE(opensAs(c.refused.uid, c.refused.gid, path));
        // Has to come before the check below, as it fills the log.
        program.stop();
        EXPECT_NE(program.log().find(c.who), std::string::npos) << program.log();
    }
}
#endif

} // namespace
