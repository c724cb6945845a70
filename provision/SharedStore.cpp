/*
 * Keeps object lists and the write record in a PostgreSQL database that several benches work from
 * at once. An address is parsed first; a store then opens one named Qt connection, brings the
 * schema up to date, and connects again when a later call finds the connection closed. Benches
 * share a list by claiming rows, and a claim lapses without heartbeats. Record rows wait in memory
 * until one transaction has stored the row, its chain link and the marks on the list. A failed
 * statement goes through fail, which rolls back and throws StoreError; Flush catches that and
 * returns its text.
 */
#include "SharedStore.h"

#include "BulkCopy.h"
#include "Messages.h"
#include "RecordChain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <atomic>

namespace provision {

namespace {

using protocol::SettingsField;

// Tables and the schema. Names are constants; every value goes in as a bound parameter.
const char *const kSchemaTable = "CREATE TABLE velris_schema (version integer NOT NULL)";
// Run in this order, since velris_rows refers to velris_lists. A database at version 1 or later
// does not run them again, so a change to a table belongs in a further version's statements with
// its own step in ensureSchema; an edit here would reach new databases only.
const char *const kSchemaV1[] = {
    "CREATE TABLE velris_lists ("
    " id bigserial PRIMARY KEY,"
    " name text NOT NULL CONSTRAINT velris_lists_name UNIQUE,"
    " columns jsonb NOT NULL,"
    " source text NOT NULL,"
    " loaded_at timestamptz NOT NULL DEFAULT now(),"
    " loaded_by text NOT NULL,"
    " loaded_on text NOT NULL)",
    // A row is taken while bench is set and its heartbeat is fresh; done_bench and operator say
    // who verified it or saw it fail.
    "CREATE TABLE velris_rows ("
    " id bigserial PRIMARY KEY,"
    " list_id bigint NOT NULL REFERENCES velris_lists (id) ON DELETE CASCADE,"
    " position integer NOT NULL,"
    " line integer NOT NULL,"
    " object_number text NOT NULL,"
    " number1 text NOT NULL, number2 text NOT NULL, number3 text NOT NULL, number4 text NOT NULL,"
    " other jsonb NOT NULL,"
    " bench text, claimed_at timestamptz, heartbeat_at timestamptz,"
    " verified_at timestamptz, failed_at timestamptz,"
    " done_bench text, operator text,"
    " UNIQUE (list_id, position))",
    // An object number is one unit's: never on two rows of a list. An empty one is no number.
    "CREATE UNIQUE INDEX velris_rows_object ON velris_rows (list_id, object_number)"
    " WHERE object_number <> ''",
    "CREATE INDEX velris_rows_bench ON velris_rows (bench) WHERE bench IS NOT NULL",
    // The record, as the CSV record has it, and who wrote each row where. uid makes sending a
    // row again (its answer lost with the connection) harmless.
    "CREATE TABLE velris_record ("
    " id bigserial PRIMARY KEY,"
    " uid uuid NOT NULL UNIQUE,"
    " list_name text NOT NULL,"
    " rec_date text NOT NULL, rec_time text NOT NULL, port text NOT NULL,"
    " object_number text NOT NULL,"
    " number1 text NOT NULL, number2 text NOT NULL, number3 text NOT NULL, number4 text NOT NULL,"
    " result text NOT NULL,"
    " operator text NOT NULL, pc text NOT NULL, bench text NOT NULL,"
    " program_version text NOT NULL,"
    " received_at timestamptz NOT NULL DEFAULT now())",
    "CREATE INDEX velris_record_list ON velris_record (list_name, id)",
};
// Rows put into one piece of a list's COPY.
constexpr std::size_t kCopyPiece = 4000;
// A row's state as State numbers it, by one bound parameter: the claim timeout in seconds.
const char *const kRowState
    = "CASE WHEN verified_at IS NOT NULL THEN 2 WHEN bench IS NOT NULL AND heartbeat_at >= now() "
      "- make_interval(secs => ?) THEN 1 WHEN failed_at IS NOT NULL THEN 3 ELSE 0 END";
// Version 2: the record's row as the CSV record's chained form has it (what the unit held
// before, the list row it was written from, the run) and its link in the list's chain, whose tip
// the list keeps.
const char *const kSchemaV2[] = {
    "ALTER TABLE velris_lists ADD COLUMN record_tip text",
    "ALTER TABLE velris_record ADD COLUMN seq bigint, ADD COLUMN hash text,"
    " ADD COLUMN before_read boolean NOT NULL DEFAULT false,"
    " ADD COLUMN before_object text NOT NULL DEFAULT '',"
    " ADD COLUMN before_number1 text NOT NULL DEFAULT '',"
    " ADD COLUMN before_number2 text NOT NULL DEFAULT '',"
    " ADD COLUMN before_number3 text NOT NULL DEFAULT '',"
    " ADD COLUMN before_number4 text NOT NULL DEFAULT '',"
    " ADD COLUMN list_line integer, ADD COLUMN row_id bigint,"
    " ADD COLUMN run text NOT NULL DEFAULT ''",
    "CREATE UNIQUE INDEX velris_record_chain ON velris_record (list_name, seq)",
};
// The record's columns as the CSV record's cells read them, in their order.
const char *const kRecordCells
    = "rec_date, rec_time, port, object_number, number1, number2, number3, number4, result, "
      "operator, pc, program_version, before_read, before_object, before_number1, "
      "before_number2, before_number3, before_number4";
// Twelve text cells, the before_read flag and five values the unit held before: 12 + 1 + 5 = 18.
// exportRecord puts its further columns behind these and finds them by this number, and cellsAt
// counts on the same layout, so a column added to kRecordCells changes all three.
constexpr int kRecordCellCount = 18;
// A chain of a list the database has no row of (rows of no list) is taken in turn under this.
constexpr qint64 kChainLock = 0x76656c726973 + 1;
// Two programs making the schema at once wait for each other.
constexpr qint64 kSchemaLock = 0x76656c726973;
const char *const kUniqueViolation = "23505";

// Gives each store in this process a connection name of its own. Qt keeps connections by name, and
// a second one added under a name in use would replace the first.
std::atomic<int> connections {0};

// libpq's connection parameters (libpq 15's PQconndefaults) that an address's query may name.
// The others are the address's own, a secret, or the program's: its timeouts, and the client
// encoding Qt's driver sets.
const QStringList kQueryParameters {QStringLiteral("service"), QStringLiteral("passfile"),
    QStringLiteral("channel_binding"), QStringLiteral("options"),
    QStringLiteral("application_name"), QStringLiteral("fallback_application_name"),
    QStringLiteral("sslmode"), QStringLiteral("sslcompression"), QStringLiteral("sslcert"),
    QStringLiteral("sslkey"), QStringLiteral("sslrootcert"), QStringLiteral("sslcrl"),
    QStringLiteral("sslcrldir"), QStringLiteral("sslsni"), QStringLiteral("requirepeer"),
    QStringLiteral("ssl_min_protocol_version"), QStringLiteral("ssl_max_protocol_version"),
    QStringLiteral("gssencmode"), QStringLiteral("krbsrvname"), QStringLiteral("gsslib"),
    QStringLiteral("replication"), QStringLiteral("target_session_attrs")};
const QStringList kAddressParameters {QStringLiteral("host"), QStringLiteral("hostaddr"),
    QStringLiteral("port"), QStringLiteral("dbname"), QStringLiteral("user")};
const QStringList kSecretParameters {QStringLiteral("password"), QStringLiteral("sslpassword")};
const QStringList kProgramParameters {QStringLiteral("connect_timeout"),
    QStringLiteral("keepalives"), QStringLiteral("keepalives_idle"),
    QStringLiteral("keepalives_interval"), QStringLiteral("keepalives_count"),
    QStringLiteral("tcp_user_timeout"), QStringLiteral("client_encoding")};
const QStringList kSslModes {QStringLiteral("disable"), QStringLiteral("allow"),
    QStringLiteral("prefer"), QStringLiteral("require"), QStringLiteral("verify-ca"),
    QStringLiteral("verify-full")};

// A URL's part percent-decoded; nothing when a "%" is not followed by two hex digits, or the
// bytes are no UTF-8 or hold a NUL, which libpq cannot take.
std::optional<QString> percentDecoded(const QString &part)
{
    // fromPercentEncoding does not report a malformed escape, so it is looked for first: "a%20b"
    // passes, while "50%" and "%zz" are refused.
    static const QRegularExpression lonePercent(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (lonePercent.match(part).hasMatch())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(part.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError() || bytes.contains('\0'))
        return std::nullopt;
    return text;
}

// The text with every character that would break a URL, or a line it is shown on,
// percent-encoded: letters of any script, digits, "-._~" and keep stay as they are.
QString percentEncoded(const QString &text, QStringView keep = {})
{
    QString encoded;
    for (const char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        const bool plain = c < 0x80
            ? (QChar::isLetterOrNumber(c) || QStringView(u"-._~").contains(character)
                || keep.contains(character))
            : QChar::isPrint(c);
        if (plain) {
            encoded += character;
            continue;
        }
        // One escape for each UTF-8 byte, two upper-case hex digits with a leading zero: a space
        // gives "%20", a line feed "%0A". In "%%1" the first "%" stays as the escape's own sign.
        for (const char byte : character.toUtf8())
            encoded += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return encoded;
}

// The query's name=value pairs, decoded; nothing when one is not of that form.
std::optional<std::vector<std::pair<QString, QString>>> queryParameters(const QString &query)
{
    std::vector<std::pair<QString, QString>> parameters;
    if (query.isEmpty())
        return parameters;
    // The text is split before it is decoded, so an escaped "&" stays in its value:
    // "options=a%26b" gives options with "a&b". Only the first "=" parts name and value. An empty
    // pair, as a trailing "&" leaves, has no "=" and refuses the whole query; an empty value is
    // let through.
    for (const QString &pair : query.split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        const std::optional<QString> name = percentDecoded(pair.left(equals));
        const std::optional<QString> value = percentDecoded(pair.mid(equals + 1));
        if (equals <= 0 || !name || !value || name->isEmpty())
            return std::nullopt;
        parameters.emplace_back(*name, *value);
    }
    return parameters;
}

// An address as a refusal shows it: a password in it, in the user's part or the query, put out
// of sight whatever it holds. match is the address's form, when it was of it.
QString hidingSecrets(const QString &url, const QRegularExpressionMatch &match)
{
    QString shown = url;
    // A query's secret, and all that follows it: its value may hold "&" too.
    if (match.hasMatch() && match.capturedStart(7) >= 0) {
        // at moves along the URL by the raw length of each pair plus its "&", so it stays right
        // although the names are compared decoded. With "sslmode=require&password=x&y" the second
        // pair begins 15 + 1 = 16 characters on, and the text is cut after "password=".
        qsizetype at = match.capturedStart(7);
        for (const QString &pair : match.captured(7).split(u'&')) {
            const qsizetype equals = pair.indexOf(u'=');
            if (equals > 0
                && kSecretParameters.contains(QString::fromUtf8(
                    QByteArray::fromPercentEncoding(pair.left(equals).toUtf8())))) {
                shown = shown.left(at + equals + 1) + QStringLiteral("***");
                break;
            }
            at += pair.size() + 1;
        }
    } else if (!match.hasMatch()) {
        const qsizetype query = shown.indexOf(u'?');
        if (query >= 0
            && QString::fromUtf8(QByteArray::fromPercentEncoding(shown.mid(query).toUtf8()))
                   .contains(QStringLiteral("password"), Qt::CaseInsensitive))
            shown = shown.left(query + 1) + QStringLiteral("***");
    }
    // The user's part: whatever lies between the first ":" after the scheme and the last "@" may
    // be the password.
    if (!match.hasMatch() || match.capturedStart(3) >= 0) {
        const qsizetype scheme = shown.indexOf(QStringLiteral("://"));
        const qsizetype colon = shown.indexOf(u':', scheme < 0 ? 0 : scheme + 3);
        const qsizetype at = shown.lastIndexOf(u'@');
        if (colon >= 0 && at > colon)
            shown = shown.left(colon + 1) + QStringLiteral("***") + shown.mid(at);
    }
    return shown;
}

QString fieldText(const protocol::TDeviceSettings &values, SettingsField field)
{
    return QString::fromStdU16String(protocol::FieldText(values, field));
}

// Binds the values in the order of protocol::kSettingsFields, which has to be the order of the
// columns in each statement that calls this: object_number, then number1 to number4. Placeholders
// are filled by position, so another order would swap numbers without any error.
void bindValues(QSqlQuery &query, const protocol::TDeviceSettings &values)
{
    for (const SettingsField field : protocol::kSettingsFields)
        query.addBindValue(fieldText(values, field));
}

// Reads five neighbouring columns, each found by its SettingsField's number: with first at 3, as
// in ClaimNext, object_number is column 3 and number4 column 7.
protocol::TDeviceSettings valuesAt(const QSqlQuery &query, int first)
{
    protocol::TDeviceSettings values;
    for (const SettingsField field : protocol::kSettingsFields)
        protocol::FieldText(values, field)
            = query.value(first + int(field)).toString().toStdU16String();
    return values;
}

QStringList jsonStrings(const QString &json)
{
    QStringList strings;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        strings << value.toString();
    return strings;
}

QString jsonText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// texts as a JSON array's text, into json.
void jsonArray(QString &json, const QStringList &texts)
{
    json = u'[';
    for (const QString &text : texts) {
        if (json.size() > 1)
            json += u',';
        json += u'"';
        for (const QChar c : text) {
            if (c == u'"' || c == u'\\')
                json += u'\\';
            if (c.unicode() < 0x20)
                json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                json += c;
        }
        json += u'"';
    }
    json += u']';
}

// The count of status that a row in state adds to.
int &countOf(SharedStore::Status &status, SharedStore::State state)
{
    switch (state) {
    case SharedStore::State::Taken:
        return status.taken;
    case SharedStore::State::Verified:
        return status.verified;
    case SharedStore::State::Failed:
        return status.failed;
    case SharedStore::State::Left:
        break;
    }
    return status.left;
}

// A null timestamp when the record's own date and time do not read as one.
QVariant recordTime(const RecordRow &row)
{
    const QDateTime at
        = QDateTime::fromString(row.date + u' ' + row.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? QVariant(at) : QVariant(QMetaType(QMetaType::QDateTime));
}

// The CSV record's cells of a row read with kRecordCells from first on.
QStringList cellsAt(const QSqlQuery &query, int first)
{
    // Turns eighteen columns into seventeen cells: the flag at first + 12 is no cell itself but
    // decides what the first value after it shows. When the unit was not read before, that cell
    // says so and the other four are given as stored.
    QStringList cells;
    for (int i = 0; i < 12; ++i)
        cells << query.value(first + i).toString();
    const bool read = query.value(first + 12).toBool();
    for (int i = 0; i < 5; ++i) {
        const QString value = query.value(first + 13 + i).toString();
        cells << (read || i > 0 ? value : RecordNotRead());
    }
    return cells;
}

// The cells as a reader reads them back, which the chain is taken over.
QStringList readCells(const QStringList &cells)
{
    // send and chainOldRows both pass their cells through here before NextLink. A link taken over
    // the raw cells in one of them would not fit the rest of the chain wherever CellText changes a
    // cell.
    QStringList read;
    for (const QString &cell : cells)
        read << WriteRecord::CellText(cell);
    return read;
}

// "0,3,7" as the array literal a bound parameter casts to integer[].
QString intArray(const std::vector<int> &numbers)
{
    QStringList items;
    for (const int n : numbers)
        items << QString::number(n);
    return u'{' + items.join(u',') + u'}';
}

// One transaction, rolled back unless committed or already rolled back by a failure (open is
// the store's own flag, which its fail clears).
class Transaction
{
public:
    // m_open is the store's m_inTransaction itself, not a copy. fail and refuse roll back and
    // clear it before they throw, so the destructor that runs as the exception passes finds it
    // false and does not roll back a second time.
    Transaction(QSqlDatabase &db, bool &open)
        : m_db(db)
        , m_open(open)
    {
        m_open = db.transaction();
    }
    ~Transaction()
    {
        // A return without commit ends here too: ClaimNext when no row is free, List after
        // reading, and send when the row is in already.
        if (m_open)
            m_db.rollback();
        m_open = false;
    }
    bool began() const { return m_open; }
    bool commit()
    {
        // Cleared before the attempt: after COMMIT, whether it worked or not, no transaction is
        // left for the destructor to undo.
        m_open = false;
        return m_db.commit();
    }

private:
    QSqlDatabase &m_db;
    bool &m_open;
};

} // namespace

StoreAddress StoreAddress::Parse(const QString &url)
{
    // [1] scheme, [2] user, [3] password, [4] host, [5] port, [6] database, [7] query. A password
    // may hold anything, "@" and "/" too: the rest must still read as an address after it.
    static const QRegularExpression form(
        QStringLiteral("^(postgres(?:ql)?://)([^:@/?#\\[\\]\\s]+)(?::(.*))?@"
                       "(\\[[0-9A-Fa-f:.]+\\]|[\\w.-]+)(?::([0-9]{1,5}))?/([^/?#\\s]+)"
                       "(?:\\?([^#\\s]*))?$"),
        QRegularExpression::UseUnicodePropertiesOption
            | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(url);
    const auto refuse = [&](const QString &why) {
        throw StoreError(
            StoreError::Kind::Address, StoreAddressRefused(hidingSecrets(url, match), why));
    };
    if (!match.hasMatch())
        refuse(StoreAddressNotUrl());
    // Asked by position, not by text: "bench:@db" has an empty password, whose group still starts
    // somewhere, while a group that took no part gives -1.
    if (match.capturedStart(3) >= 0)
        refuse(StoreAddressHasPassword());
    const std::optional<std::vector<std::pair<QString, QString>>> query
        = queryParameters(match.captured(7));
    if (!query)
        refuse(StoreAddressNotUrl());
    for (const auto &[name, value] : *query) {
        if (kSecretParameters.contains(name))
            refuse(StoreAddressHasPassword());
    }
    StoreAddress address;
    const std::optional<QString> user = percentDecoded(match.captured(2));
    const std::optional<QString> database = percentDecoded(match.captured(6));
    if (!user || !database)
        refuse(StoreAddressNotUrl());
    address.user = *user;
    address.database = *database;
    address.host = match.captured(4);
    if (address.host.startsWith(u'['))
        address.host = address.host.mid(1, address.host.size() - 2);
    if (match.capturedLength(5) > 0) {
        address.port = match.captured(5).toInt();
        // The expression lets through up to five digits, so 0 and 70000 get this far and are
        // refused here.
        if (address.port < 1 || address.port > 65535)
            refuse(StoreAddressBadPort());
    }
    for (const auto &[name, value] : *query) {
        if (kAddressParameters.contains(name))
            refuse(StoreParameterInAddress(name));
        if (kProgramParameters.contains(name))
            refuse(StoreParameterOfProgram(name));
        if (!kQueryParameters.contains(name))
            refuse(StoreParameterUnknown(name));
        if (std::any_of(address.parameters.begin(), address.parameters.end(),
                [&name = name](const auto &given) { return given.first == name; }))
            refuse(StoreParameterTwice(name));
        // Qt's driver reads a semicolon as the end of a parameter, even in a quoted value.
        if (value.contains(u';'))
            refuse(StoreParameterSemicolon(name));
        if (name == QLatin1String("sslmode") && !kSslModes.contains(value))
            refuse(StoreBadSslMode(kSslModes));
        address.parameters.emplace_back(name, value);
    }
    return address;
}

QString StoreAddress::ToString() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    QString text = QStringLiteral("postgresql://%1@%2:%3/%4")
                       .arg(percentEncoded(user), shownHost, QString::number(port),
                           percentEncoded(database));
    QStringList query;
    for (const auto &[name, value] : parameters)
        query << name + u'=' + percentEncoded(value, u"/:@");
    return query.isEmpty() ? text : text + u'?' + query.join(u'&');
}

QStringList StoreAddress::ConnectOptions() const
{
    QStringList options;
    for (const auto &[name, value] : parameters) {
        QString quoted = value;
        // Backslashes are doubled before the quotes are escaped; the other way round, the
        // backslashes added for the quotes would be doubled too. The value it's\x becomes
        // 'it\'s\\x'.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        options << name + QStringLiteral("='") + quoted + u'\'';
    }
    return options;
}

SharedStore::SharedStore(const StoreAddress &address, const Identity &identity)
    : SharedStore(address, identity, Timing())
{ }

SharedStore::SharedStore(
    const StoreAddress &address, const Identity &identity, const Timing &timing)
    : m_address(address)
    , m_identity(identity)
    , m_timing(timing)
    , m_connection(QStringLiteral("velris-shared-%1").arg(connections.fetch_add(1)))
{
    // A null text would go in as no value at all, which the record's columns refuse.
    for (QString *text : {&m_identity.operatorName, &m_identity.pc, &m_identity.bench}) {
        if (text->isNull())
            *text = QStringLiteral("");
    }
}

SharedStore::~SharedStore()
{
    if (QSqlDatabase::contains(m_connection)) {
        // No QSqlDatabase object for this name may be alive when removeDatabase runs, or Qt warns
        // that the connection is still in use. The temporary here is gone at the end of its
        // statement.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// The password is kept so that connect can come back by itself after a lost connection. Closing
// first makes a second call use the new password, as connect returns at once while the connection
// is open.
void SharedStore::Open(const QString &password)
{
    m_password = password;
    Close();
    connect();
}

void SharedStore::Close()
{
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
}

bool SharedStore::IsOpen() const
{
    // The false keeps Qt from opening the connection as a side effect, which would skip the
    // session settings made in connect. The answer is what the driver last knew: a server that
    // went away shows only when a statement fails and fail closes the connection.
    return QSqlDatabase::contains(m_connection)
        && QSqlDatabase::database(m_connection, false).isOpen();
}

// The public operations call this before they touch the database. It returns at once while the
// connection is open, and otherwise opens it with the kept address and password. The schema is
// looked at only until ensureSchema has once succeeded, not at each reconnection.
void SharedStore::connect()
{
    if (IsOpen())
        return;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw StoreError(StoreError::Kind::NoDriver, StoreNoDriver());
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
        ? QSqlDatabase::database(m_connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    db.setHostName(m_address.host);
    db.setPort(m_address.port);
    db.setDatabaseName(m_address.database);
    db.setUserName(m_address.user);
    db.setPassword(m_password);
    // A server that went away is noticed within seconds, not at the system's TCP timeout. The
    // address's own parameters follow, quoted.
    QStringList options {QStringLiteral("connect_timeout=%1").arg(qMax(2, m_timing.connectSeconds)),
        QStringLiteral("keepalives=1;keepalives_idle=5;keepalives_interval=2;keepalives_count=3"),
        QStringLiteral("tcp_user_timeout=%1")
            .arg(m_timing.connectSeconds * 1000 + m_timing.statementMs)};
    if (std::none_of(m_address.parameters.begin(), m_address.parameters.end(),
            [](const auto &given) { return given.first == QLatin1String("application_name"); }))
        options << QStringLiteral("application_name=velris");
    // By themselves the keepalives would give up an idle connection after about 5 + 3 * 2 = 11
    // seconds. tcp_user_timeout limits how long sent data may go unacknowledged, in milliseconds:
    // 5 connect seconds and a statement limit of 10000 ms would give 15000.
    db.setConnectOptions((options + m_address.ConnectOptions()).join(u';'));
    if (!db.open()) {
        const QString said = db.lastError().databaseText();
        db.close();
        // libpq's words, in English or in the server's language.
        static const QRegularExpression noDatabase(
            QStringLiteral("database \".*\" does not exist|база данных .* не существует"));
        static const QRegularExpression login(QStringLiteral(
            "password|authentication|role \".*\" does not exist|парол|подлинност|роль"));
        // Tried before the login words, since a database name may itself contain one of them: a
        // missing database "password_log" would match both. A message that matches neither counts
        // as a server out of reach.
        if (noDatabase.match(said).hasMatch())
            throw StoreError(StoreError::Kind::NoDatabase,
                StoreNoDatabase(m_address.ToString(), m_address.database, said));
        if (login.match(said).hasMatch())
            throw StoreError(StoreError::Kind::Login,
                StoreLoginRefused(m_address.ToString(), m_address.user, said));
        throw StoreError(
            StoreError::Kind::Unreachable, StoreUnreachable(m_address.ToString(), said));
    }
    QSqlQuery query(db);
    // These belong to the server's session and are gone with it, so they are set at each new
    // connection. set_config is used because SET takes no bound parameters; its last argument,
    // false, makes the value hold for the session and not just for a transaction. The server
    // cancels a statement or a wait for a lock that passes the limit, and ends a session idle
    // inside a transaction for three times as long, which frees the row locks it held.
    const std::pair<const char *, int> settings[] = {
        {"statement_timeout", m_timing.statementMs},
        {"lock_timeout", m_timing.statementMs},
        {"idle_in_transaction_session_timeout", m_timing.statementMs * 3},
    };
    for (const auto &[name, value] : settings) {
        query.prepare(QStringLiteral("SELECT set_config(?, ?, false)"));
        query.addBindValue(QString::fromLatin1(name));
        query.addBindValue(QString::number(value));
        if (!query.exec())
            fail(query.lastError());
    }
    if (!m_schemaChecked)
        ensureSchema();
}

// Brings the database to kSchemaVersion in one transaction. PostgreSQL undoes CREATE and ALTER on
// a rollback too, so a step that fails leaves the schema as it was. An empty database runs both
// sets of statements and gets a single version row; one at version 1 runs the second set only and
// gets a further row, and the highest row counts.
void SharedStore::ensureSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Transaction transaction(db, m_inTransaction);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kSchemaLock);
    // The lock is held until the transaction ends, so a second program waits here and then finds
    // the tables made. Looking for the table before locking would let both find none and both
    // create it. If the transaction did not begin, the query has no error of its own and the
    // connection's is reported.
    if (!transaction.began() || !query.exec()
        || !query.exec(QStringLiteral("SELECT to_regclass('velris_schema') IS NULL"))
        || !query.next())
        fail(query.lastError().isValid() ? query.lastError() : db.lastError());
    if (query.value(0).toBool() && !query.exec(QString::fromLatin1(kSchemaTable)))
        fail(query.lastError());
    if (!query.exec(QStringLiteral("SELECT max(version) FROM velris_schema")) || !query.next())
        fail(query.lastError());
    const QVariant found = query.value(0);
    if (!found.isNull() && found.toInt() > kSchemaVersion) {
        refuse(StoreError::Kind::SchemaNewer,
            StoreSchemaNewer(m_address.ToString(), found.toInt(), kSchemaVersion));
    }
    const int version = found.isNull() ? 0 : found.toInt();
    if (version < 1) {
        for (const char *statement : kSchemaV1) {
            if (!query.exec(QString::fromLatin1(statement)))
                fail(query.lastError());
        }
    }
    if (version < 2) {
        for (const char *statement : kSchemaV2) {
            if (!query.exec(QString::fromLatin1(statement)))
                fail(query.lastError());
        }
        // Has to follow the ALTERs, as it fills the columns they add. A new database has no record
        // rows, and nothing is done.
        chainOldRows();
    }
    if (version < kSchemaVersion) {
        query.prepare(QStringLiteral("INSERT INTO velris_schema (version) VALUES (?)"));
        query.addBindValue(kSchemaVersion);
        if (!query.exec())
            fail(query.lastError());
    }
    if (!transaction.commit())
        fail(db.lastError());
    m_schemaChecked = true;
}

// Walks the whole record sorted by list and carries one running link. For rows of lists A, A, B
// the link starts at the header's, moves over both rows of A, is stored as A's tip when B's row
// comes, and starts at the header's again for B. The call after the loop stores B's tip, which no
// following row would.
void SharedStore::chainOldRows()
{
    // The rows of a database made before the chain, chained in the order they went in: the
    // chain proves what changes from here on.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery rows(db);
    if (!rows.exec(QStringLiteral("SELECT id, list_name, %1 FROM velris_record ORDER BY "
                                  "list_name, id")
                       .arg(QString::fromLatin1(kRecordCells))))
        fail(rows.lastError());
    QSqlQuery update(db);
    QString list;
    std::optional<ChainLink> tip;
    const auto keepTip = [&] {
        if (!tip)
            return;
        update.prepare(QStringLiteral("UPDATE velris_lists SET record_tip = ? WHERE name = ?"));
        update.addBindValue(tip->Text());
        update.addBindValue(list);
        if (!update.exec())
            fail(update.lastError());
    };
    while (rows.next()) {
        const QString name = rows.value(1).toString();
        if (!tip || name != list) {
            keepTip();
            list = name;
            tip = HeaderLink(RecordColumns());
        }
        tip = NextLink(*tip, readCells(cellsAt(rows, 2)));
        update.prepare(QStringLiteral("UPDATE velris_record SET seq = ?, hash = ? WHERE id = ?"));
        update.addBindValue(tip->number);
        update.addBindValue(QString::fromLatin1(tip->hash));
        update.addBindValue(rows.value(0).toLongLong());
        if (!update.exec())
            fail(update.lastError());
    }
    keepTip();
}

void SharedStore::fail(const QSqlError &error)
{
    // Whether the server is still there tells a broken connection from a refused statement.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QString said = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // The rollback has to come before the probe: PostgreSQL refuses further statements in a
    // transaction that has failed, so SELECT 1 would make a live connection look lost.
    rollback();
    QSqlQuery probe(db);
    if (!db.isOpen() || !probe.exec(QStringLiteral("SELECT 1"))) {
        probe = QSqlQuery();
        // Closing is what makes the next operation's connect open the connection anew; the probe
        // is let go first, as a query should not outlive its connection.
        db.close();
        throw StoreError(StoreError::Kind::Lost, StoreLost(said));
    }
    throw StoreError(StoreError::Kind::Failed, StoreFailed(said));
}

void SharedStore::rollback()
{
    if (m_inTransaction)
        QSqlDatabase::database(m_connection, false).rollback();
    m_inTransaction = false;
}

// For cases the program itself turns down. The server has answered, so there is no probe as in
// fail, but an open transaction is undone all the same.
void SharedStore::refuse(StoreError::Kind kind, const QString &message)
{
    rollback();
    throw StoreError(kind, message);
}

// An unknown name throws, so callers do not take it for a list without rows.
qint64 SharedStore::listId(const QString &name)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT id FROM velris_lists WHERE name = ?"));
    query.addBindValue(name);
    if (!query.exec())
        fail(query.lastError());
    if (!query.next())
        refuse(StoreError::Kind::NoList, StoreNoList(name));
    return query.value(0).toLongLong();
}

// Stores a list under a name or, with replace, puts new rows in the place of the old ones. It is
// one transaction, so a failure leaves the old list as it was. Verified marks carry over to rows
// whose values are unchanged; claims and failure marks go with the deleted rows. Returns the
// number of rows put in.
int SharedStore::LoadList(const QString &name, const ObjectList &list, bool replace)
{
    connect();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Transaction transaction(db, m_inTransaction);
    if (!transaction.began())
        fail(db.lastError());
    QSqlQuery query(db);
    // FOR UPDATE holds the list's row until the commit, so another replacement, or a record row
    // being sent for this list, waits. A name not there yet gives nothing to lock; for that case
    // the insert below relies on the unique constraint.
    query.prepare(QStringLiteral("SELECT id, to_char(loaded_at, 'YYYY-MM-DD HH24:MI'), loaded_by "
                                 "FROM velris_lists WHERE name = ? FOR UPDATE"));
    query.addBindValue(name);
    if (!query.exec())
        fail(query.lastError());
    const QString columns = jsonText(QJsonArray::fromStringList(list.otherColumns()));
    qint64 id = 0;
    bool kept = false;
    if (query.next()) {
        if (!replace) {
            refuse(StoreError::Kind::ListExists,
                StoreListExists(name, query.value(1).toString(), query.value(2).toString()));
        }
        id = query.value(0).toLongLong();
        kept = true;
        // The verified rows are kept aside while the rows are replaced.
        // A table's making takes no parameters: made empty, then filled.
        if (!query.exec(QStringLiteral(
                "CREATE TEMP TABLE velris_kept ON COMMIT DROP AS SELECT object_number, number1, "
                "number2, number3, number4, verified_at, done_bench, operator FROM velris_rows "
                "WITH NO DATA")))
            fail(query.lastError());
        query.prepare(QStringLiteral(
            "INSERT INTO velris_kept SELECT object_number, number1, number2, number3, number4, "
            "verified_at, done_bench, operator FROM velris_rows WHERE list_id = ? AND "
            "verified_at IS NOT NULL"));
        query.addBindValue(id);
        if (!query.exec())
            fail(query.lastError());
        query.prepare(QStringLiteral("DELETE FROM velris_rows WHERE list_id = ?"));
        query.addBindValue(id);
        if (!query.exec())
            fail(query.lastError());
        // The list's row is updated and not made anew, which keeps its id and its record_tip.
        query.prepare(QStringLiteral("UPDATE velris_lists SET columns = CAST(? AS jsonb), "
                                     "source = ?, loaded_at = now(), loaded_by = ?, loaded_on = ? "
                                     "WHERE id = ?"));
        query.addBindValue(columns);
        query.addBindValue(list.path());
        query.addBindValue(m_identity.operatorName);
        query.addBindValue(m_identity.pc);
        query.addBindValue(id);
        if (!query.exec())
            fail(query.lastError());
    } else {
        query.prepare(
            QStringLiteral("INSERT INTO velris_lists (name, columns, source, loaded_by, "
                           "loaded_on) VALUES (?, CAST(? AS jsonb), ?, ?, ?) RETURNING id"));
        query.addBindValue(name);
        query.addBindValue(columns);
        query.addBindValue(list.path());
        query.addBindValue(m_identity.operatorName);
        query.addBindValue(m_identity.pc);
        if (!query.exec()) {
            // Another program loaded the same name just now.
            if (query.lastError().nativeErrorCode() == QLatin1String(kUniqueViolation))
                refuse(StoreError::Kind::ListExists, StoreListExists(name, {}, {}));
            fail(query.lastError());
        }
        query.next();
        id = query.value(0).toLongLong();
    }
    // The rows go in as a bulk load does, by COPY: one statement, the rows streamed to it.
    const std::vector<ListRow> &rows = list.rows();
    const QString listField = QString::number(id) + u'\t';
    // next lives outside the callback, which gives one piece at each call: 9000 rows come as 4000,
    // 4000 and 1000, then an empty piece once next has reached the end. In COPY's text form a tab
    // parts the fields and a line feed ends the row, so the fields must follow the order of the
    // columns named.
    std::size_t next = 0;
    QString text, other;
    const QSqlError copied = CopyIn(db,
        QStringLiteral("COPY velris_rows (list_id, position, line, object_number, number1, "
                       "number2, number3, number4, other) FROM STDIN"),
        [&] {
            text.clear();
            for (const std::size_t end = std::min(rows.size(), next + kCopyPiece); next < end;
                 ++next) {
                const ListRow &row = rows[next];
                // position counts from 0 without gaps and is what claims go by; line is the number
                // the row brought with it.
                text += listField + QString::number(next) + u'\t' + QString::number(row.line);
                for (const SettingsField field : protocol::kSettingsFields) {
                    text += u'\t';
                    AppendCopyField(text, row.packedValues().Text(field));
                }
                text += u'\t';
                jsonArray(other, row.others);
                AppendCopyField(text, other);
                text += u'\n';
            }
            return text.toUtf8();
        });
    if (copied.isValid()) {
        if (copied.nativeErrorCode() == QLatin1String(kUniqueViolation)) {
            // An object number on two rows breaks velris_rows_object. The list can name the lines
            // itself, and the server's text is the fallback when it finds none. Refusing rolls
            // back, so with replace the deleted rows are there again.
            const QStringList twice = list.DuplicateLines();
            refuse(StoreError::Kind::Refused,
                StoreListNotStored(name, twice.isEmpty() ? copied.databaseText() : twice.front()));
        }
        fail(copied);
    }
    if (kept) {
        // All five values must agree: a row whose number2 differs in the new list comes in
        // unverified, since the mark was earned with the old number.
        query.prepare(QStringLiteral(
            "UPDATE velris_rows r SET verified_at = k.verified_at, done_bench = k.done_bench, "
            "operator = k.operator FROM velris_kept k WHERE r.list_id = ? AND r.object_number = "
            "k.object_number AND r.number1 = k.number1 AND r.number2 = k.number2 AND r.number3 = "
            "k.number3 AND r.number4 = k.number4"));
        query.addBindValue(id);
        if (!query.exec())
            fail(query.lastError());
    }
    if (!transaction.commit())
        fail(db.lastError());
    return int(rows.size());
}

std::vector<SharedStore::ListInfo> SharedStore::Lists()
{
    connect();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // The rows are counted in a subquery and not by a join, so a list without rows stays in the
    // result with 0.
    if (!query.exec(QStringLiteral(
            "SELECT name, source, loaded_by, loaded_on, loaded_at, (SELECT count(*) FROM "
            "velris_rows r WHERE r.list_id = l.id) FROM velris_lists l ORDER BY name")))
        fail(query.lastError());
    std::vector<ListInfo> lists;
    while (query.next()) {
        lists.push_back(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                query.value(3).toString(), query.value(4).toDateTime(), query.value(5).toInt()});
    }
    return lists;
}

ObjectList SharedStore::List(const QString &name)
{
    connect();
    // The list and its rows as of one moment, should another bench replace it meanwhile.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Transaction transaction(db, m_inTransaction);
    if (!transaction.began())
        fail(db.lastError());
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, columns, source FROM velris_lists WHERE name = ?"));
    query.addBindValue(name);
    if (!query.exec())
        fail(query.lastError());
    if (!query.next())
        refuse(StoreError::Kind::NoList, StoreNoList(name));
    const qint64 id = query.value(0).toLongLong();
    const QStringList columns = jsonStrings(query.value(1).toString());
    const QString source = query.value(2).toString();
    query.prepare(QStringLiteral("SELECT line, object_number, number1, number2, number3, number4, "
                                 "other, verified_at IS NOT NULL, done_bench FROM velris_rows "
                                 "WHERE list_id = ? ORDER BY position"));
    query.addBindValue(id);
    if (!query.exec())
        fail(query.lastError());
    std::vector<ListRow> rows;
    // The benches that verified the rows verified already.
    std::vector<std::pair<int, QString>> benches;
    while (query.next()) {
        ListRow row;
        row.line = query.value(0).toInt();
        // Values changed in the database since they were loaded, which no unit stores.
        if (const protocol::TDeviceSettings values = valuesAt(query, 1); !row.SetValues(values))
            refuse(StoreError::Kind::Refused, StoreRowNotStorable(name, row.line, values));
        row.others = jsonStrings(query.value(6).toString());
        // Only the verified mark is taken over: a row that is claimed or has failed comes as None
        // here, and ListStatus tells those apart.
        row.state = query.value(7).toBool() ? RowState::Verified : RowState::None;
        // rows.size() is read before the row goes in, so it is this row's index. The names are set
        // afterwards, because the list they are set on exists only once FromRows has all the rows.
        if (row.done() && !query.value(8).isNull())
            benches.emplace_back(int(rows.size()), query.value(8).toString());
        rows.push_back(std::move(row));
    }
    ObjectList list = ObjectList::FromRows(source, columns, std::move(rows));
    for (const auto &[index, bench] : benches)
        list.SetBench(index, bench);
    return list;
}

std::vector<protocol::TDeviceSettings> SharedStore::Verified(const QString &name)
{
    connect();
    const qint64 id = listId(name);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT object_number, number1, number2, number3, number4 FROM "
                                 "velris_rows WHERE list_id = ? AND verified_at IS NOT NULL "
                                 "ORDER BY position"));
    query.addBindValue(id);
    if (!query.exec())
        fail(query.lastError());
    std::vector<protocol::TDeviceSettings> verified;
    while (query.next())
        verified.push_back(valuesAt(query, 0));
    return verified;
}

// Takes the first row by position that is not verified and is held by no bench, or by one whose
// heartbeat is older than claimSeconds: with 60 there, a row whose bench fell silent 61 seconds
// ago is free again. A failed row can be claimed once more after its release, so a caller that
// wants to get past it names its position in passOver. An empty result means no row is free at
// this moment; rows held by others may still come back.
std::optional<SharedStore::Claim> SharedStore::ClaimNext(
    const QString &name, const std::vector<int> &passOver)
{
    connect();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Transaction transaction(db, m_inTransaction);
    if (!transaction.began())
        fail(db.lastError());
    const qint64 id = listId(name);
    // A row another bench is taking right now is locked: passed over, not waited for.
    QSqlQuery query(db);
    // The row lock taken here lasts until the commit, so no other bench can choose the row before
    // this one's name is in it. The time test is the counterpart of the one in kRowState and has
    // to change together with it, or a row shown as Taken could be claimed.
    query.prepare(QStringLiteral(
        "SELECT id, position, line, object_number, number1, number2, number3, number4, other "
        "FROM velris_rows WHERE list_id = ? AND verified_at IS NULL AND (bench IS NULL OR "
        "heartbeat_at < now() - make_interval(secs => ?)) AND NOT (position = ANY (CAST(? AS "
        "integer[]))) ORDER BY position LIMIT 1 FOR UPDATE SKIP LOCKED"));
    query.addBindValue(id);
    query.addBindValue(m_timing.claimSeconds);
    query.addBindValue(intArray(passOver));
    if (!query.exec())
        fail(query.lastError());
    if (!query.next())
        return std::nullopt;
    const qint64 rowId = query.value(0).toLongLong();
    Claim claim;
    claim.index = query.value(1).toInt();
    claim.line = query.value(2).toInt();
    claim.values = valuesAt(query, 3);
    claim.other = jsonStrings(query.value(8).toString());
    // Overwriting bench is what ends a lapsed claim: the former holder's Heartbeat and Release
    // look for their own name and no longer match this row.
    query.prepare(QStringLiteral("UPDATE velris_rows SET bench = ?, operator = ?, "
                                 "claimed_at = now(), heartbeat_at = now() WHERE id = ?"));
    query.addBindValue(m_identity.bench);
    query.addBindValue(m_identity.operatorName);
    query.addBindValue(rowId);
    if (!query.exec())
        fail(query.lastError());
    if (!transaction.commit())
        fail(db.lastError());
    return claim;
}

// Renews the rows this bench holds, in whatever list, by the server's clock, so the benches' own
// clocks do not matter. It has to be called more often than claimSeconds. The result is 0 when
// nothing is held any more: released, verified, or taken by another bench. A lapsed claim that
// nobody has taken is renewed as well.
int SharedStore::Heartbeat()
{
    connect();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("UPDATE velris_rows SET heartbeat_at = now() WHERE bench = ? "
                                 "AND verified_at IS NULL"));
    query.addBindValue(m_identity.bench);
    if (!query.exec())
        fail(query.lastError());
    return query.numRowsAffected();
}

