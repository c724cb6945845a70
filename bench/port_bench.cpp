// Measures how the window notices serial devices coming and going.
//
//   port_bench plug [RUNS]      a link to the virtual device appearing in the device folder ->
//                               "Подключён порт …" in the window's log
//   port_bench idle [SECONDS]   wake-ups of the user-interface thread with the port closed, the
//                               window watching /dev
//   port_bench start            what the window's construction spends on ports: starting the
//                               watcher and the port box's first tooltip, on /dev and on a folder
//                               of 32 ttyS links to /dev/ttyS0 (a real UART each, the dearest)
//   port_bench open [RUNS]      a read's start in the window: "Открыть порт" and "Перевод прибора
//                               в режим настройки" pressed -> the request's first byte at the
//                               device, and -> the settings shown; on the machine as it is, and
//                               with 1,000 idle processes more
//
// Runs on whatever Qt platform is set (offscreen when none is).

#include "IdleProcesses.h"
#include "WindowRig.h"
#include "provision/Messages.h"
#include "tests/support/LogTexts.h"
#include "ui/Guard.h"

#include <QApplication>
#include <QEventLoop>
#include <QTextBlock>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::percentile;
using bench::spinFor;
using bench::waitUntil;

constexpr int kWarmUp = 5;
// How the lines of a port come and gone begin.
const QString kArrived = provision::PortArrivedLine({}).section(u' ', 0, 1);

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Nothing may wait for a person: errors and boxes are counted, not shown.
int g_errors = 0;

void recordErrors(TForm1 &window)
{
    ui::SetErrorReporter([](std::exception_ptr) { ++g_errors; });
    window.setMessageBoxes([](const QString &, const QString &, ui::MessageIcon) { ++g_errors; });
}

int plug(int runs)
{
    vdev::VirtualDevice device;
    testsupport::DeviceDir dir;
    dir.link("ttyS0", testsupport::kTerminal);
    TForm1 window(dir.naming());
    recordErrors(window);
    window.show();
    spinFor(500);

    // Stamped inside the log's own change, as the line goes in.
    Clock::time_point shownAt;
    QObject::connect(window.memoLog, &QPlainTextEdit::textChanged, [&] {
        if (window.memoLog->document()->lastBlock().text().startsWith(kArrived))
            shownAt = Clock::now();
    });
    const std::string link = dir.path() + "/ttyUSB0";
    std::vector<double> ms;
    int missing = 0;
    for (int i = 0; i < runs + kWarmUp; ++i) {
        shownAt = Clock::time_point();
        const Clock::time_point start = Clock::now();
        dir.link("ttyUSB0", device.slavePath());
        if (!waitUntil([&] { return shownAt != Clock::time_point(); }, 3000)) {
            ++missing;
            std::filesystem::remove(link);
            continue;
        }
        if (i >= kWarmUp)
            ms.push_back(msBetween(start, shownAt));
        const int lines = window.memoLog->document()->blockCount();
        std::filesystem::remove(link);
        // Gone again: its line, and the one for a port that vanished at once.
        waitUntil([&] { return window.memoLog->document()->blockCount() >= lines + 2; }, 3000);
    }
    if (ms.empty()) {
        std::printf("FAIL: no arrival was logged\n");
        return 1;
    }
    std::printf("link made -> \"%s …\" logged, %zu runs (after %d warm-up): median %.3f ms, "
                "p90 %.3f ms, max %.3f ms, min %.3f ms; missing %d, errors %d\n",
        qPrintable(kArrived), ms.size(), kWarmUp, percentile(ms, 0.5), percentile(ms, 0.9),
        percentile(ms, 1.0), percentile(ms, 0.0), missing, g_errors);
    return missing == 0 && g_errors == 0 && percentile(ms, 0.5) < 100 ? 0 : 1;
}

