#include "RecordRows.h"

#include "ReportError.h"
#include "provision/Messages.h"
#include "provision/RecordChain.h"
#include "provision/RecordReader.h"

#include <functional>
#include <memory>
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
            RecordRow row;
            static_cast<provision::RecordRow &>(row) = reader->Row();
            read.tip = row.link;
            // A result the program never writes: changed by hand, no unit's.
            if (row.result == provision::RecordResult::Unknown) {
                ++read.skipped;
                continue;
            }
            row.recordLine = int(reader->Line());
            read.rows.push_back(std::move(row));
        }
        read.skipped += reader->Skips().count;
        if (reader->Form() == provision::RecordForm::Chained) {
            const std::unique_ptr<provision::RecordReader> again = open();
            const provision::ChainCheck check = provision::CheckRecordChain(*again);
            // The tip is the last row's link as the file has it; the check says whether the rows
            // before it still lead to it.
            read.chain = check.broken
                ? provision::ChainBrokenLine(provision::RecordWhat(), *check.broken)
                : provision::ChainIntactLine(provision::RecordWhat(), check.rows, check.tip.Text());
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
