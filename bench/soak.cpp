// Soak and fault runs of the whole window against the virtual device on a pseudo-terminal.
//
//   soak [READBACK_CYCLES [CUT_CYCLES [FLOOD_MIB]]] [--no-timing-limits]
//
// Prints its figures and exits 1 on any failure. Timing figures are always printed; with
// --no-timing-limits they are not judged (for runs inside the test suite on a busy machine).

#include "WindowRig.h"
#include "protocol/Frames.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/LogTexts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSerialPort>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::waitUntil;
using bench::WindowRig;

// Bounds a hang; never a measure of speed.
constexpr int kPatienceMs = 5000;
// The longest the user-interface thread may be kept from its events.
constexpr double kBlockLimitMs = 100;
// Peak memory may grow this much while the line is flooded: far below the flood's own size.
constexpr long kFloodGrowthLimitKiB = 8 * 1024;

using testsupport::kFound;
using testsupport::kReadBackEqual;
using testsupport::kReceived;
using testsupport::kTransferError;
using testsupport::kWrittenStart;
// The longest a settings write may hold the user-interface thread on a line that drains.
constexpr int kWriteHoldLimitMs = 150;

#if defined(__SANITIZE_ADDRESS__)
// Decides whether flood() judges memory growth. One compiler family defines __SANITIZE_ADDRESS__,
// another answers __has_feature. The latter is tested in a nested #if because a preprocessor that
// doesn't know it would reject the call even behind a defined() on the same line.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Shared by all phases and turned into the exit code by main(). It is raised in fail() alone, and
// the helper threads in flood() and hangUps() never call that, so a plain int is enough.
int failures = 0;

// Counts a failure and lets the run go on; a caller that can't continue returns or breaks itself.
// The flush keeps the message visible even if a later step hangs or crashes.
void fail(const std::string &what)
{
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
}

void check(bool ok, const std::string &what)
{
    if (!ok)
        fail(what);
}

// Clock is the steady clock, so a change of the system time during a long run can't distort the
// figures.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the log lines from index mark on that begin with kWrittenStart. Take mark with
// rig.logMark() before the click under test, or lines of earlier cycles are counted too. A mark
// past the end gives 0.
int writtenLines(WindowRig &rig, int mark)
{
    int found = 0;
    const QStringList lines = rig.window().memoLog->toPlainText().split(QLatin1Char('\n'));
    for (int i = mark; i < lines.size(); ++i)
        found += lines[i].startsWith(kWrittenStart) ? 1 : 0;
    return found;
}

// Turns each box that appeared after the two given counts into a failure. The phases here pass 0
// and 0, so everything since their rig was built counts. hangUps() does without it, because there
// one error is expected.
void reportErrors(
    WindowRig &rig, std::size_t errorsBefore, std::size_t boxesBefore, const std::string &phase)
{
    for (std::size_t i = errorsBefore; i < rig.errors().size(); ++i)
        fail(phase + ": error box: " + rig.errors()[i]);
    for (std::size_t i = boxesBefore; i < rig.boxes().size(); ++i)
        fail(phase + ": message box: " + rig.boxes()[i]);
}

