#include "OperatorFiles.h"

#include "Texts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <map>
#include <stdexcept>

namespace ui {

namespace {

const QString kGroup = QStringLiteral("Velris-M");

// The file's keys, in the order of protocol::SettingsField.
const QString kKeys[] = {QStringLiteral("ObjectNumber"), QStringLiteral("Number1"),
    QStringLiteral("Number2"), QStringLiteral("Number3"), QStringLiteral("Number4")};

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

[[noreturn]] void notLoaded(const QString &reason)
{
    fail(ToQString(kSettingsNotLoaded) + reason);
}

int limitOf(protocol::SettingsField field)
{
    return static_cast<int>(field == protocol::SettingsField::ObjectNumber
            ? protocol::kObjectNumberSize
            : protocol::kNumberSize);
}

// The values of group in INI text, keys as written; nothing when a line is neither blank, a
// comment, a [section] nor a key=value pair. Values in double quotes lose them, as QSettings
// reads them.
std::optional<std::map<QString, QString>> iniGroup(const QString &text, const QString &group)
{
    std::map<QString, QString> values;
    QString section;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            return std::nullopt;
        if (section != group)
            continue;
        QStringView value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        values[line.left(equals).trimmed().toString()] = value.toString();
    }
    return values;
}

QString timeText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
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

protocol::TDeviceSettings LoadSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        notLoaded(ToQString(kCannotOpenFile) + file.errorString());
    // Read one byte past the limit, so that a file that only grows while read is caught too.
    const QByteArray data = file.read(kSettingsFileLimit + 1);
    if (file.error() != QFileDevice::NoError)
        notLoaded(ToQString(kCannotReadFile) + file.errorString());
    if (data.size() > kSettingsFileLimit)
        notLoaded(ToQString(kFileTooBig).arg(kSettingsFileLimit / 1024));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(data);
    const auto values
        = utf8.hasError() || data.contains('\0') ? std::nullopt : iniGroup(text, kGroup);
    if (!values)
        notLoaded(ToQString(kNotSettingsIni));

    protocol::TDeviceSettings settings;
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        const QString &key = kKeys[static_cast<std::size_t>(field)];
        const auto value = values->find(key);
        if (value == values->end())
            notLoaded(ToQString(kMissingKey).arg(key));
        const std::u16string chars = value->second.toStdU16String();
        if (!std::all_of(chars.begin(), chars.end(), protocol::IsPhoneChar))
            notLoaded(provision::UnstorableFieldText(field));
        if (value->second.size() > limitOf(field))
            notLoaded(
                ToQString(kOverLimit).arg(provision::NewFieldLabel(field)).arg(limitOf(field)));
        protocol::FieldText(settings, field) = chars;
    }
    return settings;
}

void SaveSettingsFile(const QString &path, const protocol::TDeviceSettings &settings)
{
    const QString notSaved = ToQString(kSettingsNotSaved);
    // What could not be loaded again is not written.
    if (const auto field = protocol::FirstUnstorableField(settings))
        fail(notSaved + provision::UnstorableFieldText(*field));
    QByteArray text = '[' + kGroup.toUtf8() + "]\n";
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        text += kKeys[static_cast<std::size_t>(field)].toUtf8() + '='
            + QString::fromStdU16String(protocol::FieldText(settings, field)).toUtf8() + '\n';
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        fail(notSaved + file.errorString());
}

void WriteRecord::Start(const QString &path)
{
    Stop();
    m_file.setFileName(path);
    // Unbuffered: what write() took is in the file, so a failure never leaves a row half-queued.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        fail(ToQString(kRecordNotStarted) + m_file.errorString());
    // A new file gets the header; a device or a pipe gets the rows alone.
    if (QFileInfo(path).isFile() && m_file.size() == 0) {
        const QByteArray header = "\xEF\xBB\xBF" + HeaderLine();
        QString error;
        if (m_file.write(header) != header.size() || !SyncToDisk(m_file, &error)) {
            if (error.isEmpty())
                error = m_file.errorString();
            m_file.close();
            fail(ToQString(kRecordNotStarted) + error);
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
    return ToQString(kRecordHeader).toUtf8() + "\r\n";
}

QByteArray WriteRecord::Line(const Row &row)
{
    QByteArray line = csvField(row.date) + ';' + csvField(row.time) + ';' + csvField(row.port);
    for (const protocol::SettingsField field : protocol::kSettingsFields)
        line += ';' + asSpreadsheetText(protocol::FieldText(row.values, field));
    return line + ';' + csvField(row.result) + "\r\n";
}

void SupportLog::AddLine(const QString &line)
{
    m_lines.push_back({m_next++, QDateTime::currentMSecsSinceEpoch(), line});
    if (m_lines.size() > kLineLimit)
        m_lines.pop_front();
}

void SupportLog::AddBytes(bool sent, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_bytes.push_back({m_next++, QDateTime::currentMSecsSinceEpoch(), sent, bytes});
    m_byteCount += std::size_t(bytes.size());
    while (m_bytes.size() > kLineLimit || (m_byteCount > kByteLimit && m_bytes.size() > 1)) {
        m_byteCount -= std::size_t(m_bytes.front().bytes.size());
        m_bytes.pop_front();
    }
}

QString SupportLog::Text(const QStringList &header) const
{
    QString text;
    for (const QString &line : header)
        text += line + u'\n';
    auto line = m_lines.begin();
    auto bytes = m_bytes.begin();
    while (line != m_lines.end() || bytes != m_bytes.end()) {
        if (bytes == m_bytes.end() || (line != m_lines.end() && line->order < bytes->order)) {
            text += timeText(line->msecs) + QStringLiteral("  ") + line->text + u'\n';
            ++line;
        } else {
            text += timeText(bytes->msecs)
                + (bytes->sent ? QStringLiteral("  → ") : QStringLiteral("  ← "))
                + QString::fromLatin1(bytes->bytes.toHex(' ').toUpper()) + u'\n';
            ++bytes;
        }
    }
    return text;
}

void SupportLog::Save(const QString &path, const QStringList &header) const
{
    const QByteArray text = Text(header).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        fail(ToQString(kLogNotSaved) + file.errorString());
}

} // namespace ui
