// The shared database's own commands on a list of 100,000 rows (the most a list may have), against
// a PostgreSQL server the benchmark starts: `velris-cli list-load` of the list, against a bulk
// load of the same rows (COPY, through psql), and `velris-cli status --list`, with and without
// --json, once a third of the rows are verified and some are held or failed.
//
//   store_bench VELRIS_CLI [ROWS] [RUNS]     (default 100000 10)
//
// Each figure is the command from fork to exit, its output thrown away, and its peak resident
// memory from wait4; the first run of each is a warm-up. The database is the server's own on
// this machine (127.0.0.1), fsync off as in the tests.

#include "tests/support/PgServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *const kPassword = "bench-pass";
// The list the rows copied by COPY go under.
constexpr int kCopiedList = 1000000;

struct Run
{
    int exitCode = -1;
    double ms = 0;
    long peakKiB = 0;
};

// Runs the program with its output thrown away, the password in its environment.
Run run(const std::vector<std::string> &args)
{
    std::fflush(nullptr);
    const auto begin = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        setenv("PGPASSWORD", kPassword, 1);
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run result;
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKiB = usage.ru_maxrss;
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the command runs + 1 times (the first a warm-up) and prints its median, range and peak.
bool measure(const char *what, int runs, const std::function<std::vector<std::string>(int)> &args,
    int expected = 0)
{
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i <= runs; ++i) {
        const Run r = run(args(i));
        if (r.exitCode != expected) {
            std::fprintf(stderr, "%s: exit code %d\n", what, r.exitCode);
            return false;
        }
        if (i == 0)
            continue;
        times.push_back(r.ms);
        peak = std::max(peak, r.peakKiB);
    }
    std::printf("%-44s median %8.1f ms  min %8.1f  max %8.1f  peak memory %7ld KiB (%d runs)\n",
        what, median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), peak, runs);
    return true;
}

