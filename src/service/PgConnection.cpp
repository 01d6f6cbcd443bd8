/*
 * Wraps libpq so that connections and results are released by their destructors and failures
 * arrive as PgError. A statement's result is owned before its status is looked at, so the throwing
 * path frees it too. Values are read from that result by row and column, counted from 0, and
 * copied into Qt types. Notifications take two steps: wait for the socket, then collect what came
 * in.
 */
#include "PgConnection.h"

#include <libpq-fe.h>

#include <poll.h>

#include <cerrno>
#include <string>

namespace Velmora::Service {

namespace {

std::string trimmed(const char *message)
{
    std::string text = message ? message : "unknown error";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

bool isPostgresUrl(const QString &database)
{
    return database.startsWith(QStringLiteral("postgresql://")) || database.startsWith(QStringLiteral("postgres://"));
}

PgResult::PgResult(PgResult &&other) noexcept : m_result(other.m_result), m_binary(other.m_binary)
{
    // Leaves the source empty so that the result is cleared once; PQclear ignores null.
    other.m_result = nullptr;
}

PgResult &PgResult::operator=(PgResult &&other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        m_binary = other.m_binary;
        other.m_result = nullptr;
    }
    return *this;
}

PgResult::~PgResult()
{
    PQclear(m_result);
}

int PgResult::rows() const
{
    return PQntuples(m_result);
}

int PgResult::affected() const
{
    const char *count = PQcmdTuples(m_result);
    // libpq gives an empty string for commands without a count, which becomes 0; an UPDATE of
    // three rows gives "3".
    return count && *count ? std::atoi(count) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

// SQL NULL also comes back as an empty string, so ask isNull where the difference matters.
QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

std::int64_t PgResult::integer(int row, int column) const
{
    // Parses decimal digits, so the result must have been asked for in text format. NULL is empty
    // text and gives 0.
    return std::int64_t(std::strtoll(PQgetvalue(m_result, row, column), nullptr, 10));
}

bool PgResult::boolean(int row, int column) const
{
    // Text format spells booleans "t" and "f"; NULL is empty text and so reads as false.
    return PQgetvalue(m_result, row, column)[0] == 't';
}

QByteArray PgResult::bytes(int row, int column) const
{
    const char *value = PQgetvalue(m_result, row, column);
    const int length = PQgetlength(m_result, row, column);
    // The text "\x4869" gives the two bytes "Hi"; a binary result already holds them and is copied
    // as it is.
    if (m_binary)
        return QByteArray(value, length);
    // bytea in text form is "\x" followed by hex.
    if (length >= 2 && value[0] == '\\' && value[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(value + 2, length - 2));
    return QByteArray(value, length);
}

PgConnection::PgConnection(const QString &connectionString)
{
    m_conn = PQconnectdb(connectionString.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // Copied before PQfinish frees it. The connection is closed here because a destructor does
        // not run for an object whose constructor throws.
        const std::string message = trimmed(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        // The connection string may hold a password: only the server's answer is passed on.
        throw PgError("cannot connect to PostgreSQL: " + message);
    }
    // Without this, libpq prints server notices to stderr.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

PgResult PgConnection::exec(const char *sql, std::initializer_list<PgParam> params, Results format)
{
    return exec(sql, std::vector<PgParam>(params), format);
}

PgResult PgConnection::exec(const char *sql, const std::vector<PgParam> &params, Results format)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(params.size());
    for (const PgParam &param : params) {
        // A null pointer is how libpq is told of SQL NULL; an empty value keeps its pointer and
        // stays an empty string.
        values.push_back(param.isNull() ? nullptr : param.value().constData());
        lengths.push_back(int(param.value().size()));
        formats.push_back(param.isBinary() ? 1 : 0);
    }
    const bool binary = format == Results::binary;
    // No parameter types are given, so the server infers them from the statement. The last
    // argument sets one format for all result columns.
    pg_result *result = PQexecParams(m_conn, sql, int(params.size()), nullptr, values.data(), lengths.data(),
                                     formats.data(), binary ? 1 : 0);
    PgResult owned(result, binary);
    const ExecStatusType status = PQresultStatus(result);
    // A null result, as when memory runs out, reports a fatal status and also ends here; the
    // message then comes from the connection.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw PgError("PostgreSQL: " + trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn)));
    return owned;
}

// Takes no parameters, but unlike exec it accepts several statements separated by semicolons. Rows
// are thrown away.
void PgConnection::run(const char *sql)
{
    pg_result *result = PQexec(m_conn, sql);
    PgResult owned(result, false);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw PgError("PostgreSQL: " + trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn)));
}

int PgConnection::socket() const
{
    return PQsocket(m_conn);
}

std::vector<PgConnection::Notification> PgConnection::takeNotifications()
{
    // Reads what has arrived without waiting for more; PQnotifies alone does not read from the
    // socket.
    if (!PQconsumeInput(m_conn))
        throw PgError("PostgreSQL: " + trimmed(PQerrorMessage(m_conn)));
    std::vector<Notification> notifications;
    while (PGnotify *notify = PQnotifies(m_conn)) {
        notifications.push_back({QString::fromUtf8(notify->relname), QString::fromUtf8(notify->extra)});
        PQfreemem(notify);
    }
    return notifications;
}

// False means the time ran out or poll failed. A closed connection also counts as readable, and
// the read that follows reports it. A negative timeout waits without limit.
bool PgConnection::waitReadable(int timeoutMs)
{
    pollfd fd{PQsocket(m_conn), POLLIN, 0};
    if (fd.fd < 0)
        throw PgError("PostgreSQL: the connection is closed");
    int ready = 0;
    do {
        // A signal restarts the wait with the full timeout.
        ready = ::poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool PgConnection::isBroken() const
{
    // Reports the state libpq last noticed and does not ask the server, so a lost link shows only
    // after a call has failed on it.
    return PQstatus(m_conn) != CONNECTION_OK;
}

PgTransaction::~PgTransaction()
{
    if (!m_open)
        return;
    // An exception leaving a destructor would end the process, so a failed rollback stops here.
    try {
        m_connection.run("ROLLBACK");
    } catch (const PgError &) {
        // A broken connection has rolled back on its own.
    }
}

} // namespace Velmora::Service
