/*
 * Keeps two bounded histories, text lines and byte chunks, and merges them into one text on
 * demand. Each entry takes its number from one shared counter, and that number, not the clock,
 * decides the order in the text, so entries of the same millisecond or a clock set back do not
 * shuffle it.
 */
#include "SupportLog.h"

#include "FileIo.h"
#include "Messages.h"

#include <QDateTime>

#include <stdexcept>

namespace provision {

namespace {

QString timeText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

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
    // The newest chunk stays even when it alone is over kByteLimit: after 3 MiB and then 5 MiB,
    // the first goes and the second is kept.
    while (m_bytes.size() > kLineLimit || (m_byteCount > kByteLimit && m_bytes.size() > 1)) {
        m_byteCount -= std::size_t(m_bytes.front().bytes.size());
        m_bytes.pop_front();
    }
}

QStringList SupportLog::Header()
{
    return {ProgramLine(), SystemLine(), QString()};
}

QString SupportLog::Text(const QStringList &header) const
{
    QString text;
    for (const QString &line : header)
        text += line + u'\n';
    auto line = m_lines.begin();
    auto bytes = m_bytes.begin();
    while (line != m_lines.end() || bytes != m_bytes.end()) {
        // The entry with the lower number goes first; once one history has run out, the rest of
        // the other follows.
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

void SupportLog::Save(const QString &path) const
{
    if (const auto error = ReplaceWholeFile(path, Text(Header()).toUtf8()))
        throw std::runtime_error(
            FileNotDone(FileTask::SaveLog, FileErrorText(*error)).toStdString());
}

} // namespace provision
