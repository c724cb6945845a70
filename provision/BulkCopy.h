#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QString>

class QSqlDatabase;

namespace provision {

// Rows sent to the server by statement, a COPY … FROM STDIN, on db's own connection and in the
// transaction it is in; rows are COPY's text format (AppendCopyField makes its fields). Qt's driver
// has no COPY; libpq, which the driver has loaded, has. An invalid error when the server took
// every row; else the server's own words, and its SQLSTATE as the native error code.
QSqlError CopyIn(const QSqlDatabase &db, const QString &statement, const QByteArray &rows);

// text as a field of COPY's text format: backslash, tab and line ends escaped.
void AppendCopyField(QString &row, QStringView text);

} // namespace provision
