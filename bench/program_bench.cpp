// Measures the whole program in one process: the real window, its serial component, and the
// virtual device on a pseudo-terminal.
//
//   program_bench latency [EXCHANGES]   last report byte written -> settings shown in the window
//   program_bench idle [SECONDS]        CPU used while the port is open and nothing arrives
//   program_bench logflood [SECONDS]    a line repeating 11 00 00 00 (one log line per 4 bytes):
//                                       memory above the idle window, the user-interface thread's
//                                       longest stall, then Ctrl+A and Ctrl+C in the full log
//
// Runs on whatever Qt platform is set (offscreen when none is).

#include "WindowRig.h"
#include "protocol/Frames.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/LogTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::WindowRig;

// Exchanges left out of the figures while caches and allocations settle.
constexpr int kWarmUp = 20;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int latency(int exchanges)
{
    WindowRig rig;
    TForm1 &w = rig.window();
    vdev::VirtualDevice &device = rig.device();
    if (!rig.openPort()) {
        std::printf("FAIL: the port did not open\n");
        return 1;
    }

    Clock::time_point shownAt;
    QEventLoop loop;
    QObject::connect(w.Edit1, &QLineEdit::textChanged, [&] {
        shownAt = Clock::now();
        loop.quit();
    });
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);

    std::vector<double> ms;
    int missing = 0;
    for (int i = 0; i < exchanges + kWarmUp; ++i) {
        // A number 1 of its own per exchange, so that every report changes Edit1.
        protocol::TDeviceSettings settings = WindowRig::settingsFor(i);
        settings.number1
            = (QStringLiteral("+7") + QString::number(9000000000LL + i)).toStdU16String();
        device.setStored(testsupport::deviceData(settings));

        const int reportsBefore = device.reportsSent();
        shownAt = Clock::time_point();
        w.btnDetectDevice->click();
        patience.start(3000);
        loop.exec();
        patience.stop();
        // The window may show the report before the device's write() has returned.
        device.waitFor([&] { return device.reportsSent() == reportsBefore + 1; });
        if (shownAt == Clock::time_point() || device.reportsSent() != reportsBefore + 1) {
            ++missing;
            continue;
        }
        if (i >= kWarmUp)
            ms.push_back(msBetween(device.lastReportSentAt(), shownAt));
    }
    std::printf("exchanges: %zu (after %d warm-up), missing: %d\n", ms.size(), kWarmUp, missing);
    std::printf("latency last byte -> settings shown: median %.3f ms, p90 %.3f ms, p99 %.3f ms, "
                "max %.3f ms, min %.3f ms\n",
        bench::percentile(ms, 0.5), bench::percentile(ms, 0.9), bench::percentile(ms, 0.99),
        bench::percentile(ms, 1.0), bench::percentile(ms, 0.0));
    return missing || rig.errors().size() || rig.boxes().size() ? 1 : 0;
}

double cpuMs(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int idle(double seconds)
{
    WindowRig rig;
    TForm1 &w = rig.window();
    if (!rig.openPort()) {
        std::printf("FAIL: the port did not open\n");
        return 1;
    }
    // Let the window finish showing itself before the quiet begins.
    bench::spinFor(500);

    rusage processBefore {}, threadBefore {};
    getrusage(RUSAGE_SELF, &processBefore);
    getrusage(RUSAGE_THREAD, &threadBefore);
    const double wallMs = bench::runEventLoopFor(seconds);
    rusage processAfter {}, threadAfter {};
    getrusage(RUSAGE_SELF, &processAfter);
    getrusage(RUSAGE_THREAD, &threadAfter);

    const double processMs = cpuMs(processAfter) - cpuMs(processBefore);
    const double threadMs = cpuMs(threadAfter) - cpuMs(threadBefore);
    // Each time the thread sleeps and is woken counts one voluntary switch.
    const long wakeUps = threadAfter.ru_nvcsw - threadBefore.ru_nvcsw;
    std::printf("port open: %s; idle for %.2f s\n", w.afCom.Active() ? "yes" : "NO", wallMs / 1000);
    std::printf("CPU, whole process (window and device threads): %.2f ms = %.4f %%\n", processMs,
        100 * processMs / wallMs);
    std::printf(
        "CPU, user-interface thread: %.2f ms = %.4f %%\n", threadMs, 100 * threadMs / wallMs);
    std::printf(
        "user-interface thread woken: %ld times (one is the end of the measurement)\n", wakeUps);
    return w.afCom.Active() && rig.errors().empty() ? 0 : 1;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// How long this thread has waited for a core so far (Linux schedstat), in ms; 0 where unknown.
double threadRunQueueWaitMs()
{
    std::FILE *file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr)
        return 0;
    unsigned long long ranNs = 0, waitedNs = 0;
    const int read = std::fscanf(file, "%llu %llu", &ranNs, &waitedNs);
    std::fclose(file);
    return read == 2 ? waitedNs / 1e6 : 0;
}

void pressCtrl(QWidget *target, Qt::Key key, char16_t control)
{
    const QString text {QChar(control)};
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &release);
}