std::string number(const char *prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%07d", prefix, n);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VELRIS_CLI [ROWS] [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string cli = argv[1];
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 10;

    testsupport::PgServer server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(error));
        return 1;
    }
    error = server.Exec(QStringLiteral("postgres"),
        {QStringLiteral("CREATE ROLE bench LOGIN PASSWORD '%1'").arg(QLatin1String(kPassword)),
            QStringLiteral("CREATE DATABASE lists OWNER bench")});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const std::string url
        = server.Url(QStringLiteral("lists"), QStringLiteral("bench")).toStdString();

    // An object number is one unit's: the first thousand rows have one, the rest none, as a list
    // of new units that get theirs at the bench. The same rows as a file for COPY.
    QTemporaryDir dir;
    const std::string list = dir.filePath(QStringLiteral("list.csv")).toStdString();
    const std::string copy = dir.filePath(QStringLiteral("rows.tsv")).toStdString();
    std::FILE *csv = std::fopen(list.c_str(), "w");
    std::FILE *tsv = std::fopen(copy.c_str(), "w");
    std::fprintf(csv, "Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n");
    for (int i = 0; i < rows; ++i) {
        char object[8] = "";
        if (i < 1000)
            std::snprintf(object, sizeof object, "%03d", i);
        const std::string n1 = number("+7990", i), n2 = number("+7991", i);
        std::fprintf(csv, "ул. Лесная, %d;%s;%s;%s;;\n", i + 1, object, n1.c_str(), n2.c_str());
        std::fprintf(tsv, "%d\t%d\t%d\t%s\t%s\t%s\t\t\t[\"ул. Лесная, %d\"]\n", kCopiedList, i,
            i + 2, object, n1.c_str(), n2.c_str(), i + 1);
    }
    std::fclose(csv);
    std::fclose(tsv);

    std::printf("%d rows, PostgreSQL at %s\n", rows, url.c_str());
    if (!measure("list-load", runs, [&](int i) {
            return std::vector<std::string> {
                cli, "list-load", "--db", url, list, "--name", "big-" + std::to_string(i)};
        }))
        return 1;

    // The same rows by COPY (psql's \\copy), as the bulk load to compare with: into the table
    // itself, under a list of their own, rolled back each time; and into a copy of the table
    // with the same indexes but no foreign key to the lists.
    const std::string psql = testsupport::PgServer::BinDir().toStdString() + "/psql";
    error = server.Exec(QStringLiteral("lists"),
        {QStringLiteral("INSERT INTO velris_lists (id, name, columns, source, loaded_by, "
                        "loaded_on) VALUES (%1, 'copied', '[]', '', '', '')")
                .arg(kCopiedList),
            QStringLiteral("CREATE TABLE copied (LIKE velris_rows INCLUDING ALL)"),
            QStringLiteral("GRANT ALL ON copied TO bench")});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const auto copyInto = [&](const char *table, const char *before, const char *after) {
        return [=, &server](int) {
            return std::vector<std::string> {psql, "-q", "-X", "-v", "ON_ERROR_STOP=1", "-d",
                "host=127.0.0.1 port=" + std::to_string(server.port()) + " dbname=lists user=bench",
                "-c", before, "-c",
                std::string("\\copy ") + table
                    + " (list_id, position, line, object_number, number1, number2, number3, "
                      "number4, other) from '"
                    + copy + "'",
                "-c", after};
        };
    };
    if (!measure("COPY into velris_rows", runs, copyInto("velris_rows", "BEGIN", "ROLLBACK"))
        || !measure("COPY into it without its foreign key", runs,
            copyInto("copied", "TRUNCATE copied", "SELECT 1")))
        return 1;
    // The file read alone: no server at that address.
    if (!measure(
            "list-load, the file read, no server there", runs,
            [&](int) {
                return std::vector<std::string> {
                    cli, "list-load", "--db", "postgresql://bench@127.0.0.1:1/lists", list};
            },
            8))
        return 1;

    // A day's work on one list: a third verified, some held by live benches, some failed.
    const QString one = QStringLiteral("(SELECT id FROM velris_lists WHERE name = 'big-1')");
    error = server.Exec(QStringLiteral("lists"),
        {QStringLiteral("UPDATE velris_rows SET verified_at = now(), done_bench = 'pc-1:COM3', "
                        "operator = 'Иванов' WHERE list_id = %1 AND position % 3 = 0")
                .arg(one),
            QStringLiteral("UPDATE velris_rows SET bench = 'pc-2:COM1', operator = 'Петров', "
                           "claimed_at = now(), heartbeat_at = now() + interval '1 day' "
                           "WHERE list_id = %1 AND position % 3 = 1 AND position % 50 = 1")
                .arg(one),
            QStringLiteral("UPDATE velris_rows SET failed_at = now(), done_bench = 'pc-1:COM3', "
                           "operator = 'Иванов' WHERE list_id = %1 AND position % 3 = 2 "
                           "AND position % 97 = 2")
                .arg(one),
            QStringLiteral("VACUUM ANALYZE velris_rows")});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const auto status = [&](std::vector<std::string> more) {
        return [&cli, &url, more](int) {
            std::vector<std::string> args {cli, "status", "--db", url, "--list", "big-1"};
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
    };
    // The floor: a list of three rows.
    const std::string tiny = dir.filePath(QStringLiteral("tiny.csv")).toStdString();
    std::FILE *three = std::fopen(tiny.c_str(), "w");
    std::fprintf(three,
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n001;+79990000001;;;\n"
        "002;+79990000002;;;\n003;;;;\n");
    std::fclose(three);
    if (const Run loaded = run({cli, "list-load", "--db", url, tiny, "--name", "tiny"});
        loaded.exitCode != 0) {
        std::fprintf(stderr, "list-load of three rows: exit code %d\n", loaded.exitCode);
        return 1;
    }
    if (!measure("status --list, a list of 3 rows", runs, [&](int) {
            return std::vector<std::string> {cli, "status", "--db", url, "--list", "tiny"};
        }))
        return 1;
    if (!measure("status --list", runs, status({}))
        || !measure("status --list --json", runs, status({"--json"})))
        return 1;
    if (!measure("status (the lists)", runs, [&](int) {
            return std::vector<std::string> {cli, "status", "--db", url};
        }))
        return 1;
    return 0;
}
