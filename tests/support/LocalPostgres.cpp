/*
 * Runs a private PostgreSQL cluster for the lifetime of one object. start() finds the binaries,
 * settles which account runs them, creates the cluster with initdb, launches the server and
 * watches its log until it accepts connections. The URLs contain the port chosen there, so url()
 * and createDatabase() are useful only after a successful start(). The destructor stops the server
 * before the temporary folder with its data is removed.
 */
#include "LocalPostgres.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

int freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port during bind; getsockname then reads back which one.
    // If either call fails, the result stays 0.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

LocalPostgres::LocalPostgres() = default;

LocalPostgres::~LocalPostgres()
{
    stop();
}

QString LocalPostgres::binDirectory()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Newest version first, compared as numbers: as text, "9" would come before "15". Names that
    // are not numbers count as 0 and go last.
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &version : found) {
        // Both programs must be there, so a version folder that holds only client tools is passed
        // over.
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/postgres")).isExecutable()
            && QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (!initdb.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("postgres")).isEmpty())
        return QFileInfo(initdb).absolutePath();
    return {};
}

QStringList LocalPostgres::asServerUser(const QStringList &command) const
{
    // start() sets this flag, so before start() even a root caller gets the command back
    // unchanged.
    if (!m_asPostgresUser)
        return command;
    // setpriv executes the program in place, so the process we start is the server
    // itself and our signals reach it.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=postgres"), QStringLiteral("--regid=postgres"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")}
           + command;
}

bool LocalPostgres::start(QString *why)
{
    // Accepts a null why and returns false, so each failing step can report and leave in one
    // statement.
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString bin = binDirectory();
    if (bin.isEmpty())
        return fail(QStringLiteral("PostgreSQL is not installed (no initdb/postgres in /usr/lib/postgresql/*/bin)"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // Must be settled before the first asServerUser() call below, which reads it.
    m_asPostgresUser = ::geteuid() == 0;
    if (m_asPostgresUser) {
        const passwd *account = ::getpwnam("postgres");
        if (!account)
            return fail(QStringLiteral("running as root and there is no postgres account to run PostgreSQL as"));
        // The folder belongs to root and is closed to others, yet initdb creates the data
        // directory in it and the server puts its socket there, both as postgres.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), account->pw_uid, account->pw_gid) != 0)
            return fail(QStringLiteral("cannot hand the temporary folder to the postgres account"));
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QProcess initdb;
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    // The user named here is the one url() connects as, and trust is why that URL has no password.
    // The C locale also keeps the server's messages in English, which the search for the ready
    // line below relies on.
    const QStringList init = asServerUser({bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data,
                                           QStringLiteral("-U"), QStringLiteral("velmora"),
                                           QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                           QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    // The postgres account may have no access to the caller's current folder, so both programs run
    // in the temporary one.
    initdb.setWorkingDirectory(m_dir.path());
    initdb.start(init.first(), init.mid(1));
    if (!initdb.waitForFinished(120000) || initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0)
        return fail(QStringLiteral("initdb failed: ") + QString::fromUtf8(initdb.readAll()));

    // Chosen after the slow initdb run, to keep the time short between picking the port and the
    // server binding it.
    m_port = freeLocalPort();
    // The socket goes into the temporary folder because the default location may not be writable
    // for this account. The settings that turn off syncing trade crash recovery for speed, which
    // is fine for data that is thrown away.
    const QStringList server = asServerUser(
        {bin + QStringLiteral("/postgres"), QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(m_port),
         QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
         QStringLiteral("unix_socket_directories=") + m_dir.path(), QStringLiteral("-c"), QStringLiteral("fsync=off"),
         QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
         QStringLiteral("full_page_writes=off"), QStringLiteral("-c"), QStringLiteral("max_connections=200"),
         QStringLiteral("-c"), QStringLiteral("shared_buffers=32MB")});
    // PostgreSQL logs to standard error; merging the channels lets readAll() below see it.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setWorkingDirectory(m_dir.path());
    m_server.start(server.first(), server.mid(1));
    if (!m_server.waitForStarted(30000))
        return fail(QStringLiteral("postgres did not start"));
    QString log;
    QElapsedTimer clock;
    clock.start();
    // The log is accumulated because the ready line can arrive split over two reads. A server that
    // exits early ends the wait at once, and its log becomes the reason.
    while (!log.contains(QStringLiteral("database system is ready to accept connections"))) {
        if (m_server.state() != QProcess::Running || clock.elapsed() > 60000)
            return fail(QStringLiteral("postgres did not become ready: ") + log);
        m_server.waitForReadyRead(1000);
        log += QString::fromUtf8(m_server.readAll());
    }
    return true;
}

void LocalPostgres::stop()
{
    // Makes a second call, or one without a running server, harmless.
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGINT: the fast shutdown, which ends the clients' sessions.
    ::kill(pid_t(m_server.processId()), SIGINT);
    // A server that ignores the request for 30 seconds is killed, so tests cannot hang here.
    if (!m_server.waitForFinished(30000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QString LocalPostgres::url(const QString &database) const
{
    return QStringLiteral("postgresql://velmora@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

QString LocalPostgres::createDatabase(QString *why)
{
    // The counter goes up even when creation fails, so no name is tried twice: test1, test2 and so
    // on.
    const QString name = QStringLiteral("test%1").arg(++m_databases);
    // CREATE DATABASE needs a session in an existing database; initdb always creates the one
    // called postgres.
    PGconn *conn = PQconnectdb(url(QStringLiteral("postgres")).toUtf8().constData());
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult *result = PQexec(conn, (QStringLiteral("CREATE DATABASE ") + name).toUtf8().constData());
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    // libpq hands out a connection object even when connecting failed, so it is released on both
    // paths. The messages were copied into error before this frees them.
    PQfinish(conn);
    if (!error.isEmpty()) {
        if (why)
            *why = error;
        return {};
    }
    return url(name);
}
