#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QString>

#include <functional>

class QSqlDatabase;

namespace provision {

// Rows sent to the server by statement, a COPY … FROM STDIN, on db's own connection and in the
// transaction it is in. rows gives the next piece of them in COPY's text format (AppendCopyField
// makes its fields) each time it is called, and nothing once all are given: a piece is sent
// before the next is made. Qt's driver has no COPY; libpq, which the driver has loaded, has. An
// invalid error when the server took every row; else the server's own words, and its SQLSTATE as
// the native error code.
QSqlError CopyIn(
    const QSqlDatabase &db, const QString &statement, const std::function<QByteArray()> &rows);

// text as a field of COPY's text format: backslash, tab and line ends escaped.
void AppendCopyField(QString &row, QStringView text);

} // namespace provision