// Write new settings, then at once enter setup mode and compare what comes back.
void readBack(int cycles)
{
    std::printf("\n== read-back: %d cycles of write then setup request\n", cycles);
    // One rig serves all cycles, so the port stays open throughout and the device's counters add
    // up over the whole phase.
    WindowRig rig;
    TForm1 &w = rig.window();
    if (!rig.openPort())
        return fail("read-back: the port did not open");

    int mismatches = 0;
    int noAnswer = 0;
    const auto start = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        const protocol::TDeviceSettings settings = WindowRig::settingsFor(i);
        rig.typeNewSettings(settings);
        // Taken after typing and before the clicks, so that the log checks below see this cycle's
        // lines and no older ones.
        const int mark = rig.logMark();
        // click() runs the handler before it returns, so the setup request follows the write with
        // no waiting in between. That is the tightest order a user could produce.
        w.Button2->click();
        w.btnDetectDevice->click();
        // The report arrives through the event loop, so it has to be waited for. The mark makes
        // the expected count 1 in every cycle, not a running total.
        if (!waitUntil([&] { return rig.logSince(mark, kReceived) == 1; }, kPatienceMs)) {
            ++noAnswer;
            fail("read-back: no report in cycle " + std::to_string(i));
            // Without this, a dead line would cost kPatienceMs in each remaining cycle: 1000
            // cycles at 5 s are well over an hour.
            break;
        }
        if (rig.shownSettings() != settings) {
            ++mismatches;
            fail("read-back: cycle " + std::to_string(i) + " shows other settings than written");
        }
        if (rig.logSince(mark, kReadBackEqual) != 1)
            fail("read-back: cycle " + std::to_string(i) + " did not log the read-back as equal");
        if (writtenLines(rig, mark) != 1)
            fail("read-back: cycle " + std::to_string(i) + " did not log the write once");
    }
    const double seconds = msSince(start) / 1000;
    reportErrors(rig, 0, 0, "read-back");
    // max(1, cycles) avoids a division by zero when 0 cycles are asked for. As an example, 1000
    // cycles in 12.5 s print as 12.50 ms a cycle.
    std::printf("cycles: %d\nmismatches: %d\nno answer: %d\nframes stored by the device: %d\n"
                "frames cut at the device: %d\ntime: %.1f s (%.2f ms a cycle)\n",
        cycles, mismatches, noAnswer, rig.device().framesStored(), rig.device().framesCut(),
        seconds, 1000 * seconds / std::max(1, cycles));
    // Asks the device's side as well: the comparisons in the loop look at what the window shows,
    // while this one catches a frame that was dropped or stored twice.
    check(rig.device().framesStored() == cycles, "read-back: the device did not store every frame");
    check(rig.device().framesCut() == 0, "read-back: frames were cut");
}

// Every frame either arrives whole or is cut; a frame neither stored nor cut never started.
struct Tally
{
    int stored = 0;
    int cut = 0;
    // Not observed but derived in settle(): what was written, less what was stored and cut.
    int lost = 0;
};

// Compares the device's counters with the values read before the first of the written frames, and
// waits up to 300 ms for every frame to be accounted for. Example: counters 10 stored and 2 cut
// before, 4 frames written, 13 and 2 now. Only 3 are accounted for, so the wait runs out and the
// tally is 3 stored, 0 cut, 1 lost.
Tally settle(vdev::VirtualDevice &device, int framesBefore, int cutBefore, int written)
{
    // A frame still arriving is either completed or counted as cut after a 50 ms pause.
    const auto accounted = [&] {
        return device.framesStored() - framesBefore + device.framesCut() - cutBefore >= written;
    };
    // The result is ignored on purpose: a time-out is no error here, it shows up as a lost count
    // above zero.
    waitUntil(accounted, 300);
    Tally t;
    t.stored = device.framesStored() - framesBefore;
    t.cut = device.framesCut() - cutBefore;
    t.lost = written - t.stored - t.cut;
    return t;
}

