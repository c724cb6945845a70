#pragma once

#include "protocol/Frames.h"
#include "provision/Messages.h"
#include "provision/RecordChain.h"
#include "provision/RecordRow.h"
#include "provision/WriteRecord.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace testsupport {

// A row of the record as a bench makes one: who, where and with which version are fixed, so that
// what the record writes can be told byte for byte.
inline provision::RecordRow recordRow(const QString &date, const QString &time, const QString &port,
    const protocol::TDeviceSettings &values,
    provision::RecordResult result = provision::RecordResult::Written,
    const std::vector<protocol::SettingsField> &differing = {},
    const std::optional<protocol::TDeviceSettings> &readBack = std::nullopt)
{
    provision::RecordRow row;
    row.date = date;
    row.time = time;
    row.port = port;
    row.values = values;
    row.result = result;
    row.differing = differing;
    row.readBack = readBack.value_or(values);
    row.operatorName = QStringLiteral("ivanov");
    row.pc = QStringLiteral("bench-pc");
    row.version = QStringLiteral("1.0.0");
    return row;
}

// The same of a check: matched, or differing in the fields where readBack differs from values.
inline provision::RecordRow checkRow(const QString &date, const QString &time, const QString &port,
    const protocol::TDeviceSettings &values,
    const std::optional<protocol::TDeviceSettings> &readBack = std::nullopt)
{
    std::vector<protocol::SettingsField> differing;
    if (readBack) {
        for (const protocol::SettingsField field : protocol::kSettingsFields) {
            if (protocol::FieldText(values, field) != protocol::FieldText(*readBack, field))
                differing.push_back(field);
        }
    }
    return recordRow(date, time, port, values,
        differing.empty() ? provision::RecordResult::Verified : provision::RecordResult::Differs,
        differing, readBack);
}

// A record as the program writes it, of these rows: byte-order mark, header, rows, each of the
// chained form with its link.
inline QByteArray recordBytes(const std::vector<provision::RecordRow> &rows,
    provision::RecordForm form = provision::RecordForm::Chained)
{
    using provision::WriteRecord;
    QByteArray bytes = "\xEF\xBB\xBF" + WriteRecord::HeaderLine(form);
    provision::ChainLink link = provision::HeaderLink(provision::RecordColumns(form));
    for (const provision::RecordRow &row : rows) {
        if (form == provision::RecordForm::Plain) {
            bytes += WriteRecord::Line(row, form);
            continue;
        }
        QStringList cells;
        for (const QString &cell : provision::RecordCells(row))
            cells << WriteRecord::CellText(cell);
        link = provision::NextLink(link, cells);
        bytes += WriteRecord::Line(row, form, link.Text());
    }
    return bytes;
}

// A record's bytes with each row's link in the chain as "LINK": what WriteRecord::Line(row,
// RecordForm::Chained, "LINK") writes of the row, whatever rows stand before it.
inline QByteArray unlinked(const QByteArray &bytes)
{
    QByteArray out;
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype j = i + 1;
        while (bytes[i] == '"' && j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9')
            ++j;
        qsizetype k = j + 1;
        while (j > i + 1 && j < bytes.size() && bytes[j] == ':' && k < bytes.size() && hex(bytes[k])
            && k - j <= 64)
            ++k;
        if (j > i + 1 && k - j == 65 && k < bytes.size() && bytes[k] == '"') {
            out += "\"LINK\"";
            i = k + 1;
        } else {
            out += bytes[i++];
        }
    }
    return out;
}

} // namespace testsupport
