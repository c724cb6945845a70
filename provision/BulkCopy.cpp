/*
 * Streams rows into PostgreSQL through libpq's COPY calls on the connection that Qt's driver
 * already holds. CopyIn starts the statement, sends each piece that rows gives, ends the copy and
 * reads the results until none is left. The libpq functions are looked up at run time, once, and
 * shared by every call. An error found on the way is carried through to the end, so that the
 * connection is drained before the caller hears of it.
 */
#include "BulkCopy.h"

#include <QLibrary>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

namespace provision {

namespace {

// What COPY needs of libpq, from the library Qt's driver loaded (the program itself does not link
// it, so that the window starts without it).
struct Libpq
{
    Libpq()
    {
#ifdef Q_OS_WIN
        QLibrary library(QStringLiteral("libpq"));
#else
        QLibrary library(QStringLiteral("pq"), 5);
#endif
        // Stores the symbol in function with that pointer's own type; false when the library lacks
        // it. The chain below stops at the first one missing.
        const auto resolve = [&library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
            return function != nullptr;
        };
        loaded = resolve(exec, "PQexec") && resolve(status, "PQresultStatus")
            && resolve(errorField, "PQresultErrorField") && resolve(clear, "PQclear")
            && resolve(putCopyData, "PQputCopyData") && resolve(putCopyEnd, "PQputCopyEnd")
            && resolve(getResult, "PQgetResult") && resolve(errorMessage, "PQerrorMessage");
        if (!loaded)
            error = library.errorString();
    }

    bool loaded = false;
    QString error;
    decltype(&PQexec) exec = nullptr;
    decltype(&PQresultStatus) status = nullptr;
    decltype(&PQresultErrorField) errorField = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQputCopyData) putCopyData = nullptr;
    decltype(&PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
};

const Libpq &libpq()
{
    // Looked up at the first call and kept for the whole run, a failed lookup included: it is not
    // tried again.
    static const Libpq loaded;
    return loaded;
}

// The server's words of a failed result, or the connection's when there is none.
QSqlError errorOf(const Libpq &pq, PGconn *connection, const PGresult *result)
{
    // Both texts belong to result, so they are copied into the QSqlError before the caller clears
    // it.
    const char *said = result ? pq.errorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char *state = result ? pq.errorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return QSqlError(QString(),
        QString::fromUtf8(said ? said : pq.errorMessage(connection)).trimmed(),
        QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
}

// The results left on the connection read and cleared; the first that failed, if one did.
QSqlError drain(const Libpq &pq, PGconn *connection, QSqlError error)
{
    // libpq takes no new command until PQgetResult has returned null, so the loop goes on after a
    // failure. An error passed in is kept over later ones.
    while (PGresult *result = pq.getResult(connection)) {
        if (!error.isValid() && pq.status(result) != PGRES_COMMAND_OK)
            error = errorOf(pq, connection, result);
        pq.clear(result);
    }
    return error;
}

} // namespace

QSqlError CopyIn(
    const QSqlDatabase &db, const QString &statement, const std::function<QByteArray()> &rows)
{
    const Libpq &pq = libpq();
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type by libpq's struct.
    if (!pq.loaded
        || (qstrcmp(handle.typeName(), "PGconn*") != 0
            && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return QSqlError(
            QStringLiteral("COPY needs libpq's connection"), pq.error, QSqlError::ConnectionError);
    // The variant holds the pointer itself, so its data is the address of a PGconn*. The
    // connection stays the driver's and is not closed here.
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    PGresult *started = pq.exec(connection, statement.toUtf8().constData());
    if (pq.status(started) != PGRES_COPY_IN) {
        const QSqlError error = errorOf(pq, connection, started);
        pq.clear(started);
        return drain(pq, connection, error);
    }
    pq.clear(started);
    // A connection that breaks ends the copy.
    QSqlError error;
    // An empty piece means the end, so rows must not give one in between.
    for (QByteArray piece = rows(); !piece.isEmpty() && !error.isValid(); piece = rows()) {
        if (pq.putCopyData(connection, piece.constData(), int(piece.size())) != 1)
            error = errorOf(pq, connection, nullptr);
    }
    // A message instead of null makes the server fail the COPY, so a partial set of rows is not
    // taken. Success here only means the end was sent; the server's verdict comes from drain.
    if (pq.putCopyEnd(connection, error.isValid() ? "the rows did not all leave" : nullptr) != 1
        && !error.isValid())
        error = errorOf(pq, connection, nullptr);
    return drain(pq, connection, error);
}

// Appends to row without a separator: tabs between fields and the line's end are the caller's to
// add unescaped. The text \N becomes \\N, so it arrives as text and not as COPY's default null
// mark.
void AppendCopyField(QString &row, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            row += QLatin1String("\\\\");
            break;
        case u'\t':
            row += QLatin1String("\\t");
            break;
        case u'\n':
            row += QLatin1String("\\n");
            break;
        case u'\r':
            row += QLatin1String("\\r");
            break;
        default:
            row += c;
        }
    }
}

} // namespace provision
