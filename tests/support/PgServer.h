#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

// A PostgreSQL server of the test's own: Debian's programs, a cluster in a temporary folder,
// listening on 127.0.0.1 at a free port and on a socket in that folder only. PostgreSQL refuses
// to run as root, so as root it runs as the postgres user the package makes, with the folder
// handed to that user. It dies with the test process, should the test not stop it.
namespace testsupport {

class PgServer
{
public:
    static constexpr const char *kSuperuser = "postgres";
    static constexpr const char *kSuperPassword = "velris-test-admin";

    ~PgServer() { Stop(); }

    // The folder of Debian's server programs, the newest version; empty when none is installed.
    static QString BinDir()
    {
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(found.begin(), found.end(),
            [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &version : found) {
            const QString bin = versions.filePath(version + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/postgres"))
                && QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return {};
    }

    // Makes the cluster and starts the server; false with why.
    bool Start(QString *error)
    {
        m_bin = BinDir();
        if (m_bin.isEmpty())
            return fail(error, QStringLiteral("no PostgreSQL server in /usr/lib/postgresql"));
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        if (geteuid() == 0) {
            const passwd *user = getpwnam("postgres");
            if (!user)
                return fail(error, QStringLiteral("running as root and no postgres user"));
            m_uid = user->pw_uid;
            m_gid = user->pw_gid;
        }
        const QString pwfile = m_dir.filePath(QStringLiteral("pw"));
        QFile pw(pwfile);
        if (!pw.open(QIODevice::WriteOnly) || pw.write(kSuperPassword) < 0)
            return fail(error, QStringLiteral("cannot write ") + pwfile);
        pw.close();
        if (m_uid
            && (chown(QFile::encodeName(m_dir.path()).constData(), m_uid, m_gid) != 0
                || chown(QFile::encodeName(pwfile).constData(), m_uid, m_gid) != 0))
            return fail(error, QStringLiteral("cannot hand the folder to postgres"));
        QProcess initdb;
        initdb.setProcessChannelMode(QProcess::MergedChannels);
        initdb.start(QStringLiteral("/usr/bin/setpriv"),
            asServer({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), dataDir(),
                QStringLiteral("-U"), QString::fromLatin1(kSuperuser),
                QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth-local=trust"),
                QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync"),
                QStringLiteral("--no-instructions")}));
        if (!initdb.waitForFinished(120000) || initdb.exitCode() != 0)
            return fail(error, QStringLiteral("initdb failed: ") + initdb.readAll());
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            if (Run(error))
                return true;
        }
        return false;
    }

    // Starts the server again on the same folder and port, after Stop.
    bool Run(QString *error)
    {
        const QString log = m_dir.filePath(QStringLiteral("server.log"));
        QFile::remove(log);
        m_server = std::make_unique<QProcess>();
        m_server->setStandardOutputFile(log);
        m_server->setStandardErrorFile(log);
        m_server->start(QStringLiteral("/usr/bin/setpriv"),
            asServer({m_bin + QStringLiteral("/postgres"), QStringLiteral("-D"), dataDir(),
                         QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-c"),
                         QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                         QStringLiteral("unix_socket_directories=") + m_dir.path(),
                         QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                         QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
                         QStringLiteral("full_page_writes=off")},
                true));
        if (!m_server->waitForStarted(10000))
            return fail(error, QStringLiteral("cannot start postgres"));
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            QFile file(log);
            const QByteArray said = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (said.contains("ready to accept connections"))
                return true;
            if (m_server->state() == QProcess::NotRunning || said.contains("FATAL")) {
                m_server->waitForFinished(10000);
                m_server.reset();
                return fail(error, QStringLiteral("postgres did not start: ") + said);
            }
            QThread::msleep(20);
        }
        return fail(error, QStringLiteral("postgres not ready within 60 s"));
    }

    // A fast shutdown: connections are ended, the server is gone when this returns.
    void Stop()
    {
        if (!m_server)
            return;
        if (m_server->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_server->processId()), SIGINT);
            if (!m_server->waitForFinished(30000)) {
                ::kill(pid_t(m_server->processId()), SIGKILL);
                m_server->waitForFinished(10000);
            }
        }
        m_server.reset();
    }

    int port() const { return m_port; }
    QString Url(const QString &database, const QString &user) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
            .arg(user, QString::number(m_port), database);
    }

    // Runs statements as the superuser in database; the error's text when one fails.
    QString Exec(const QString &database, const QStringList &statements) const
    {
        static std::atomic<int> count {0};
        const QString name = QStringLiteral("pg-server-admin-%1").arg(count++);
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setDatabaseName(database);
            db.setUserName(QString::fromLatin1(kSuperuser));
            db.setPassword(QString::fromLatin1(kSuperPassword));
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery query(db);
                for (const QString &statement : statements) {
                    if (!query.exec(statement)) {
                        error = query.lastError().text();
                        break;
                    }
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return error;
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    // setpriv's arguments that run program as the server's user, and kill it when we die.
    QStringList asServer(const QStringList &program, bool dieWithUs = false) const
    {
        QStringList arguments;
        if (m_uid) {
            arguments << QStringLiteral("--reuid=%1").arg(m_uid)
                      << QStringLiteral("--regid=%1").arg(m_gid)
                      << QStringLiteral("--clear-groups");
        }
        arguments << QStringLiteral("--");
        // A second setpriv, as the server's user already: a change of user clears the signal.
        if (dieWithUs)
            arguments << QStringLiteral("/usr/bin/setpriv") << QStringLiteral("--pdeathsig=KILL")
                      << QStringLiteral("--");
        return arguments << program;
    }

    static int freePort()
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0
            && getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        if (s >= 0)
            close(s);
        return port;
    }

    static bool fail(QString *error, const QString &why)
    {
        *error = why;
        return false;
    }

    QString m_bin;
    QTemporaryDir m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    int m_port = 0;
    std::unique_ptr<QProcess> m_server;
};

// One server for a whole test program: started before its tests, with the role "bench" they log in
// as, and stopped after them. server stays null, with the reason in error, when it did not start.
class PgServerEnvironment : public testing::Environment
{
public:
    PgServerEnvironment(PgServer *&server, QString &error)
        : m_server(server)
        , m_error(error)
    { }
    void SetUp() override
    {
        if (PgServer::BinDir().isEmpty())
            return;
        m_server = new PgServer;
        if (!m_server->Start(&m_error)) {
            delete m_server;
            m_server = nullptr;
            return;
        }
        // The role name is a constant: a role is no value to bind.
        m_error = m_server->Exec(QStringLiteral("postgres"),
            {QStringLiteral("CREATE ROLE bench LOGIN PASSWORD 'bench''s \"pass\"'")});
    }
    void TearDown() override
    {
        delete m_server;
        m_server = nullptr;
    }

private:
    PgServer *&m_server;
    QString &m_error;
};

} // namespace testsupport
