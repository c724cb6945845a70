#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>

namespace provision {

// What support needs to see: the log's lines and the bytes on the line, each with the local time
// it happened, the newest kLineLimit of each.
class SupportLog
{
public:
    static constexpr std::size_t kLineLimit = 10000;
    // The byte lines together keep at most this many bytes; the oldest go first.
    static constexpr std::size_t kByteLimit = 4 * 1024 * 1024;

    void AddLine(const QString &line);
    void AddBytes(bool sent, const QByteArray &bytes);

    // The lines a saved log begins with: the program, its version, the system.
    static QStringList Header();
    // The whole text: header lines first, then both histories in the order things happened.
    QString Text(const QStringList &header) const;
    // Writes Text(Header()) to path as UTF-8, whole or not at all. Throws std::runtime_error with
    // the reason.
    void Save(const QString &path) const;

private:
    struct Line
    {
        std::uint64_t order;
        qint64 msecs;
        QString text;
    };
    struct Bytes
    {
        std::uint64_t order;
        qint64 msecs;
        bool sent;
        QByteArray bytes;
    };
    std::uint64_t m_next = 0;
    std::deque<Line> m_lines;
    std::deque<Bytes> m_bytes;
    std::size_t m_byteCount = 0;
};

} // namespace provision
