// Writes the ten-unit morning that docs/protocol.png and docs/sites.png show: the record and the
// list it was worked from, unit 6 read back with another НОМЕР 2, unit 8 never read back.
// report_sample RECORD.csv LIST.csv (scripts/report-shots.sh runs it)
#include "ReportSample.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RECORD.csv LIST.csv\n", argv[0]);
        return 2;
    }
    return bench::writeSample(
               QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), 10, 10, 6, 8)
        ? 0
        : 1;
}