double cpuMs(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int idle(double seconds)
{
    // The program as it starts: /dev, port closed.
    TForm1 window;
    recordErrors(window);
    window.show();
    spinFor(500);

    rusage before {};
    getrusage(RUSAGE_THREAD, &before);
    const double wallMs = bench::runEventLoopFor(seconds);
    rusage after {};
    getrusage(RUSAGE_THREAD, &after);
    const double threadMs = cpuMs(after) - cpuMs(before);
    // Each time the thread sleeps and is woken counts one voluntary switch.
    const long wakeUps = after.ru_nvcsw - before.ru_nvcsw;
    std::printf("port open: %s; idle for %.2f s, watching /dev\n",
        window.afCom.Active() ? "YES" : "no", wallMs / 1000);
    std::printf(
        "CPU, user-interface thread: %.2f ms = %.4f %%\n", threadMs, 100 * threadMs / wallMs);
    std::printf(
        "user-interface thread woken: %ld times (one is the end of the measurement)\n", wakeUps);
    return g_errors == 0 ? 0 : 1;
}

// The first look of this process, as the window's constructor makes it.
void timeStart(const std::string &folder, const char *what)
{
    const Clock::time_point begin = Clock::now();
    seriallink::PortNaming naming(folder);
    seriallink::PortWatcher watcher(naming);
    watcher.Start();
    const Clock::time_point started = Clock::now();
    const auto port = naming.Port(1);
    const Clock::time_point described = Clock::now();
    std::printf("%s: watcher started in %.3f ms, COM1 (%s) described in %.3f ms\n", what,
        msBetween(begin, started), port ? port->path.c_str() : "none",
        msBetween(started, described));
}

int start()
{
    timeStart("/dev", "/dev");
    if (::access("/dev/ttyS0", F_OK) != 0)
        return 0;
    testsupport::DeviceDir dir;
    for (int i = 0; i < 32; ++i)
        dir.link("ttyS" + std::to_string(i), "/dev/ttyS0");
    timeStart(dir.path(), "32 links to /dev/ttyS0");
    return 0;
}

struct ReadStart
{
    std::vector<double> firstByte;
    std::vector<double> shown;
};

// Opens the port, asks for the settings and closes the port again, runs times.
bool timeReads(bench::WindowRig &rig, int runs, ReadStart &out)
{
    TForm1 &w = rig.window();
    vdev::VirtualDevice &device = rig.device();
    for (int i = 0; i < runs + kWarmUp; ++i) {
        const int mark = rig.logMark();
        const std::size_t before = device.bytesReceived();
        const Clock::time_point start = Clock::now();
        w.btnOpenPort->click();
        w.btnDetectDevice->click();
        // Spins: a sleep would blur the moment the first byte arrives.
        const Clock::time_point giveUp = start + std::chrono::seconds(3);
        while (device.bytesReceived() == before && Clock::now() < giveUp)
            QCoreApplication::processEvents();
        const Clock::time_point firstByte = Clock::now();
        if (!waitUntil([&] { return rig.logSince(mark, testsupport::kReceived) > 0; }, 3000)) {
            std::printf("FAIL: run %d read nothing\n", i);
            return false;
        }
        const Clock::time_point shown = Clock::now();
        if (i >= kWarmUp) {
            out.firstByte.push_back(msBetween(start, firstByte));
            out.shown.push_back(msBetween(start, shown));
        }
        w.btnOpenPort->click();
        if (!waitUntil([&] { return rig.inClosedState(); }, 3000)) {
            std::printf("FAIL: run %d left the port open\n", i);
            return false;
        }
        // What the closed port leaves behind settles before the next run.
        spinFor(5);
    }
    return true;
}

void reportReads(const char *what, const ReadStart &reads)
{
    std::printf("%-34s first request byte: median %.3f ms, p90 %.3f ms; settings shown: median "
                "%.3f ms, p90 %.3f ms (%zu runs)\n",
        what, percentile(reads.firstByte, 0.5), percentile(reads.firstByte, 0.9),
        percentile(reads.shown, 0.5), percentile(reads.shown, 0.9), reads.firstByte.size());
}

int openRead(int runs)
{
    bench::WindowRig rig;
    spinFor(500);
    ReadStart quiet;
    ReadStart crowded;
    ReadStart quietAgain;
    if (!timeReads(rig, runs, quiet))
        return 1;
    int extra = 0;
    {
        bench::IdleProcesses idle(1000);
        extra = idle.count();
        spinFor(500);
        if (!timeReads(rig, runs, crowded))
            return 1;
    }
    spinFor(500);
    if (!timeReads(rig, runs, quietAgain))
        return 1;
    reportReads("as the machine is", quiet);
    const std::string crowdedName = "with " + std::to_string(extra) + " idle processes more";
    reportReads(crowdedName.c_str(), crowded);
    reportReads("as the machine is, again", quietAgain);
    const double more = percentile(crowded.firstByte, 0.5)
        - (percentile(quiet.firstByte, 0.5) + percentile(quietAgain.firstByte, 0.5)) / 2;
    std::printf("first request byte, more processes against fewer: %+.3f ms (goal: within 1 ms); "
                "errors %d\n",
        more, static_cast<int>(rig.errors().size()) + g_errors);
    return rig.errors().empty() && rig.boxes().empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::RunHarness(argc, argv,
        {
            {"plug", "RUNS", [](const char *runs) { return plug(runs ? std::atoi(runs) : 50); }},
            {"idle", "SECONDS",
                [](const char *seconds) { return idle(seconds ? std::atof(seconds) : 60.0); }},
            {"start", nullptr, [](const char *) { return start(); }},
            {"open", "RUNS",
                [](const char *runs) { return openRead(runs ? std::atoi(runs) : 50); }},
        });
}