// Each write followed at once by a setup request (even cycles) or a close (odd cycles), with the
// device reading at the pace of a 9600 bit/s line, so queued bytes wait in the terminal. A write
// holds the user-interface thread while the frame is on the line: at most kWriteHoldLimitMs.
void cutAfterWrite(int cycles, bool judgeTiming)
{
    std::printf(
        "\n== cut: %d writes, each followed at once by a setup request or a close\n", cycles);
    vdev::Behaviour paced;
    paced.pacedReading = true;
    WindowRig rig(paced);
    TForm1 &w = rig.window();
    vdev::VirtualDevice &device = rig.device();
    if (!rig.openPort())
        return fail("cut: the port did not open");

    int requests = 0;
    int closes = 0;
    int mismatches = 0;
    Tally total;
    std::vector<double> writeMs;
    const auto start = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        const protocol::TDeviceSettings settings = WindowRig::settingsFor(100000 + i);
        rig.typeNewSettings(settings);
        // Both counters are read before the click, since the device may store the frame while the
        // write handler is still running.
        const int stored = device.framesStored();
        const int cut = device.framesCut();
        const int mark = rig.logMark();
        const auto clickedAt = Clock::now();
        w.Button2->click();
        // Measured before the second click, so the figure holds the write handler alone and not
        // the setup request or the close.
        writeMs.push_back(msSince(clickedAt));
        const bool request = i % 2 == 0;
        if (request) {
            ++requests;
            w.btnDetectDevice->click();
        } else {
            ++closes;
            // The same button opens and closes the port. It is open here, so this closes it; the
            // end of the cycle opens it again.
            w.btnOpenPort->click();
        }
        // Checked without waiting: the write must already be in the log when its handler has
        // returned, whatever the second click did.
        if (writtenLines(rig, mark) != 1)
            fail("cut: cycle " + std::to_string(i) + " did not log the write once");

        // After a close no report can come, so an odd cycle is judged by the device's counters
        // alone.
        if (request) {
            if (!waitUntil([&] { return rig.logSince(mark, kReceived) == 1; }, kPatienceMs)) {
                fail("cut: no report after the write in cycle " + std::to_string(i));
                break;
            }
            if (rig.shownSettings() != settings)
                ++mismatches;
        }
        // One frame was written in this cycle, so the tally holds a single 1. Anything but stored
        // is a failure, named with the action that followed the write.
        const Tally t = settle(device, stored, cut, 1);
        total.stored += t.stored;
        total.cut += t.cut;
        total.lost += t.lost;
        if (t.cut || t.lost)
            fail("cut: the frame of cycle " + std::to_string(i) + " did not arrive whole ("
                + (request ? "setup request" : "close") + ")");
        // Every cycle has to start with an open port. This also leaves it open for the control
        // below when the last cycle was a close.
        if (!request && !rig.openPort()) {
            fail("cut: the port did not open again in cycle " + std::to_string(i));
            break;
        }
    }
    const double seconds = msSince(start) / 1000;
    reportErrors(rig, 0, 0, "cut");
    std::printf("writes: %d (%d followed by a setup request, %d by a close)\n"
                "frames stored whole: %d\nframes cut at the device: %d\nframes lost whole: %d\n"
                "read-back mismatches after a setup request: %d\n"
                "write handler time (user-interface thread held): median %.1f ms, 99th "
                "percentile %.1f ms, max %.1f ms (limit %d ms)\ntime: %.1f s\n",
        requests + closes, requests, closes, total.stored, total.cut, total.lost, mismatches,
        bench::percentile(writeMs, 0.5), bench::percentile(writeMs, 0.99),
        bench::percentile(writeMs, 1.0), kWriteHoldLimitMs, seconds);
    check(mismatches == 0, "cut: read-back mismatches");
    // The slowest write is judged, not the median or the 99th percentile: a single write over the
    // limit fails the run.
    if (judgeTiming)
        check(bench::percentile(writeMs, 1.0) <= kWriteHoldLimitMs,
            "cut: a write held the user-interface thread longer than "
                + std::to_string(kWriteHoldLimitMs) + " ms");

    // The control: the same cuts without waiting for the frame to leave, straight on the port.
    // It shows that this run would see a cut or lost frame if one happened.
    const int controls = 4;
    const protocol::SettingsWriteFrame frame
        = protocol::BuildSettingsWriteFrame(WindowRig::settingsFor(7));
    const int stored = device.framesStored();
    const int cut = device.framesCut();
    for (int i = 0; i < controls; ++i) {
        // The odd rounds close the port, so the round after them has to open it again; after a
        // purge it is still open.
        if (!w.afCom.Active() && !rig.openPort())
            return fail("cut: the port did not open for the control");
        // Goes to the port directly and so passes by the handler of Button2, which would hold this
        // thread until the frame had left.
        w.afCom.WriteData(frame.data(), static_cast<int>(frame.size()));
        if (i % 2 == 0) {
            w.afCom.PurgeTX();
        } else {
            w.afCom.Close();
        }
        // Longer than the 50 ms pause after which the device counts a partial frame as cut.
        // Without it, the bytes of the next frame could run on from the remains of this one and
        // blur the count.
        bench::spinFor(100);
    }
    // The counters were read before the loop, so all the control frames are settled together. The
    // figures are printed for the reader and no check depends on them.
    const Tally control = settle(device, stored, cut, controls);
    std::printf("control, the same without waiting for the frame to leave: %d of %d frames "
                "stored, %d cut, %d lost\n",
        control.stored, controls, control.cut, control.lost);
}

