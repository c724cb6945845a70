// velris-cli's own time: how long `--help` and `ports` take from fork to exit, and how far a
// `read` against the virtual device paced at 9600 bit/s ends behind the bytes' own time on the
// wire.
//
//   cli_bench VELRIS_CLI [RUNS]
//
// The read: the request (6 bytes) and the answer (4 + 52) take 62 bytes x 10 bits at 9600 bit/s,
// 64.6 ms. Timed from the first request byte reaching the device (a thread spinning on its count)
// to the program's exit, and from the start of the write that carried the report's last byte to
// the exit.

#include "tools/VirtualDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Starts the program with its output thrown away; returns its pid.
pid_t start(const std::vector<std::string> &args)
{
    // What this program has printed must not go out again from the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int finish(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void report(const char *what, const std::vector<double> &values)
{
    std::printf("%-52s median %7.2f ms  p90 %7.2f ms  max %7.2f ms  (%zu runs)\n", what,
        percentile(values, 0.5), percentile(values, 0.9),
        *std::max_element(values.begin(), values.end()), values.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VELRIS_CLI [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string cli = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 50;

    for (const std::vector<std::string> &args :
        {std::vector<std::string> {cli, "--help"}, std::vector<std::string> {cli, "ports"}}) {
        std::vector<double> times;
        for (int i = 0; i < runs + 1; ++i) {
            const auto begin = Clock::now();
            finish(start(args));
            if (i > 0) // the first is a warm-up
                times.push_back(ms(Clock::now() - begin));
        }
        report(("velris-cli " + args[1]).c_str(), times);
    }

    vdev::Behaviour paced;
    paced.pacedReading = paced.pacedWriting = true;
    vdev::VirtualDevice device(paced);
    const double wireMs = 62 * 10 * 1000.0 / 9600;
    std::vector<double> total, beyondWire, afterLastByte, startUp;
    for (int i = 0; i < runs + 1; ++i) {
        const std::size_t received = device.bytesReceived();
        const int reports = device.reportsSent();
        const auto begin = Clock::now();
        const pid_t pid = start({cli, "read", device.slavePath(), "--quiet"});
        // Spins: a sleep would blur the moment the request's first byte arrives.
        while (device.bytesReceived() == received) { }
        const auto firstByte = Clock::now();
        const int code = finish(pid);
        const auto exited = Clock::now();
        if (code != 0 || device.reportsSent() != reports + 1) {
            std::fprintf(stderr, "read %d failed: exit %d\n", i, code);
            return 1;
        }
        if (i == 0)
            continue;
        startUp.push_back(ms(firstByte - begin));
        total.push_back(ms(exited - firstByte));
        beyondWire.push_back(ms(exited - firstByte) - wireMs);
        afterLastByte.push_back(ms(exited - device.lastReportSentAt()));
    }
    std::printf("read at 9600 bit/s: the bytes' own time on the wire %.1f ms\n", wireMs);
    report("read: start to the first request byte", startUp);
    report("read: first request byte to exit", total);
    report("read: beyond the bytes' own time", beyondWire);
    report("read: last report byte written to exit", afterLastByte);
    return 0;
}
