// The reports of a year's record: velris-report run as a process on a record of UNITS units (10 000
// by default, 40 a working day, every 50th a mismatch, every 97th set aside) and the list of the
// centre's it was worked from, its wall time and peak resident memory (wait4's ru_maxrss).
//
// report_bench VELRIS_REPORT [UNITS [RUNS]]
// Exits 1 when a protocol takes 10 s or more, or 200 MiB or more.
#include "ReportSample.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result
{
    double seconds = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

// Runs the program with its stdout into said.
Result run(const std::vector<std::string> &arguments, const std::string &said)
{
    const auto begin = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        if (!freopen(said.c_str(), "w", stdout))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Result result;
    result.seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    result.peakKiB = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VELRIS_REPORT [UNITS [RUNS]]\n", argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const int units = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record.csv"));
    const QString list = dir.filePath(QStringLiteral("list.csv"));
    if (!bench::writeSample(record, list, units, 40, 50, 97)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    std::printf("record: %d units, %.1f MiB; list: %d rows, %.1f MiB\n", units,
        double(QFile(record).size()) / (1024.0 * 1024.0), units,
        double(QFile(list).size()) / (1024.0 * 1024.0));
    const std::string recordPath = record.toStdString();
    const std::string listPath = list.toStdString();
    bool good = true;
    for (const char *command : {"protocol", "sites"}) {
        const std::string pdf = dir.filePath(QStringLiteral("out.pdf")).toStdString();
        for (int i = 0; i < runs; ++i) {
            const std::string said = dir.filePath(QStringLiteral("said.txt")).toStdString();
            const Result result
                = run({program, command, recordPath, "--list", listPath, "-o", pdf}, said);
            const double mib = double(result.peakKiB) / 1024.0;
            std::printf("%-8s %d units: %6.2f s, peak %6.1f MiB, PDF %6.1f MiB, exit %d\n", command,
                units, result.seconds, mib,
                double(QFile(QString::fromStdString(pdf)).size()) / (1024.0 * 1024.0),
                result.exitCode);
            QFile line(QString::fromStdString(said));
            if (i == 0 && line.open(QIODevice::ReadOnly))
                std::printf("         %s", line.readAll().constData());
            good = good && result.exitCode == 0;
            // The goal is the protocol's.
            if (std::string(command) == "protocol")
                good = good && result.seconds < 10.0 && mib < 200.0;
        }
    }
    return good ? 0 : 1;
}