// Noise flooding the line while the window waits for the signature; then the real answer.
void flood(double mebibytes, bool judgeTiming)
{
    // Fractions are allowed: 0.5 gives 524288 bytes.
    const std::size_t total = static_cast<std::size_t>(mebibytes * 1024 * 1024);
    std::printf("\n== flood: %zu bytes of noise while the window waits for the signature\n", total);
    // The device must not answer the setup request itself, or the exchange would be over before
    // the noise began. The answer is sent by the feeder thread instead.
    vdev::Behaviour silent;
    silent.silent = true;
    WindowRig rig(silent);
    TForm1 &w = rig.window();
    vdev::VirtualDevice &device = rig.device();
    const protocol::TDeviceSettings expected = WindowRig::settingsFor(4242);
    // Has to be set before the feeder starts, which builds its answer from device.stored().
    device.setStored(testsupport::deviceData(expected));
    if (!rig.openPort())
        return fail("flood: the port did not open");
    // The component's own interface isn't enough here: the checks need bytesAvailable() and
    // readBufferSize() of the Qt port it holds as a child object.
    auto *serial = w.afCom.findChild<QSerialPort *>();
    if (!serial)
        return fail("flood: the component holds no QSerialPort");

    // The longest handler run and the most bytes Qt held for us, seen from inside the handler.
    double longestHandlerMs = 0;
    qint64 mostBuffered = 0;
    long handlerRuns = 0;
    auto handler = w.afCom.OnDataRecived;
    w.afCom.OnDataRecived = [&](seriallink::TAfComPort *sender, int count) {
        // Read before the real handler runs, because that takes bytes out and would hide the peak.
        mostBuffered = std::max(mostBuffered, serial->bytesAvailable());
        ++handlerRuns;
        const auto start = Clock::now();
        handler(sender, count);
        longestHandlerMs = std::max(longestHandlerMs, msSince(start));
    };
    // How late a 10 ms timer comes shows how long the event loop was kept from its events.
    double longestGapMs = 0;
    auto lastTick = Clock::now();
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(10);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        // The gap includes the timer's own 10 ms: a tick that comes 35 ms after the last one was
        // 25 ms late. The check at the end takes these 10 ms off again.
        longestGapMs = std::max(longestGapMs, msSince(lastTick));
        lastTick = Clock::now();
    });

    const int mark = rig.logMark();
    w.btnDetectDevice->click();
    // No noise may flow before the request has reached the device, so that the whole flood meets
    // an exchange that is waiting for the signature.
    if (!waitUntil([&] { return device.setupRequests() == 1; }, kPatienceMs))
        return fail("flood: the device saw no setup request");

    // The peak is reset first, so that it covers the flood and not the phases run earlier in this
    // process. The reading that follows is the base for the growth.
    bench::resetPeakRss();
    const long rssBefore = bench::vmRssKiB();
    // Base for the feeder's backlog and for the throughput; it must be read before the feeder
    // starts.
    const std::size_t sentBefore = device.bytesSent();
    // Written by the feeder thread and read by this one, hence atomic.
    std::atomic<bool> answered {false};
    // Fed in slices so that the device's own queue stays small and the memory figure is ours.
    std::thread feeder([&] {
        constexpr std::size_t slice = 64 * 1024;
        std::size_t queued = 0;
        while (queued < total) {
            // The backlog is what was queued less what was sent. Above 4 slices, 256 KiB, the
            // feeder pauses. As at most one slice is added after the test, the backlog of noise
            // never exceeds 5 slices, 320 KiB.
            if (queued - (device.bytesSent() - sentBefore) > 4 * slice) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const std::size_t n = std::min(slice, total - queued);
            device.flood(n);
            queued += n;
        }
        std::vector<std::uint8_t> answer(
            protocol::DeviceSignature.begin(), protocol::DeviceSignature.end());
        const auto stored = device.stored();
        answer.insert(answer.end(), stored.begin(), stored.end());
        // Pads the stored data with zeros to the length of a full report; with fewer bytes the
        // exchange would go on waiting for the rest.
        answer.resize(protocol::DeviceSignature.size() + protocol::SettingsReportSize, 0);
        device.send(answer);
        answered = true;
    });
    const auto start = Clock::now();
    // Set again because the time since its first value went into the setup request and would
    // otherwise count as the first gap.
    lastTick = start;
    watchdog.start();
    // The patience grows with the flood, by 1 ms for every 1000 bytes on top of a minute. For 10
    // MiB, 10485760 bytes, that is 60000 + 10485 = 70485 ms.
    const bool received = waitUntil(
        [&] { return rig.logSince(mark, kReceived) == 1; }, 60000 + static_cast<int>(total / 1000));
    const double seconds = msSince(start) / 1000;
    watchdog.stop();
    // Blocks this thread and its events, so it comes after the watchdog has stopped. The thread
    // uses locals of this function by reference and has to end before they do.
    feeder.join();
    const long peak = bench::vmHwmKiB();
    // The wrapper captures locals by reference, and rig was declared before them and so outlives
    // them. The original handler must be back before they go.
    w.afCom.OnDataRecived = handler;

    const std::size_t noise = device.bytesSent() - sentBefore;
    std::printf("noise and answer sent: %zu bytes in %.2f s (%.1f MiB/s through the window)\n",
        noise, seconds, noise / seconds / (1024 * 1024));
    std::printf("signature and report recognised: %s\n", received ? "yes" : "NO");
    std::printf("longest gap between 10 ms timer ticks: %.1f ms\n", longestGapMs);
    std::printf("longest data handler run: %.2f ms over %ld runs\n", longestHandlerMs, handlerRuns);
    std::printf("most bytes held by QSerialPort: %lld (its read buffer size: %lld)\n",
        static_cast<long long>(mostBuffered), static_cast<long long>(serial->readBufferSize()));
    std::printf("resident memory: %ld KiB before, peak %ld KiB during (+%ld KiB)\n", rssBefore,
        peak, peak - rssBefore);

    check(received, "flood: the signature and report were not recognised after the noise");
    check(answered, "flood: the answer was never sent");
    check(rig.shownSettings() == expected, "flood: the window shows other settings than sent");
    check(rig.logSince(mark, kFound) == 1, "flood: the find was not logged once");
    check(rig.logSince(mark, kTransferError) == 0,
        "flood: a transfer error was logged though the noise holds no lead byte");
    // A size of 0 means an unlimited buffer in Qt, so the first half makes sure that there is a
    // bound to hold to.
    check(serial->readBufferSize() > 0 && mostBuffered <= serial->readBufferSize(),
        "flood: QSerialPort held more than its read buffer");
    if (kAddressSanitizer)
        std::printf("(memory not judged: AddressSanitizer keeps freed blocks in quarantine)\n");
    else
        check(peak - rssBefore < kFloodGrowthLimitKiB, "flood: memory grew with the flood");
    if (judgeTiming) {
        // With the 10 ms of the interval taken off, a gap of up to 110 ms passes.
        check(longestGapMs - 10 <= kBlockLimitMs, "flood: the event loop was blocked too long");
        check(longestHandlerMs <= kBlockLimitMs, "flood: a data handler ran too long");
    }
    reportErrors(rig, 0, 0, "flood");
}