int logFlood(double seconds)
{
    // Targets: memory above the idle window, the user-interface thread's longest stall, and
    // selecting and copying the whole log.
    constexpr long kGrowthTargetKiB = 20 * 1024;
    constexpr double kStallTargetMs = 100;
    constexpr double kCopyTargetMs = 200;

    vdev::Behaviour silent;
    silent.silent = true;
    WindowRig rig(silent);
    TForm1 &w = rig.window();
    vdev::VirtualDevice &device = rig.device();
    if (!rig.openPort()) {
        std::printf("FAIL: the port did not open\n");
        return 1;
    }
    w.btnDetectDevice->click();
    if (!bench::waitUntil([&] { return device.setupRequests() == 1; }, 5000)) {
        std::printf("FAIL: the device saw no setup request\n");
        return 1;
    }
    // The idle window, waiting for the signature.
    bench::spinFor(500);
    const long idleKiB = bench::vmRssKiB();
    bench::resetPeakRss();

    // Wall time, and the thread's own CPU time, which other processes on the machine do not add to.
    std::vector<double> handlerMs;
    std::vector<double> handlerCpuMs;
    handlerMs.reserve(1 << 20);
    handlerCpuMs.reserve(1 << 20);
    auto handler = w.afCom.OnDataRecived;
    w.afCom.OnDataRecived = [&](seriallink::TAfComPort *sender, int count) {
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        handler(sender, count);
        handlerMs.push_back(msBetween(start, Clock::now()));
        handlerCpuMs.push_back(threadCpuMs() - cpuStart);
    };
    // How late a 10 ms timer comes shows how long the event loop was kept from its events.
    // On a busy machine a gap also holds time the thread waited for a core: its own CPU time
    // over the longest gap tells the two apart.
    double longestGapMs = 0;
    double longestGapCpuMs = 0;
    double longestGapWaitMs = 0;
    auto lastTick = Clock::now();
    double lastTickCpuMs = threadCpuMs();
    double lastTickWaitMs = threadRunQueueWaitMs();
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(10);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double nowCpuMs = threadCpuMs();
        const double nowWaitMs = threadRunQueueWaitMs();
        if (msBetween(lastTick, now) > longestGapMs) {
            longestGapMs = msBetween(lastTick, now);
            longestGapCpuMs = nowCpuMs - lastTickCpuMs;
            longestGapWaitMs = nowWaitMs - lastTickWaitMs;
        }
        lastTick = now;
        lastTickCpuMs = nowCpuMs;
        lastTickWaitMs = nowWaitMs;
    });

    std::atomic<bool> stop {false};
    const std::size_t sentBefore = device.bytesSent();
    // Fed in slices so that the device's own queue stays small and the memory figure is ours.
    std::thread feeder([&] {
        constexpr std::size_t slice = 16 * 1024;
        std::vector<std::uint8_t> bytes(slice);
        for (std::size_t i = 0; i < slice; ++i)
            bytes[i] = i % 4 == 0 ? 0x11 : 0x00;
        std::size_t queued = 0;
        while (!stop) {
            if (queued - (device.bytesSent() - sentBefore) > 4 * slice) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            device.send(bytes);
            queued += slice;
        }
    });
    const auto start = Clock::now();
    lastTick = start;
    lastTickCpuMs = threadCpuMs();
    lastTickWaitMs = threadRunQueueWaitMs();
    watchdog.start();
    QEventLoop loop;
    QTimer::singleShot(
        static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    feeder.join();
    // What is still on its way is read and logged too.
    bench::spinFor(500);
    watchdog.stop();
    const double wallMs = msBetween(start, Clock::now());
    const long peakKiB = bench::vmHwmKiB();
    w.afCom.OnDataRecived = handler;
    const std::size_t bytes = device.bytesSent() - sentBefore;

    QTextDocument *log = w.memoLog->document();
    const bool full = log->blockCount() == TForm1::kLogLineLimit;
    const bool lastInView
        = w.memoLog->verticalScrollBar()->value() == w.memoLog->verticalScrollBar()->maximum();

    // Ctrl+A then Ctrl+C, the repaint that shows the selection, and the plain text a program
    // pasting it asks for.
    w.memoLog->setFocus();
    QApplication::clipboard()->clear();
    const auto copyStart = Clock::now();
    const double copyStartCpuMs = threadCpuMs();
    pressCtrl(w.memoLog, Qt::Key_A, 0x01);
    pressCtrl(w.memoLog, Qt::Key_C, 0x03);
    w.memoLog->viewport()->repaint();
    QCoreApplication::processEvents();
    const QString copied = QApplication::clipboard()->text();
    const double copyMs = msBetween(copyStart, Clock::now());
    const double copyCpuMs = threadCpuMs() - copyStartCpuMs;
    const long copiedLines = copied.isEmpty() ? 0 : copied.count(QLatin1Char('\n')) + 1;

    std::printf("flood: %zu bytes in %.1f s = %.0f lines/s through the window (%zu data events)\n",
        bytes, wallMs / 1000, bytes / 4 / (wallMs / 1000), handlerMs.size());
    std::printf("log: %d lines, last \"%s\", last line in view: %s\n", log->blockCount(),
        qPrintable(log->lastBlock().text()), lastInView ? "yes" : "NO");
    std::printf("resident memory: idle window %ld KiB, peak during the flood %ld KiB (+%ld KiB; "
                "target < %ld KiB)\n",
        idleKiB, peakKiB, peakKiB - idleKiB, kGrowthTargetKiB);
    std::printf(
        "longest gap between 10 ms timer ticks: %.1f ms (stall %.1f ms; target < %.0f ms), of "
        "which the thread ran %.1f ms and waited for a core %.1f ms\n",
        longestGapMs, longestGapMs - 10, kStallTargetMs, longestGapCpuMs, longestGapWaitMs);
    std::printf("data handler, wall: median %.2f ms, p99 %.2f ms, max %.2f ms; its own CPU: median "
                "%.2f ms, p99 %.2f ms, max %.2f ms\n",
        bench::percentile(handlerMs, 0.5), bench::percentile(handlerMs, 0.99),
        bench::percentile(handlerMs, 1.0), bench::percentile(handlerCpuMs, 0.5),
        bench::percentile(handlerCpuMs, 0.99), bench::percentile(handlerCpuMs, 1.0));
    std::printf("Ctrl+A, Ctrl+C, repaint and the copied text in the full log: %.1f ms (the "
                "thread ran %.1f ms), %ld lines copied (target < %.0f ms)\n",
        copyMs, copyCpuMs, copiedLines, kCopyTargetMs);

    bool ok = full && lastInView && log->lastBlock().text() == testsupport::kTransferError
        && copiedLines == TForm1::kLogLineLimit && rig.errors().empty();
    ok = ok && peakKiB - idleKiB < kGrowthTargetKiB && longestGapMs - 10 < kStallTargetMs
        && copyMs < kCopyTargetMs;
    std::printf("%s\n", ok ? "within targets" : "FAIL: a check or target was missed");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::RunHarness(argc, argv,
        {
            {"latency", "EXCHANGES",
                [](const char *exchanges) {
                    return latency(exchanges ? std::atoi(exchanges) : 1000);
                }},
            {"idle", "SECONDS",
                [](const char *seconds) { return idle(seconds ? std::atof(seconds) : 10.0); }},
            {"logflood", "SECONDS",
                [](const char *seconds) { return logFlood(seconds ? std::atof(seconds) : 60.0); }},
        });
}
