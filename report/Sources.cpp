/*
 * Gathers what a report is made from into one Source, either from files or from a list in the
 * shared database. Both ways fill the same fields, so later steps need not know which was used,
 * and both turn the errors they catch into a ReportError whose kind decides the exit code. The
 * check of the output path stands apart and has to run before anything is saved.
 */
#include "Sources.h"

#include "ReportError.h"
#include "Texts.h"
#include "provision/Messages.h"
#ifdef VELRIS_SHARED_STORE
#include "provision/SharedStore.h"
#endif

#include <QFileInfo>

#include <stdexcept>

namespace report {

Source SourceOfFiles(const QString &recordPath, const QString &listPath, const Dates &dates)
{
    Source source;
    source.record = ReadRecordRows(recordPath);
    source.recordName = provision::ShownPath(recordPath);
    source.dates = dates;
    if (!listPath.isEmpty()) {
        // Only the list's errors are given the kind ListMismatch here; those of the record leave
        // ReadRecordRows as they are.
        try {
            source.list = provision::ObjectList::Load(listPath);
        } catch (const std::runtime_error &e) {
            throw ReportError(ReportError::Kind::ListMismatch, QString::fromUtf8(e.what()));
        }
        source.listName = provision::ShownPath(listPath);
    }
    return source;
}

#ifdef VELRIS_SHARED_STORE
Source SourceOfStore(provision::SharedStore &store, const QString &name, const Dates &dates)
{
    Source source;
    try {
        // The store has to be open before its list and record are asked for. All three calls share
        // one try, so a connection lost halfway is reported like one never made.
        store.Open();
        source.list = store.List(name);
        const QString where
            = store.address().ToString() + QStringLiteral(", «") + name + QStringLiteral("»");
        source.record = RecordRowsOf(store.ExportRecord(name), where);
        source.recordName = where;
    } catch (const provision::StoreError &e) {
        // A lost connection counts as an absent database whatever the error's kind; the kinds not
        // named here are put down to the call itself.
        const bool away = e.connectionLost() || e.kind() == provision::StoreError::Kind::Login
            || e.kind() == provision::StoreError::Kind::NoDatabase
            || e.kind() == provision::StoreError::Kind::NoDriver;
        throw ReportError(away ? ReportError::Kind::NoDatabase : ReportError::Kind::Usage,
            QString::fromUtf8(e.what()));
    }
    source.listName = QStringLiteral("«") + name + QStringLiteral("»");
    source.dates = dates;
    return source;
}
#endif

void CheckOutput(const QString &output, const QStringList &inputs)
{
    const QFileInfo out(output);
    for (const QString &input : inputs) {
        const QFileInfo in(input);
        // canonicalFilePath is empty for a file that does not exist, so two missing files would
        // compare as equal without this test. For existing files it resolves links and "..", so
        // the same file is found under two spellings.
        if (input.isEmpty() || !in.exists() || !out.exists())
            continue;
        if (in.canonicalFilePath() == out.canonicalFilePath()) {
            throw ReportError(
                ReportError::Kind::Usage, kOutputIsInput.arg(provision::ShownPath(output)));
        }
    }
}

} // namespace report