// Gives false when there was nothing to free: another bench took the row after the claim lapsed,
// it is verified, or it was not held at all. failed_at is left alone, so a row whose check
// differed shows as Failed afterwards and not as Left.
bool SharedStore::Release(const QString &name, int index)
{
    connect();
    const qint64 id = listId(name);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("UPDATE velris_rows SET bench = NULL, claimed_at = NULL, "
                                 "heartbeat_at = NULL WHERE list_id = ? AND position = ? AND "
                                 "bench = ? AND verified_at IS NULL"));
    query.addBindValue(id);
    query.addBindValue(index);
    query.addBindValue(m_identity.bench);
    if (!query.exec())
        fail(query.lastError());
    return query.numRowsAffected() > 0;
}

int SharedStore::ReleaseAll()
{
    connect();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Claims go by the bench's name alone and no list is named here. Two programs under one name
    // would release and renew each other's rows, so the name has to be unique among them.
    query.prepare(QStringLiteral("UPDATE velris_rows SET bench = NULL, claimed_at = NULL, "
                                 "heartbeat_at = NULL WHERE bench = ? AND verified_at IS NULL"));
    query.addBindValue(m_identity.bench);
    if (!query.exec())
        fail(query.lastError());
    return query.numRowsAffected();
}

// Queues the row first and sends second, so a row that could not be sent stays in memory for the
// next Flush. No result means the queue is empty again; a text is the reason the row now at its
// front was not sent. The list's name is kept beside the row and may be empty, for a row of no
// list.
std::optional<QString> SharedStore::AddRecord(const RecordRow &row, const QString &list)
{
    RecordRow kept = row;
    // A row names who wrote it: this bench's operator and PC, unless it says.
    if (kept.operatorName.isEmpty())
        kept.operatorName = m_identity.operatorName;
    if (kept.pc.isEmpty())
        kept.pc = m_identity.pc;
    if (kept.version.isEmpty())
        kept.version = ProgramVersion();
    if (kept.run.isEmpty())
        kept.run = RunId();
    // The uid is made once here and not at sending, so each new try carries the same one and the
    // insert can recognise a repeat.
    m_waiting.push_back({kept, list, QUuid::createUuid().toString(QUuid::WithoutBraces)});
    return Flush();
}

