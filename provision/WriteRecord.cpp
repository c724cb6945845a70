#include "WriteRecord.h"

#include "Messages.h"
#include "SyncToDisk.h"

#include <QFileInfo>

#include <stdexcept>

namespace provision {

namespace {

[[noreturn]] void notStarted(const QString &reason)
{
    throw std::runtime_error(FileNotDone(FileTask::StartRecord, reason).toStdString());
}

// A number reaches a spreadsheet as text, so "+7..." and leading zeros survive: a formula whose
// value is the text itself.
QByteArray asSpreadsheetText(const std::u16string &value)
{
    return "=\"" + QString::fromStdU16String(value).toUtf8() + '"';
}

// A field of free text: quoted when it holds the separator, a quote or a line end.
QByteArray csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(';') && !bytes.contains('"') && !bytes.contains('\n')
        && !bytes.contains('\r'))
        return bytes;
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

} // namespace

void WriteRecord::Start(const QString &path)
{
    Stop();
    m_file.setFileName(path);
    // Unbuffered: what write() took is in the file, so a failure never leaves a row half-queued.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        notStarted(m_file.errorString());
    // A new file gets the header; a device or a pipe gets the rows alone.
    if (QFileInfo(path).isFile() && m_file.size() == 0) {
        const QByteArray header = "\xEF\xBB\xBF" + HeaderLine();
        QString error;
        if (m_file.write(header) != header.size() || !SyncToDisk(m_file, &error)) {
            if (error.isEmpty())
                error = m_file.errorString();
            m_file.close();
            notStarted(error);
        }
    }
}

void WriteRecord::Stop()
{
    m_file.close();
    m_pending.clear();
}

std::optional<QString> WriteRecord::Add(const Row &row)
{
    if (!Active())
        return std::nullopt;
    m_pending.push_back(row);
    std::vector<QByteArray> lines;
    QByteArray all;
    for (const Row &pending : m_pending) {
        lines.push_back(Line(pending));
        all += lines.back();
    }
    const qint64 written = m_file.write(all);
    QString error;
    if (written == all.size()) {
        // In the file; whether or not the disk has it yet, writing it again would double it.
        m_pending.clear();
        if (SyncToDisk(m_file, &error))
            return std::nullopt;
        return error;
    }
    error = m_file.errorString();
    if (written > 0) {
        // The rows that went in whole are done; a cut one is ended and comes again whole.
        qint64 done = 0;
        std::size_t whole = 0;
        while (whole < lines.size() && done + lines[whole].size() <= written)
            done += lines[whole++].size();
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(whole));
        if (done < written)
            m_file.write("\r\n");
    }
    return error;
}

QByteArray WriteRecord::HeaderLine()
{
    return RecordHeader().toUtf8() + "\r\n";
}

QByteArray WriteRecord::Line(const Row &row)
{
    QByteArray line = csvField(row.date) + ';' + csvField(row.time) + ';' + csvField(row.port);
    for (const protocol::SettingsField field : protocol::kSettingsFields)
        line += ';' + asSpreadsheetText(protocol::FieldText(row.values, field));
    return line + ';' + csvField(row.result) + "\r\n";
}

} // namespace provision
