#pragma once

#include "protocol/Frames.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The files the operator asks for: new settings saved and loaded, the record of units written,
// and the log saved for support. Nothing here is written unless the operator chose the file.
namespace ui {

// A settings file larger than this is refused unread.
inline constexpr qint64 kSettingsFileLimit = 64 * 1024;

// Reads the new settings from an INI file in QSettings' form ([Velris-M] ObjectNumber,
// Number1..Number4), read here rather than by QSettings, which caches a file it has read and
// leaves lock files beside it. All or nothing: throws std::runtime_error with the error box's text
// when any key is missing or holds what the new-settings field would not take.
protocol::TDeviceSettings LoadSettingsFile(const QString &path);

// Writes the settings as a whole new file: a temporary file renamed over the old one, which is
// left untouched when anything fails. Throws std::runtime_error with the error box's text.
void SaveSettingsFile(const QString &path, const protocol::TDeviceSettings &settings);

// Puts what was written to file on the disk; false, with the reason in error, when it could not.
bool SyncToDisk(QFile &file, QString *error);

// The record of units written: a CSV file that a Russian-locale spreadsheet opens directly
// (UTF-8 with a byte-order mark, ';' between fields). Rows are only ever appended.
class WriteRecord
{
public:
    // One row: when, which port, the five values, the result.
    struct Row
    {
        QString date, time, port;
        protocol::TDeviceSettings values;
        QString result;
    };

    // Starts recording into path: created with its header row when new, appended to otherwise.
    // Throws std::runtime_error with the reason.
    void Start(const QString &path);
    void Stop();
    bool Active() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }

    // Appends the row, and any rows an earlier failure left, and puts them on the disk. Returns
    // the reason when they could not be written; they are then tried again with the next row.
    std::optional<QString> Add(const Row &row);

    // How the row reads in the file, line end included.
    static QByteArray Line(const Row &row);
    static QByteArray HeaderLine();

private:
    QFile m_file;
    std::vector<Row> m_pending;
};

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

    // The whole text: header lines first, then both histories in the order things happened.
    QString Text(const QStringList &header) const;
    // Writes Text to path as UTF-8, whole or not at all. Throws std::runtime_error with the
    // reason.
    void Save(const QString &path, const QStringList &header) const;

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

} // namespace ui