std::optional<QString> SharedStore::Flush()
{
    try {
        if (m_waiting.empty())
            return std::nullopt;
        connect();
        while (!m_waiting.empty()) {
            // A row leaves the queue only after send has returned. If the second of three fails,
            // the first is gone while the second and third wait in their order, which is also the
            // order of their links in the chain.
            send(m_waiting.front());
            m_waiting.erase(m_waiting.begin());
        }
    } catch (const StoreError &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

void SharedStore::send(const Pending &pending)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Transaction transaction(db, m_inTransaction);
    if (!transaction.began())
        fail(db.lastError());
    const RecordRow &row = pending.row;
    QSqlQuery query(db);
    // The list's chain, taken in turn (the list's row locked, or a lock of its name for rows of
    // no list): the link before this row's is the last row's. The tip the list keeps is a copy
    // of it, which a hand may have changed.
    query.prepare(QStringLiteral("SELECT record_tip FROM velris_lists WHERE name = ? FOR UPDATE"));
    query.addBindValue(pending.list);
    if (!query.exec())
        fail(query.lastError());
    if (!query.next()) {
        query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?, hashtext(?))"));
        // A pair of 32-bit keys is a lock space apart from the single 64-bit key that ensureSchema
        // uses. The constant is wider than 32 bits, so it is cut to fit a positive integer. The
        // second key is the name's hash; two names with the same hash merely wait for each other.
        query.addBindValue(int(kChainLock & 0x7fffffff));
        query.addBindValue(pending.list);
        if (!query.exec())
            fail(query.lastError());
    }
    // Rows without seq are left out because NULL sorts first in descending order and would be
    // taken for the last link. With no chained row at all, the new row follows the header's link.
    query.prepare(QStringLiteral("SELECT seq, hash FROM velris_record WHERE list_name = ? "
                                 "AND seq IS NOT NULL ORDER BY seq DESC LIMIT 1"));
    query.addBindValue(pending.list);
    if (!query.exec())
        fail(query.lastError());
    std::optional<ChainLink> previous;
    if (query.next())
        previous = ChainLink {query.value(0).toLongLong(), query.value(1).toString().toLatin1()};
    const QStringList cells = RecordCells(row);
    const ChainLink link
        = NextLink(previous.value_or(HeaderLink(RecordColumns())), readCells(cells));
    // Placeholders go by position: 27 values for 26 columns, as row_id comes from a subquery that
    // takes the list's name and the line once more. It is NULL when the list has no such row.
    query.prepare(QStringLiteral(
        "INSERT INTO velris_record (uid, list_name, rec_date, rec_time, port, object_number, "
        "number1, number2, number3, number4, result, operator, pc, bench, program_version, "
        "before_read, before_object, before_number1, before_number2, before_number3, "
        "before_number4, list_line, row_id, run, seq, hash) VALUES (CAST(? AS uuid), ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, (SELECT r.id FROM velris_rows r "
        "JOIN velris_lists l ON l.id = r.list_id WHERE l.name = ? AND r.line = ?), ?, ?, ?) "
        "ON CONFLICT (uid) DO NOTHING"));
    query.addBindValue(pending.uid);
    query.addBindValue(pending.list);
    query.addBindValue(row.date);
    query.addBindValue(row.time);
    query.addBindValue(row.port);
    bindValues(query, row.values);
    // Cell 8, counted from 0 in the order of kRecordCells, is the result's text, so the column
    // holds the same words the link was taken over.
    query.addBindValue(cells[8]);
    query.addBindValue(row.operatorName);
    query.addBindValue(row.pc);
    query.addBindValue(m_identity.bench);
    query.addBindValue(row.version);
    // Without this flag a unit that was not read before would look like one that held nothing.
    query.addBindValue(row.before.has_value());
    bindValues(query, row.before.value_or(protocol::TDeviceSettings {}));
    query.addBindValue(row.line > 0 ? QVariant(row.line) : QVariant(QMetaType(QMetaType::Int)));
    query.addBindValue(pending.list);
    query.addBindValue(row.line);
    query.addBindValue(row.run);
    query.addBindValue(link.number);
    query.addBindValue(QString::fromLatin1(link.hash));
    if (!query.exec())
        fail(query.lastError());
    // Sent before and its answer lost: the row and its marks are in already.
    if (query.numRowsAffected() == 0)
        return;
    query.prepare(QStringLiteral("UPDATE velris_lists SET record_tip = ? WHERE name = ?"));
    query.addBindValue(link.Text());
    query.addBindValue(pending.list);
    if (!query.exec())
        fail(query.lastError());
    if (!pending.list.isEmpty() && row.result == RecordResult::Verified) {
        // The row is found by its values and not by its claim, so it is marked even when the claim
        // has lapsed or was never made. The mark replaces an earlier failure and frees the row.
        // Testing verified_at keeps the time and bench of a first verification when the same
        // values are recorded again.
        query.prepare(QStringLiteral(
            "UPDATE velris_rows SET verified_at = COALESCE(?, now()), failed_at = NULL, "
            "done_bench = ?, operator = ?, bench = NULL, claimed_at = NULL, heartbeat_at = NULL "
            "WHERE list_id = (SELECT id FROM velris_lists WHERE name = ?) AND verified_at IS NULL "
            "AND object_number = ? AND number1 = ? AND number2 = ? AND number3 = ? AND number4 = "
            "?"));
        query.addBindValue(recordTime(row));
        query.addBindValue(m_identity.bench);
        query.addBindValue(m_identity.operatorName);
        query.addBindValue(pending.list);
        bindValues(query, row.values);
        if (!query.exec())
            fail(query.lastError());
    } else if (!pending.list.isEmpty() && row.result == RecordResult::Differs) {
        // The row this bench holds is the one whose check differed.
        query.prepare(QStringLiteral(
            "UPDATE velris_rows SET failed_at = COALESCE(?, now()), done_bench = ?, operator = ? "
            "WHERE list_id = (SELECT id FROM velris_lists WHERE name = ?) AND bench = ? "
            "AND verified_at IS NULL"));
        // The claim stays in place, so the row shows as Taken until it is released or lapses, and
        // as Failed after that. The bench is bound twice, first as done_bench and then to find the
        // claim.
        query.addBindValue(recordTime(row));
        query.addBindValue(m_identity.bench);
        query.addBindValue(m_identity.operatorName);
        query.addBindValue(pending.list);
        query.addBindValue(m_identity.bench);
        if (!query.exec())
            fail(query.lastError());
    }
    // Other results change no list row. The record row, the tip and the marks become visible
    // together here; before this a failure leaves none of them, and the row stays in the queue.
    if (!transaction.commit())
        fail(db.lastError());
}

