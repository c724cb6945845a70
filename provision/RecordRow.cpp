/*
 * Stamps new rows with the time, version and run id, and flattens a row into cell texts, nine in
 * the plain form and seventeen in the chained.
 */
#include "RecordRow.h"

#include "Messages.h"

#include <QDateTime>
#include <QUuid>

namespace provision {

QDate RecordRow::Date() const
{
    return QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
}

RecordRow RecordRow::Now()
{
    // One clock reading serves both cells, so a row made at midnight cannot pair one day's date
    // with the next day's time.
    const QDateTime now = QDateTime::currentDateTime();
    RecordRow row;
    row.date = now.toString(QStringLiteral("yyyy-MM-dd"));
    row.time = now.toString(QStringLiteral("HH:mm:ss"));
    row.version = ProgramVersion();
    row.run = RunId();
    return row;
}

QStringList RecordCells(const RecordRow &row, RecordForm form)
{
    QStringList cells {row.date, row.time, row.port};
    for (const protocol::SettingsField field : protocol::kSettingsFields)
        cells << QString::fromStdU16String(protocol::FieldText(row.values, field));
    cells << RecordResultText(row);
    if (form == RecordForm::Plain)
        return cells;
    cells << row.operatorName << row.pc << row.version;
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        // A unit that was not read still fills its cells, a marker under the object number and the
        // rest empty, so the row keeps its width.
        if (row.before)
            cells << QString::fromStdU16String(protocol::FieldText(*row.before, field));
        else
            cells << (field == protocol::SettingsField::ObjectNumber ? RecordNotRead() : QString());
    }
    return cells;
}

QString ProgramVersion()
{
    return QStringLiteral(VELRIS_VERSION);
}

QString RunId()
{
    // Made at the first call and kept until the process ends, even when threads race to it.
    static const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return run;
}

} // namespace provision
