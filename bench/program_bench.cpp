// Measures the whole program in one process: the real window, its serial component, and the
// virtual device on a pseudo-terminal.
//
//   program_bench latency [EXCHANGES]   last report byte written -> settings shown in the window
//   program_bench idle [SECONDS]        CPU used while the port is open and nothing arrives
//
// Runs on whatever Qt platform is set (offscreen when none is).

#include "WindowRig.h"
#include "protocol/Frames.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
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
        const protocol::SettingsWriteFrame frame = protocol::BuildSettingsWriteFrame(settings);
        vdev::VirtualDevice::Data data {};
        std::copy_n(frame.begin(), data.size(), data.begin());
        device.setStored(data);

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
    const auto start = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(
        static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallMs = msBetween(start, Clock::now());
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    if (mode == "latency")
        return latency(argc > 2 ? std::atoi(argv[2]) : 1000);
    if (mode == "idle")
        return idle(argc > 2 ? std::atof(argv[2]) : 10.0);
    std::printf("usage: program_bench latency [EXCHANGES] | idle [SECONDS]\n");
    return 2;
}
