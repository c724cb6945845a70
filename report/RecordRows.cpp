#include "RecordRows.h"

#include "ReportError.h"
#include "provision/Messages.h"
#include "provision/RecordChain.h"
#include "provision/RecordReader.h"

#include <stdexcept>

namespace report {

namespace {

// Every row the reader reads, typed as the program wrote it; what the chain's check finds, where
// the record has one. open makes a reader afresh: the check reads the record a second time.
RecordRows readRows(const std::function<std::unique_ptr<provision::RecordReader>()> &open)
{
    RecordRows read;
    try {
        const std::unique_ptr<provision::RecordReader> reader = open();
        while (reader->Next()) {
            const provision::RecordRow typed = reader->Row();
            RecordRow row;
            row.line = int(reader->Line());
            row.date = typed.date;
            row.time = typed.time;
            row.port = typed.port;
            row.pc = typed.pc;
            row.operatorName = typed.operatorName;
            row.version = typed.version;
            row.values = typed.values;
            row.before = typed.before;
            row.listLine = typed.line;
            row.hash = typed.link;
            switch (typed.result) {
            case provision::RecordResult::Written:
                row.kind = RecordRow::Kind::Written;
                break;
            case provision::RecordResult::Verified:
                row.kind = RecordRow::Kind::Verified;
                break;
            case provision::RecordResult::Differs:
                row.kind = RecordRow::Kind::Differs;
                row.differing = typed.differing;
                row.readBack = typed.valuesReadBack ? typed.values : typed.readBack;
                break;
            case provision::RecordResult::Unknown:
                // A result the program never writes: changed by hand, no unit's.
                ++read.skipped;
                continue;
            }
            read.rows.push_back(std::move(row));
        }
        read.skipped += reader->Skips().count;
        if (reader->Form() == provision::RecordForm::Chained) {
            const std::unique_ptr<provision::RecordReader> again = open();
            const provision::ChainCheck check = provision::CheckRecordChain(*again);
            read.tip = check.tip.Text();
            read.chain = check.broken
                ? provision::ChainBrokenLine(provision::RecordWhat(), *check.broken)
                : provision::ChainIntactLine(provision::RecordWhat(), check.rows, read.tip);
            read.chainBroken = check.broken.has_value();
        }
    } catch (const std::runtime_error &e) {
        throw ReportError(ReportError::Kind::NotARecord, QString::fromUtf8(e.what()));
    }
    return read;
}

} // namespace

RecordRows ReadRecordRows(const QString &path)
{
    return readRows([&] { return std::make_unique<provision::RecordReader>(path); });
}

RecordRows RecordRowsOf(const QByteArray &bytes, const QString &source)
{
    return readRows([&] { return std::make_unique<provision::RecordReader>(bytes, source); });
}

} // namespace report