// Gives copies, oldest first, with the operator, PC, version and run that AddRecord filled in.
std::vector<RecordRow> SharedStore::WaitingRows() const
{
    std::vector<RecordRow> rows;
    for (const Pending &pending : m_waiting)
        rows.push_back(pending.row);
    return rows;
}

SharedStore::Status SharedStore::ListStatus(const QString &name)
{
    connect();
    const qint64 id = listId(name);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT position, line, object_number, %1, bench, done_bench, "
                                 "operator, claimed_at, verified_at, failed_at FROM velris_rows "
                                 "WHERE list_id = ? ORDER BY position")
                      .arg(QLatin1String(kRowState)));
    // kRowState stands in the SELECT list, ahead of the WHERE, so its placeholder is filled first.
    // Its cases are tried in order: verified wins over all else, a fresh claim over an earlier
    // failure, and a lapsed claim falls through to Failed or Left. With 60 seconds allowed, a
    // claim last renewed 61 seconds ago on a row without a failure gives 0, Left.
    query.addBindValue(m_timing.claimSeconds);
    query.addBindValue(id);
    if (!query.exec())
        fail(query.lastError());
    Status status;
    while (query.next()) {
        RowStatus row;
        row.index = query.value(0).toInt();
        row.line = query.value(1).toInt();
        row.objectNumber = query.value(2).toString();
        row.state = State(query.value(3).toInt());
        // A row can carry marks of several states at once: one that failed on one bench and is
        // claimed by another has both done_bench and bench. Each state therefore picks the name
        // and time that belong to it.
        switch (row.state) {
        case State::Taken:
            row.bench = query.value(4).toString();
            row.operatorName = query.value(6).toString();
            row.at = query.value(7).toDateTime();
            break;
        case State::Verified:
            row.bench = query.value(5).toString();
            row.operatorName = query.value(6).toString();
            row.at = query.value(8).toDateTime();
            break;
        case State::Failed:
            row.bench = query.value(5).toString();
            row.operatorName = query.value(6).toString();
            row.at = query.value(9).toDateTime();
            break;
        case State::Left:
            break;
        }
        ++countOf(status, row.state);
        status.rows.push_back(std::move(row));
    }
    return status;
}