// The device hangs up in each state of the exchange; the window must end closed, and the loss
// must be reported once.
void hangUps()
{
    std::printf("\n== hang-up in every state\n");
    struct Case
    {
        const char *name;
        vdev::Behaviour behaviour;
    };
    // Idle keeps the default behaviour. The names also choose the branch in the loop below, where
    // the last else takes whatever isn't matched, so a renamed or added case needs its branch as
    // well.
    std::vector<Case> cases(4);
    cases[0].name = "Idle";
    cases[1].name = "WaitSignature";
    cases[1].behaviour.silent = true;
    cases[2].name = "WaitSettings";
    cases[2].behaviour.hangUpAfterSignature = true;
    cases[3].name = "mid-write";
    cases[3].behaviour.pacedReading = true;

    for (const Case &c : cases) {
        const std::string name = std::string("hang-up in ") + c.name;
        WindowRig rig(c.behaviour);
        TForm1 &w = rig.window();
        vdev::VirtualDevice &device = rig.device();
        if (!rig.openPort()) {
            fail(name + ": the port did not open");
            continue;
        }
        const int mark = rig.logMark();
        // The states found after each run of the data handler. WaitSettings may come and go inside
        // the event loop, where a look from outside would miss it.
        std::vector<protocol::DetectState> seen;
        auto handler = w.afCom.OnDataRecived;
        w.afCom.OnDataRecived = [&](seriallink::TAfComPort *sender, int count) {
            // The real handler goes first, so that the state recorded is the one it has left
            // behind.
            handler(sender, count);
            seen.push_back(w.exchange().state());
        };
        std::thread hangUpMidWrite;
        const std::string which = c.name;
        if (which == "Idle") {
            device.hangUp();
        } else if (which == "WaitSignature") {
            w.btnDetectDevice->click();
            waitUntil([&] { return device.setupRequests() == 1; }, kPatienceMs);
            check(w.exchange().state() == protocol::DetectState::WaitSignature,
                name + ": not waiting for the signature");
            device.hangUp();
        } else if (which == "WaitSettings") {
            // No hangUp() here: the behaviour set above makes the device hang up by itself once
            // the signature is out.
            w.btnDetectDevice->click();
        } else {
            const std::size_t before = device.bytesReceived();
            // Needs its own thread, as the click below holds this one while the frame is on the
            // line. It waits for 20 bytes beyond the earlier count, so the device hangs up after
            // the frame has begun.
            hangUpMidWrite = std::thread([&device, before] {
                device.waitFor([&] { return device.bytesReceived() >= before + 20; });
                device.hangUp();
            });
            w.Button2->click();
        }
        const bool closed = waitUntil([&] { return rig.inClosedState(); }, kPatienceMs);
        // Only the mid-write case has started the thread. Destroying a std::thread that is still
        // joinable would end the program.
        if (hangUpMidWrite.joinable())
            hangUpMidWrite.join();
        // Nothing may follow: no repeated error, no busy loop on the dead line.
        bench::spinFor(300);
        w.afCom.OnDataRecived = handler;

        // Tells whether the hang-up really came in the state the case is named after; without it,
        // a loss in WaitSignature would pass as well.
        const bool reachedSettings
            = std::find(seen.begin(), seen.end(), protocol::DetectState::WaitSettings)
            != seen.end();
        std::printf("%-14s closed state: %s; errors reported: %zu%s%s; frames cut: %d; timer "
                    "still running: %s\n",
            c.name, closed && rig.inClosedState() ? "yes" : "NO", rig.errors().size(),
            rig.errors().empty() ? "" : " (", rig.errors().empty() ? "" : "lost device)",
            device.framesCut(), w.tmrDetectDevice.isActive() ? "yes" : "no");
        check(device.hungUp(), name + ": the device did not hang up");
        // The state is asked for again after the 300 ms, so a window that closed and then left
        // that state also fails.
        check(closed && rig.inClosedState(), name + ": the window is not back in its closed state");
        check(rig.errors().size() == 1 && rig.losses() == 1,
            name + ": the loss was not reported exactly once"
                + (rig.errors().empty() ? std::string() : ": " + rig.errors()[0]));
        // Starts at 1 because the check above already prints the first error.
        for (std::size_t i = 1; i < rig.errors().size(); ++i)
            fail(name + ": further error: " + rig.errors()[i]);
        if (which == "WaitSettings")
            check(reachedSettings, name + ": the exchange never reached WaitSettings");
        if (which == "mid-write") {
            // Proves that the hang-up fell inside the frame. Had the frame arrived whole, a logged
            // write would be right and the last check would mean nothing.
            check(device.framesCut() == 1, name + ": the line did not close inside the frame");
            // The frame was still on the line when it went: no success may be logged.
            std::printf(
                "%-14s write logged as done: %s\n", "", writtenLines(rig, mark) ? "YES" : "no");
            check(writtenLines(rig, mark) == 0, name + ": a cut frame was logged as written");
        }
    }
}

