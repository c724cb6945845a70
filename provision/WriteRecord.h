#pragma once

#include "protocol/Frames.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <vector>

namespace provision {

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

} // namespace provision