SharedStore::Status SharedStore::ListCounts(const QString &name)
{
    connect();
    const qint64 id = listId(name);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Grouped by column number, since writing the expression a second time would need the claim
    // timeout bound a second time. A state that no row is in gives no group, so its count stays as
    // Status starts it. The rows themselves are not filled in.
    query.prepare(
        QStringLiteral("SELECT %1, count(*) FROM velris_rows WHERE list_id = ? GROUP BY 1")
            .arg(QLatin1String(kRowState)));
    query.addBindValue(m_timing.claimSeconds);
    query.addBindValue(id);
    if (!query.exec())
        fail(query.lastError());
    Status status;
    while (query.next())
        countOf(status, State(query.value(0).toInt())) = query.value(1).toInt();
    return status;
}

QByteArray SharedStore::ExportRecord(const QString &name)
{
    return exportRecord(name, nullptr);
}

// Builds the CSV record's bytes from the database: byte-order mark, header line, then each row's
// cells with its link. When rows is given, it also collects what the CSV has no cell for, one
// entry for each row written and in the same order, which RecordRows depends on.
QByteArray SharedStore::exportRecord(const QString &name, std::vector<RecordRow> *rows)
{
    connect();
    // Called only for its refusal: an unknown list would otherwise export as a header alone.
    listId(name);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT %1, seq, hash, list_line, row_id, run FROM velris_record "
                                 "WHERE list_name = ? ORDER BY seq NULLS LAST, id")
                      .arg(QString::fromLatin1(kRecordCells)));
    query.addBindValue(name);
    if (!query.exec())
        fail(query.lastError());
    QByteArray bytes = "\xEF\xBB\xBF" + WriteRecord::HeaderLine();
    while (query.next()) {
        // Behind the cells come seq at 18, hash at 19, list_line at 20, row_id at 21 and run at
        // 22. A row outside the chain, with seq NULL, is written after the chained ones and gets
        // an empty link.
        const QVariant seq = query.value(kRecordCellCount);
        const QString link = seq.isNull()
            ? QString()
            : ChainLink {seq.toLongLong(), query.value(kRecordCellCount + 1).toString().toLatin1()}
                  .Text();
        bytes += WriteRecord::CellsLine(cellsAt(query, 0), link);
        if (rows) {
            RecordRow extra;
            extra.list = name;
            extra.line = query.value(kRecordCellCount + 2).toInt();
            extra.storeRowId = query.value(kRecordCellCount + 3).toLongLong();
            extra.run = query.value(kRecordCellCount + 4).toString();
            rows->push_back(extra);
        }
    }
    return bytes;
}

