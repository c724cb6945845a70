// The list of objects at the sizes a monitoring centre hands out: loading it, and loading it with
// a record that has already checked every row (a run started again at the end of a long day).
#include "provision/Messages.h"
#include "provision/ObjectList.h"
#include "provision/UnitWork.h"
#include "provision/WriteRecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

protocol::TDeviceSettings unit(int index)
{
    const std::u16string serial = QString::number(index).rightJustified(6, u'0').toStdU16String();
    return {QString::number(index % 1000).rightJustified(3, u'0').toStdU16String(),
        u"+79990" + serial, u"+79991" + serial, u"", u""};
}

// A list of rows units and a record in which every one of them matched.
struct Files
{
    explicit Files(int rows)
    {
        QByteArray list = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
        provision::WriteRecord record;
        record.Start(dir.filePath("record.csv"));
        for (int i = 0; i < rows; ++i) {
            const protocol::TDeviceSettings values = unit(i);
            QStringList cells;
            for (const protocol::SettingsField field : protocol::kSettingsFields)
                cells << QString::fromStdU16String(protocol::FieldText(values, field));
            list += cells.join(u';').toUtf8() + '\n';
            provision::RecordRow row;
            row.date = QStringLiteral("2026-12-16");
            row.time = QStringLiteral("08:00:00");
            row.port = QStringLiteral("COM3");
            row.values = values;
            row.result = provision::RecordResult::Verified;
            record.Add(row);
        }
        record.Stop();
        QFile file(dir.filePath("list.csv"));
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            std::fprintf(stderr, "cannot write the list\n");
    }
    QString list() const { return dir.filePath("list.csv"); }
    QString record() const { return dir.filePath("record.csv"); }

    QTemporaryDir dir;
};

class QuietView : public provision::WorkView
{
public:
    void Log(const QString &) override { }
    void Alert(const QString &) override { }
    QString ObjectNumber() override { return QString(); }
    void SetObjectNumber(const QString &) override { }
    void ChooseNewSettings(const protocol::TDeviceSettings &) override { }
};

void BM_LoadList(benchmark::State &state)
{
    const Files files(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(provision::ObjectList::Load(files.list()));
}
BENCHMARK(BM_LoadList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The record on, then the list: every row is marked done from the record.
void BM_LoadListAgainstRecord(benchmark::State &state)
{
    const Files files(int(state.range(0)));
    for (auto _ : state) {
        QuietView view;
        provision::UnitWork work(view);
        work.StartRecord(files.record());
        work.LoadList(files.list());
        if (work.List()->DoneCount() != work.List()->size())
            state.SkipWithError("rows the record checked were not marked done");
    }
}
BENCHMARK(BM_LoadListAgainstRecord)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
