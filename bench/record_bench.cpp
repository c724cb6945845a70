// The record of units written, read for resuming at the sizes a busy bench reaches: its time and
// the memory it takes beyond the program's own.
//
// record_bench [ROWS [LIST_ROWS]]
//   Writes a record of ROWS rows (1 000 000 by default), every one a match, then
//   1. reads it row by row, each row's result and values (RecordReader), and prints the time
//      and the peak memory above what the program held before;
//   2. looks the rows of a list of LIST_ROWS rows (100 000 by default) up in it, as resuming does
//      (ReadListRecord), and prints the same;
//   3. loads that list alone (ObjectList::Load), and prints the same and the peak a row; and a
//      list of as many rows whose four numbers are all there, as a centre's list has them;
//   4. loads that list and marks its rows from the record, as starting the record and loading
//      the list does (resuming);
//   5. checks the record's chain, as verify-record does.
// Exits 1 when a figure misses its goal or a row is not found: the reading and the lookup 2 s
// and 64 MiB; the list alone 0.3 KiB a row, for 100 000 rows or more; resuming 64 MiB. The
// chain's check is measured, not judged.
#include "ProcStatus.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"
#include "provision/RecordChain.h"
#include "provision/RecordReader.h"
#include "provision/WriteRecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>

namespace {

protocol::TDeviceSettings unit(int index)
{
    const std::u16string serial = QString::number(index).rightJustified(7, u'0').toStdU16String();
    return {QString::number(index % 1000).rightJustified(3, u'0').toStdU16String(),
        u"+7999" + serial, u"+7998" + serial, u"", u""};
}

bool writeAll(const QString &path, const std::function<void(QByteArray &)> &fill, int count,
    const std::function<QByteArray(int)> &line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    fill(chunk);
    for (int i = 0; i < count; ++i) {
        chunk += line(i);
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}

long selfKiB(const char *key)
{
    return bench::statusKiB("/proc/self/status", key);
}

// What a measurement may take at most; 0 where it is not judged.
struct Goal
{
    double seconds = 0;
    double mib = 0;
    // The peak a row of rows, in KiB.
    double kibPerRow = 0;
    int rows = 0;
};

// Runs work with the peak of resident memory reset first; prints its time and its peak above
// what was resident before, and a row's share of it. False when the result is wrong or a figure
// misses its goal.
bool measure(const char *what, const Goal &goal, const std::function<bool()> &work)
{
    // What an earlier measurement freed goes back to the system first, so that it is not taken
    // for this one's own.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = selfKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const bool right = work();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const long peak = selfKiB("VmHWM:");
    const double mib = double(peak - before) / 1024.0;
    const double perRow = goal.rows > 0 ? double(peak - before) / goal.rows : 0;
    std::printf("%-58s %7.3f s  peak +%6.1f MiB (resident before %6.1f MiB)", what, seconds, mib,
        double(before) / 1024.0);
    if (goal.rows > 0)
        std::printf(", %.3f KiB a row", perRow);
    std::printf("%s\n", right ? "" : "  WRONG RESULT");
    return right && (goal.seconds == 0 || seconds < goal.seconds)
        && (goal.mib == 0 || mib < goal.mib) && (goal.kibPerRow == 0 || perRow <= goal.kibPerRow);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int listRows = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    const QString record = dir.filePath("record.csv");
    const QString list = dir.filePath("list.csv");
    // The record as the program writes it: each row with its link in the chain.
    provision::ChainLink link = provision::HeaderLink(provision::RecordColumns());
    const bool written = writeAll(
        record,
        [](QByteArray &bytes) { bytes = "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine(); },
        rows,
        [&](int i) {
            provision::RecordRow row;
            row.date = QStringLiteral("2026-12-16");
            row.time = QStringLiteral("08:00:00");
            row.port = QStringLiteral("COM33 (/dev/ttyUSB0)");
            row.operatorName = QStringLiteral("ivanov");
            row.pc = QStringLiteral("office-pc");
            row.version = provision::ProgramVersion();
            row.values = unit(i);
            row.result = provision::RecordResult::Verified;
            QStringList cells;
            for (const QString &cell : provision::RecordCells(row))
                cells << provision::WriteRecord::CellText(cell);
            link = provision::NextLink(link, cells);
            return provision::WriteRecord::Line(row, provision::RecordForm::Chained, link.Text());
        });
    const bool listWritten = writeAll(
        list, [](QByteArray &bytes) { bytes = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"; },
        listRows,
        [](int i) {
            const protocol::TDeviceSettings values = unit(i);
            QStringList cells;
            for (const protocol::SettingsField field : protocol::kSettingsFields)
                cells << QString::fromStdU16String(protocol::FieldText(values, field));
            return cells.join(u';').toUtf8() + '\n';
        });
    // Every number there: a unit that calls and texts four numbers.
    const QString fullList = dir.filePath("full.csv");
    const bool fullWritten = writeAll(
        fullList,
        [](QByteArray &bytes) { bytes = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"; },
        listRows,
        [](int i) {
            const protocol::TDeviceSettings values = unit(i);
            return QString::fromStdU16String(values.objectNumber + u';' + values.number1 + u';'
                       + values.number2 + u";+7997" + values.number1.substr(5) + u";+7996"
                       + values.number1.substr(5))
                       .toUtf8()
                + '\n';
        });
    if (!written || !listWritten || !fullWritten) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    std::printf("record: %d rows, %.1f MiB; list: %d rows\n", rows,
        double(QFile(record).size()) / (1024.0 * 1024.0), listRows);

    bool good = measure("the record read row by row (RecordReader)", {2.0, 64.0}, [&] {
        provision::RecordReader reader(record);
        int matched = 0;
        while (reader.Next())
            matched += reader.Result() == provision::RecordResult::Verified && reader.Packed();
        return matched == rows && reader.Skips().count == 0;
    });
    good = measure("the list's rows looked up in the record (ReadListRecord)", {2.0, 64.0}, [&] {
        std::vector<protocol::TDeviceSettings> values;
        for (int i = 0; i < listRows; ++i)
            values.push_back(unit(i));
        const std::vector<provision::RowFromRecord> states
            = provision::ReadListRecord(record, values);
        return std::count_if(states.begin(), states.end(),
                   [](const provision::RowFromRecord &state) { return state.verified; })
            == std::min(listRows, rows);
    }) && good;
    good = measure("the list loaded alone (ObjectList::Load)",
               {0, 0, listRows >= 100000 ? 0.3 : 0, listRows},
               [&] { return provision::ObjectList::Load(list).size() == listRows; })
        && good;
    good = measure("the list of four numbers a row loaded alone",
               {0, 0, listRows >= 100000 ? 0.3 : 0, listRows},
               [&] { return provision::ObjectList::Load(fullList).size() == listRows; })
        && good;
    good = measure("the list loaded, its rows marked from the record", {0, 64.0}, [&] {
        provision::ObjectList objects = provision::ObjectList::Load(list);
        const std::vector<provision::ListRow> &listed = objects.rows();
        objects.MarkFromRecord(provision::ReadListRecord(record, listed.size(),
            [&](std::size_t i) { return std::optional(listed[i].packedValues()); }));
        return objects.DoneCount() == std::min(listRows, rows);
    }) && good;
    good = measure("the record's chain checked (CheckRecordChain)", {}, [&] {
        provision::RecordReader reader(record);
        const provision::ChainCheck check = provision::CheckRecordChain(reader);
        return !check.broken && check.rows == rows && check.tip == link;
    }) && good;
    return good ? 0 : 1;
}