// A missing argument gives the fallback, while text that isn't a number gives 0 through atoi,
// which makes that phase run no cycles.
int intArg(const std::vector<std::string> &args, std::size_t index, int fallback)
{
    return index < args.size() ? std::atoi(args[index].c_str()) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    // Lets the window run without a display, but a platform chosen by the caller wins. It has to
    // be set before QApplication is built, which loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bool judgeTiming = true;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // The flag may stand anywhere and takes no position: "50 --no-timing-limits 20" means 50
        // read-back cycles and 20 cut cycles.
        if (std::strcmp(argv[i], "--no-timing-limits") == 0)
            judgeTiming = false;
        else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: soak [READBACK_CYCLES [CUT_CYCLES [FLOOD_MIB]]] "
                        "[--no-timing-limits]\n(defaults: 1000 1000 10)\n");
            return 0;
        } else
            args.push_back(argv[i]);
    }
    const int readBackCycles = intArg(args, 0, 1000);
    const int cutCycles = intArg(args, 1, 1000);
    const double floodMiB = args.size() > 2 ? std::atof(args[2].c_str()) : 10.0;

    // Each phase builds its own rig and reports through fail(), so one that gives up early doesn't
    // keep the next from running.
    readBack(readBackCycles);
    cutAfterWrite(cutCycles, judgeTiming);
    flood(floodMiB, judgeTiming);
    hangUps();

    std::printf("\nsoak: %s (%d failures)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
