#pragma once

// A thin layer over libpq: one connection, statements with parameters only (no
// value is ever spliced into SQL text), results that free themselves.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

namespace Velmora::Service {

// Thrown for every failure of the database: connecting, a statement, a lost connection.
class PgError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One statement parameter: text, a number, raw bytes (sent as binary) or NULL.
class PgParam
{
public:
    PgParam(const QString &text) : m_value(text.toUtf8()) {}
    PgParam(const char *text) : m_value(text) {}
    PgParam(std::int64_t number) : m_value(QByteArray::number(qlonglong(number))) {}
    PgParam(int number) : m_value(QByteArray::number(number)) {}
    PgParam(bool flag) : m_value(flag ? "true" : "false") {}
    static PgParam bytes(const QByteArray &raw)
    {
        PgParam p(QString{});
        p.m_value = raw;
        p.m_binary = true;
        return p;
    }
    static PgParam null()
    {
        PgParam p(QString{});
        p.m_null = true;
        return p;
    }

    [[nodiscard]] const QByteArray &value() const { return m_value; }
    [[nodiscard]] bool isBinary() const { return m_binary; }
    [[nodiscard]] bool isNull() const { return m_null; }

private:
    QByteArray m_value;
    bool m_binary = false;
    bool m_null = false;
};

class PgResult
{
public:
    explicit PgResult(pg_result *result, bool binary) : m_result(result), m_binary(binary) {}
    PgResult(PgResult &&other) noexcept;
    PgResult &operator=(PgResult &&other) noexcept;
    ~PgResult();

    [[nodiscard]] int rows() const;
    [[nodiscard]] int affected() const; // rows an INSERT/UPDATE/DELETE touched
    [[nodiscard]] bool isNull(int row, int column) const;
    [[nodiscard]] QString text(int row, int column) const;
    [[nodiscard]] std::int64_t integer(int row, int column) const; // text results only
    [[nodiscard]] bool boolean(int row, int column) const;         // text results only
    // A bytea column of a result asked for in binary, or any column's raw bytes.
    [[nodiscard]] QByteArray bytes(int row, int column) const;

private:
    pg_result *m_result = nullptr;
    bool m_binary = false;
};

class PgConnection
{
public:
    // Connects with a libpq connection string or postgresql:// URL. Throws PgError.
    explicit PgConnection(const QString &connectionString);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    enum class Results { text, binary };
    // Runs one statement with $1…$n parameters. Throws PgError with the server's message.
    PgResult exec(const char *sql, std::initializer_list<PgParam> params = {}, Results format = Results::text);
    PgResult exec(const char *sql, const std::vector<PgParam> &params, Results format = Results::text);
    // Several statements without parameters (migrations, LISTEN).
    void run(const char *sql);

    // The socket to wait on for notifications, and the notifications that arrived
    // (payloads of the given channel are returned; others are dropped).
    [[nodiscard]] int socket() const;
    struct Notification {
        QString channel;
        QString payload;
    };
    // Reads what the server sent without blocking; throws PgError when the connection broke.
    std::vector<Notification> takeNotifications();
    // Waits up to timeoutMs for the server to send something; false on timeout.
    bool waitReadable(int timeoutMs);

    [[nodiscard]] bool isBroken() const;

private:
    pg_conn *m_conn = nullptr;
};

// Opens a transaction and rolls it back unless commit() is called.
class PgTransaction
{
public:
    explicit PgTransaction(PgConnection &connection) : m_connection(connection) { m_connection.run("BEGIN"); }
    ~PgTransaction();
    void commit()
    {
        m_connection.run("COMMIT");
        m_open = false;
    }

private:
    PgConnection &m_connection;
    bool m_open = true;
};

// Whether a --database value names PostgreSQL rather than a SQLite file.
[[nodiscard]] bool isPostgresUrl(const QString &database);

} // namespace Velmora::Service