// Reads the exported bytes back through RecordReader, so the rows pass through the CSV form on
// their way. The dates are tested here, after the whole record has been fetched, and the fields
// the CSV lacks are put back from extras.
std::vector<RecordRow> SharedStore::RecordRows(const QString &name, QDate from, QDate to)
{
    std::vector<RecordRow> extras;
    RecordReader reader(exportRecord(name, &extras), name);
    std::vector<RecordRow> rows;
    // Every row the export has goes through the reader whole: its lines are the rows in order.
    std::size_t index = 0;
    while (reader.Next()) {
        index = std::size_t(reader.Line() - reader.HeaderLine() - 1);
        if (index >= extras.size())
            break;
        if (!WithinDates(reader.Date(), from, to))
            continue;
        RecordRow row = reader.Row();
        row.list = name;
        row.line = extras[index].line;
        row.storeRowId = extras[index].storeRowId;
        row.run = extras[index].run;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString SharedStore::RecordTip(const QString &name)
{
    connect();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT record_tip FROM velris_lists WHERE name = ?"));
    query.addBindValue(name);
    if (!query.exec())
        fail(query.lastError());
    if (!query.next())
        refuse(StoreError::Kind::NoList, StoreNoList(name));
    const QString tip = query.value(0).toString();
    // A list with no tip stored gives the header's link, which is the one the first row of a chain
    // follows.
    return tip.isEmpty() ? HeaderLink(RecordColumns()).Text() : tip;
}

} // namespace provision
