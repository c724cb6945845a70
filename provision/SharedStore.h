#pragma once

#include "ObjectList.h"
#include "WriteRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QSqlError;

namespace provision {

// Where the shared database is: postgresql://user@host[:port]/db[?name=value&…], read as a URL
// (user, database and values percent-decoded), the query naming libpq's own connection
// parameters (sslmode=require). A password is never part of it, in the user's part or in the
// query: libpq reads PGPASSWORD or ~/.pgpass (PGPASSFILE), or the window passes one.
struct StoreAddress
{
    QString user, host;
    int port = 5432;
    QString database;
    // libpq's parameters as the query named them, in its order; never the ones the address
    // itself or the program sets (host, user, the timeouts), nor a password.
    std::vector<std::pair<QString, QString>> parameters;

    // Throws StoreError (Kind::Address) with the whole message; a refused address is shown in it
    // with any password it held put out of sight, whatever the password holds.
    static StoreAddress Parse(const QString &url);
    // The address as the operator writes it, for messages: what would break the URL or a line
    // percent-encoded again.
    QString ToString() const;
    // The parameters as libpq's connection string takes them, "sslmode='require'", each value
    // quoted, so that no value can add a parameter of its own.
    QStringList ConnectOptions() const;
};

// Why a call to the shared database failed; what() is the whole Russian message, with the
// server's own words on a line of their own where it gave any.
class StoreError : public std::runtime_error
{
public:
    enum class Kind {
        Address, // the address is not postgresql://user@host[:port]/db
        NoDriver, // Qt's QPSQL driver is not installed
        Unreachable, // no server answers there
        Login, // the server refused the user or the password
        NoDatabase, // no such database on the server
        SchemaNewer, // made by a newer program
        Lost, // the connection broke during the call; the next call connects again
        ListExists, // a list of that name is loaded already
        NoList, // no list of that name
        Refused, // the list cannot be stored (an object number on two rows)
        Failed, // any other refusal of the server
    };
    StoreError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    { }
    Kind kind() const { return m_kind; }
    // Whether the server could not be reached or the connection broke: worth trying again later.
    bool connectionLost() const { return m_kind == Kind::Unreachable || m_kind == Kind::Lost; }

private:
    Kind m_kind;
};

// The lists and the record in a shared PostgreSQL database, so that several benches (PCs, or
// ports of one PC) work one list: each row is claimed by one bench at a time, and a verified row
// is never handed out again.
//
// One store is one bench: one connection of its own (several stores live in one process), used
// from the thread that made the store. The schema is made on first use. Every call but the
// record's connects again first when the connection was lost, and throws StoreError when it
// cannot do its work; nothing is left half done (each call is one transaction).
//
// A record row is different: it must not be lost while the server is away. AddRecord queues it
// and sends what is waiting, in order, each with its own date and time; rows that could not go
// in wait in the store for the next AddRecord or Flush, and Waiting/WaitingRows say what is still
// owed (for the CSV record when the run ends without the server back).
class SharedStore
{
public:
    struct Identity
    {
        // Who works: --operator, else the system's user.
        QString operatorName;
        // The PC's name, and the bench: the PC and its port ("bench-2:COM3").
        QString pc;
        QString bench;
    };
    struct Timing
    {
        // How long connecting, and then one statement, may take.
        int connectSeconds = 5;
        int statementMs = 10000;
        // A claim whose bench gave no heartbeat for this long is free again.
        int claimSeconds = 60;
    };

    // A row of a list as a claim hands it out.
    struct Claim
    {
        // Its place in the list (as ObjectList's index), and its line in the file.
        int index = 0;
        int line = 0;
        protocol::TDeviceSettings values;
        QStringList other;
    };

    enum class State { Left, Taken, Verified, Failed };
    struct RowStatus
    {
        int index = 0;
        int line = 0;
        QString objectNumber;
        State state = State::Left;
        // Taken: the bench holding it; verified or failed: the bench that checked it.
        QString bench, operatorName;
        // When it was claimed, verified or failed; null when left and never tried.
        QDateTime at;
    };
    struct Status
    {
        int verified = 0, taken = 0, failed = 0, left = 0;
        std::vector<RowStatus> rows;
    };
    struct ListInfo
    {
        QString name, source, loadedBy, loadedOn;
        QDateTime loadedAt;
        int rows = 0;
    };

    // The schema this program makes and knows.
    // Version 1 had no chain: a database of it is brought up to 2 in place, its rows chained in
    // the order they went in.
    static constexpr int kSchemaVersion = 2;

