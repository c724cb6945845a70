#include "RecordRows.h"

#include "ReportError.h"
#include "Texts.h"
#include "provision/Messages.h"
#include "provision/RecordReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <stdexcept>

namespace report {

namespace {

using protocol::SettingsField;

// Today's record: date, time, port, the five values, the result.
constexpr int kDateCell = 0;
constexpr int kTimeCell = 1;
constexpr int kPortCell = 2;
constexpr int kFirstValueCell = 3;
constexpr int kResultCell = 8;

// The fields a read-back's result names: "не совпадают: номер объекта, НОМЕР 2".
std::optional<std::vector<SettingsField>> differingIn(const QString &result)
{
    const QString prefix
        = provision::RecordReadBackResult({SettingsField::ObjectNumber})
              .chopped(provision::DifferingNames({SettingsField::ObjectNumber}).size());
    if (!result.startsWith(prefix))
        return std::nullopt;
    std::vector<SettingsField> fields;
    for (const QString &name : result.mid(prefix.size()).split(QStringLiteral(", "))) {
        bool known = false;
        for (const SettingsField field : protocol::kSettingsFields) {
            if (name.trimmed() == provision::DifferingNames({field})) {
                fields.push_back(field);
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return fields;
}

} // namespace

RecordRows ReadRecordRows(const QString &path)
{
    RecordRows read;
    try {
        read.skipped += provision::VisitRecordRows(path, [&](int line, const QStringList &cells) {
            RecordRow row;
            row.line = line;
            row.date = cells[kDateCell].trimmed();
            row.time = cells[kTimeCell].trimmed();
            row.port = cells[kPortCell].trimmed();
            for (const SettingsField field : protocol::kSettingsFields) {
                protocol::FieldText(row.values, field)
                    = cells[kFirstValueCell + int(field)].trimmed().toStdU16String();
            }
            const QString result = cells[kResultCell].trimmed();
            if (result == provision::kRecordWritten) {
                row.kind = RecordRow::Kind::Written;
            } else if (result == provision::RecordReadBackResult({})) {
                row.kind = RecordRow::Kind::Verified;
            } else if (const auto differing = differingIn(result)) {
                // Today's record keeps what was read back in the row's cells.
                row.kind = RecordRow::Kind::Differs;
                row.differing = *differing;
                row.readBack = row.values;
            } else {
                ++read.skipped;
                return;
            }
            read.rows.push_back(std::move(row));
        });
    } catch (const std::runtime_error &e) {
        throw ReportError(ReportError::Kind::NotARecord, QString::fromUtf8(e.what()));
    }
    return read;
}

RecordRows RecordRowsOf(const QByteArray &bytes, const QString &source)
{
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("velris-record-XXXXXX.csv")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        throw ReportError(ReportError::Kind::NotWritten,
            kNotWritten.arg(provision::ShownPath(file.fileName()), file.errorString()));
    }
    try {
        return ReadRecordRows(file.fileName());
    } catch (const ReportError &e) {
        // Named as where it came from, not the copy.
        throw ReportError(e.kind(),
            QString::fromUtf8(e.what()).replace(provision::ShownPath(file.fileName()), source));
    }
}

} // namespace report
