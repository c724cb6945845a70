// velris-cli batch on N ports against one port: the same 4N rows of a list, each unit written and
// checked, against N virtual devices paced at 9600 bit/s that answer once each time they are
// powered, as units do.
//
//   batch_bench VELRIS_CLI [N...]        (default 1 2 4 8 16)
//
// This is the bench script: it powers every unit the moment the program may use it, so that the
// figures are the program's own time and not a person's. A unit is powered again once the line
// that asks for it names its port (all of them at once), and the next unit from the factory goes
// onto a port, powered, once the port has checked the last one. For each N it prints the wall time
// of the batch over N ports, of one port doing the same rows, their ratio, and the process's CPU
// time and peak resident memory (from wait4) for both.

#include "tools/VirtualDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPowerAll = "Отключите питание приборов на ";
const std::string kPowerOne = "Отключите питание прибора и подайте его снова";
const std::string kSearching = "Выполняется поиск устройства";
const std::string kMatched = "Прошитые настройки совпадают с записанными";

struct Result
{
    int exitCode = -1;
    double wallS = 0;
    double cpuS = 0;
    long peakKiB = 0;
};

std::string writeList(const std::string &dir, int rows)
{
    const std::string path = dir + "/list.csv";
    std::FILE *file = std::fopen(path.c_str(), "w");
    std::fprintf(file, "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n");
    // From 101 on: a unit from the factory holds 042, which must not be a row already done.
    for (int i = 1; i <= rows; ++i)
        std::fprintf(file, "%03d;+7999%07d;+7999%07d;+7999%07d;+7999%07d\n", 100 + i, i * 10 + 1,
            i * 10 + 2, i * 10 + 3, i * 10 + 4);
    std::fclose(file);
    return path;
}

// Runs the batch over the devices, powering them as its lines say.
Result runBatch(const std::string &cli, std::vector<std::unique_ptr<vdev::VirtualDevice>> &devices,
    const std::string &list, const std::string &record)
{
    const vdev::VirtualDevice::Data factory = devices.front()->stored();
    std::vector<std::string> args {cli, "batch"};
    std::map<std::string, std::size_t> byPort;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        args.push_back(devices[i]->slavePath());
        byPort[devices[i]->slavePath()] = i;
    }
    for (const char *arg : {"--list", list.c_str(), "--record", record.c_str()})
        args.push_back(arg);
    const bool several = devices.size() > 1;

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::exit(1);
    std::fflush(nullptr);
    const auto begin = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::freopen("/dev/null", "w", stdout);
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);

    // The port a line is about, and the line without it.
    const auto split = [&](const std::string &line, std::size_t *port) -> std::string {
        if (!several) {
            *port = 0;
            return line;
        }
        const std::size_t colon = line.find(": ");
        const auto found
            = colon == std::string::npos ? byPort.end() : byPort.find(line.substr(0, colon));
        if (found == byPort.end()) {
            *port = devices.size();
            return line;
        }
        *port = found->second;
        return line.substr(colon + 2);
    };
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, std::size_t(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::size_t port = 0;
            const std::string said = split(line, &port);
            if (said.rfind(kPowerAll, 0) == 0) {
                // One switch for the bench: every unit named, at once.
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    if (line.find(devices[i]->slavePath() + ",") != std::string::npos
                        || line.find(devices[i]->slavePath() + " ") != std::string::npos)
                        devices[i]->powerOn();
                }
            } else if (said.rfind(kPowerOne, 0) == 0) {
                devices[0]->powerOn();
            } else if (said == kMatched && port < devices.size()) {
                // Checked: the next unit from the factory goes on the port, powered.
                devices[port]->setStored(factory);
                devices[port]->powerOn();
            }
        }
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Result result;
    result.wallS = std::chrono::duration<double>(Clock::now() - begin).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.cpuS = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakKiB = usage.ru_maxrss;
    return result;
}

std::vector<std::unique_ptr<vdev::VirtualDevice>> pacedDevices(int count)
{
    vdev::Behaviour behaviour;
    behaviour.pacedReading = behaviour.pacedWriting = true;
    behaviour.needsPower = true;
    std::vector<std::unique_ptr<vdev::VirtualDevice>> devices;
    for (int i = 0; i < count; ++i)
        devices.push_back(std::make_unique<vdev::VirtualDevice>(behaviour));
    return devices;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VELRIS_CLI [N...]\n", argv[0]);
        return 2;
    }
    const std::string cli = argv[1];
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1, 2, 4, 8, 16};

    char dirTemplate[] = "/tmp/batch_bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::printf("%4s %6s %12s %12s %7s %10s %10s %11s %11s\n", "N", "rows", "N ports s", "1 port s",
        "ratio", "CPU N s", "CPU 1 s", "peak N KiB", "peak 1 KiB");
    int failures = 0;
    for (const int n : counts) {
        const std::string list = writeList(dir, 4 * n);
        std::vector<std::unique_ptr<vdev::VirtualDevice>> many = pacedDevices(n);
        const std::string recordMany = dir + "/many-" + std::to_string(n) + ".csv";
        const Result parallel = runBatch(cli, many, list, recordMany);
        std::vector<std::unique_ptr<vdev::VirtualDevice>> one = pacedDevices(1);
        const std::string recordOne = dir + "/one-" + std::to_string(n) + ".csv";
        const Result single = runBatch(cli, one, list, recordOne);
        std::printf("%4d %6d %12.2f %12.2f %7.3f %10.2f %10.2f %11ld %11ld\n", n, 4 * n,
            parallel.wallS, single.wallS, parallel.wallS / single.wallS, parallel.cpuS, single.cpuS,
            parallel.peakKiB, single.peakKiB);
        std::fflush(stdout);
        if (parallel.exitCode != 0 || single.exitCode != 0) {
            std::fprintf(stderr, "N = %d: exit %d over N ports, %d over one\n", n,
                parallel.exitCode, single.exitCode);
            ++failures;
        }
        std::remove(recordMany.c_str());
        std::remove(recordOne.c_str());
        std::remove(list.c_str());
    }
    rmdir(dir.c_str());
    return failures == 0 ? 0 : 1;
}