    SharedStore(const StoreAddress &address, const Identity &identity);
    SharedStore(const StoreAddress &address, const Identity &identity, const Timing &timing);
    ~SharedStore();
    SharedStore(const SharedStore &) = delete;
    SharedStore &operator=(const SharedStore &) = delete;

    const StoreAddress &address() const { return m_address; }
    const Identity &identity() const { return m_identity; }
    const Timing &timing() const { return m_timing; }

    // Connects, and makes the schema or checks it. An empty password leaves it to libpq
    // (PGPASSWORD, ~/.pgpass); the one given is kept for connecting again, and never shown.
    // Throws StoreError: NoDriver, Unreachable, Login, NoDatabase, SchemaNewer, Failed.
    void Open(const QString &password = {});
    // Closes the connection; rows waiting stay.
    void Close();
    bool IsOpen() const;

    // Loads a list read from a file under name. A name loaded already is refused (ListExists)
    // unless replace: then the rows take the new list's, and those verified before, the same
    // five values, stay verified. A list with an object number on two rows is refused by the
    // database (Refused, naming the rows). Returns the rows stored.
    int LoadList(const QString &name, const ObjectList &list, bool replace = false);
    // The lists loaded, by name.
    std::vector<ListInfo> Lists();
    // The list as stored, its verified rows marked Verified: what a run works from. NoList.
    ObjectList List(const QString &name);
    // The five values of the list's verified rows, for ObjectList::MarkVerified. NoList.
    std::vector<protocol::TDeviceSettings> Verified(const QString &name);

    // Takes the list's first row not verified and not held by a live bench, for this bench;
    // nothing when none is left. Rows whose index is in passOver are not taken (those the run
    // gave up on). NoList.
    std::optional<Claim> ClaimNext(const QString &name, const std::vector<int> &passOver = {});
    // Renews every claim of this bench. Returns how many it holds.
    int Heartbeat();
    // Gives one row back (a port gives up on it); true when this bench held it.
    bool Release(const QString &name, int index);
    // Gives back every claim of this bench: it stops. Returns how many.
    int ReleaseAll();

    // Queues a record row of list (empty: not from a list) and sends every row waiting, in
    // order. A row that matched marks the list's row with the same five values verified, by this
    // bench and operator; a row that differed marks the row this bench holds failed. Each row
    // goes into the list's chain in the same transaction, and the list keeps the chain's tip. A
    // row that names no operator, PC or version gets this bench's. Returns why not all went in;
    // they wait for the next call. Never throws.
    std::optional<QString> AddRecord(const RecordRow &row, const QString &list);
    // Sends the rows waiting.
    std::optional<QString> Flush();
    int Waiting() const { return int(m_waiting.size()); }
    // The rows waiting, in order, for the CSV record; ForgetWaiting drops them once kept there.
    std::vector<RecordRow> WaitingRows() const;
    void ForgetWaiting() { m_waiting.clear(); }

    // The counts of the list's rows and each row's state. NoList.
    Status ListStatus(const QString &name);
    // The counts alone, counted by the server: rows stays empty. NoList.
    Status ListCounts(const QString &name);
    // The list's record rows as the CSV record's file of the chained form, byte for byte:
    // byte-order mark, header, rows in the chain's order, each with its link. NoList.
    QByteArray ExportRecord(const QString &name);
    // The same rows typed, read by the record's reader, with what the export has no columns for
    // (the list row's line and id, the run); those of the dates from to to (null: no bound).
    std::vector<RecordRow> RecordRows(const QString &name, QDate from = {}, QDate to = {});
    // The link of the list's last record row: the chain's tip ("0:…", the header's, when none).
    QString RecordTip(const QString &name);

private:
    struct Pending
    {
        RecordRow row;
        QString list;
        // Sent again after a lost answer, the row is not doubled.
        QString uid;
    };
    void connect();
    void ensureSchema();
    void chainOldRows();
    QByteArray exportRecord(const QString &name, std::vector<RecordRow> *rows);
    qint64 listId(const QString &name);
    void send(const Pending &pending);
    // Throws Lost when the server is gone (and closes, to connect again next time), Failed else.
    [[noreturn]] void fail(const QSqlError &error);
    [[noreturn]] void refuse(StoreError::Kind kind, const QString &message);
    void rollback();

    StoreAddress m_address;
    Identity m_identity;
    Timing m_timing;
    QString m_connection;
    QString m_password;
    bool m_schemaChecked = false;
    bool m_inTransaction = false;
    std::vector<Pending> m_waiting;
};

} // namespace provision
