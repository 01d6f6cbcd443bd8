#include "PostgresStore.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace Velmora::Service {

namespace {

// Any fixed number: every process of every version takes the same lock to migrate.
constexpr std::int64_t kMigrationLock = 0x76656c6d6f7261; // "velmora"

// Each entry moves the schema one version up, applied in its own transaction.
const char *const kMigrations[] = {
    // 1: accounts, refresh tokens, job records, results with their bytes, the render queue
    R"sql(
    CREATE TABLE users (
        uid text PRIMARY KEY,
        created_at bigint NOT NULL,
        disabled boolean NOT NULL DEFAULT false
    );
    CREATE TABLE refresh_tokens (
        token_hash bytea PRIMARY KEY,
        uid text NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
        created_at bigint NOT NULL
    );
    CREATE INDEX refresh_tokens_uid ON refresh_tokens(uid);
    CREATE TABLE jobs (
        id bigserial PRIMARY KEY,
        uid text NOT NULL,
        task text NOT NULL,
        model text NOT NULL DEFAULT '',
        input_bytes bigint NOT NULL DEFAULT 0,
        photo_width integer NOT NULL DEFAULT 0,
        photo_height integer NOT NULL DEFAULT 0,
        started_at_ms bigint NOT NULL,
        ended_at_ms bigint,
        outcome text,
        message text,
        output_bytes bigint
    );
    CREATE TABLE results (
        id text PRIMARY KEY,
        mime text NOT NULL,
        bytes bytea NOT NULL,
        expires_at bigint NOT NULL
    );
    CREATE INDEX results_expiry ON results(expires_at);
    CREATE TABLE render_queue (
        id bigserial PRIMARY KEY,
        state text NOT NULL DEFAULT 'queued'
            CHECK (state IN ('queued', 'running', 'done', 'failed', 'cancelled')),
        task text NOT NULL,
        payload bytea,
        attempts integer NOT NULL DEFAULT 0,
        worker text,
        lease_until timestamptz,
        cancel_requested boolean NOT NULL DEFAULT false,
        outcome text,
        message text,
        result_id text,
        result_mime text,
        result_size bigint,
        created_at timestamptz NOT NULL DEFAULT now(),
        finished_at timestamptz
    );
    CREATE INDEX render_queue_open ON render_queue(id) WHERE state IN ('queued', 'running');
    )sql",
    // 2: images do not compress; storing them as they are saves the server a try per write.
    // Results live an hour and are fetched at once: they skip the write-ahead log, which
    // halves the cost of storing one, and are lost (their URLs answer 404) only when the
    // database itself crashes or fails over.
    R"sql(
    ALTER TABLE results SET UNLOGGED;
    ALTER TABLE results ALTER COLUMN bytes SET STORAGE EXTERNAL;
    ALTER TABLE render_queue ALTER COLUMN payload SET STORAGE EXTERNAL;
    )sql",
    // 3: sign-ups per client address, counted for every API process at once. A crash
    // forgets the last hour's count, which only lets an address sign up again.
    R"sql(
    CREATE UNLOGGED TABLE sign_ups (
        address text NOT NULL,
        at bigint NOT NULL
    );
    CREATE INDEX sign_ups_address ON sign_ups(address, at);
    CREATE INDEX sign_ups_at ON sign_ups(at);
    )sql",
};

} // namespace

PgPool::PgPool(QString connectionString, int maxConnections)
    : m_connectionString(std::move(connectionString)), m_maxConnections(std::max(1, maxConnections))
{
}

PgPool::Lease::Lease(PgPool &owner) : pool(owner)
{
    std::unique_lock lock(pool.m_mutex);
    pool.m_returned.wait(lock, [this] { return !pool.m_idle.empty() || pool.m_open < pool.m_maxConnections; });
    if (!pool.m_idle.empty()) {
        connection = std::move(pool.m_idle.back());
        pool.m_idle.pop_back();
        return;
    }
    ++pool.m_open;
    lock.unlock();
    try {
        connection = std::make_unique<PgConnection>(pool.m_connectionString);
    } catch (...) {
        lock.lock();
        --pool.m_open;
        pool.m_returned.notify_one();
        throw;
    }
}

PgPool::Lease::~Lease()
{
    std::lock_guard lock(pool.m_mutex);
    if (connection && !connection->isBroken())
        pool.m_idle.push_back(std::move(connection));
    else
        --pool.m_open;
    pool.m_returned.notify_one();
}

PostgresStore::PostgresStore(const QString &connectionString, int maxConnections)
    : m_pool(connectionString, maxConnections)
{
    migrate();
}

int PostgresStore::latestSchemaVersion()
{
    return int(std::size(kMigrations));
}

void PostgresStore::migrate()
{
    m_pool.with([](PgConnection &db) {
        // A session lock: held across the migrations' own transactions, released at
        // the end even when a step fails.
        db.exec("SELECT pg_advisory_lock($1)", {kMigrationLock});
        try {
            db.run("CREATE TABLE IF NOT EXISTS velmora_schema (version integer NOT NULL)");
            int version = 0;
            const PgResult current = db.exec("SELECT version FROM velmora_schema");
            if (current.rows() > 0)
                version = int(current.integer(0, 0));
            else
                db.run("INSERT INTO velmora_schema(version) VALUES (0)");
            if (version > latestSchemaVersion())
                throw PgError("the database was written by a newer version of the service (schema "
                              + std::to_string(version) + ")");
            for (int next = version; next < latestSchemaVersion(); ++next) {
                PgTransaction transaction(db);
                db.run(kMigrations[next]);
                db.exec("UPDATE velmora_schema SET version = $1", {next + 1});
                transaction.commit();
            }
        } catch (...) {
            try {
                db.exec("SELECT pg_advisory_unlock($1)", {kMigrationLock});
            } catch (const PgError &) {
            }
            throw;
        }
        db.exec("SELECT pg_advisory_unlock($1)", {kMigrationLock});
    });
}

int PostgresStore::schemaVersion()
{
    return m_pool.with([](PgConnection &db) {
        const PgResult row = db.exec("SELECT version FROM velmora_schema");
        return row.rows() > 0 ? int(row.integer(0, 0)) : 0;
    });
}

void PostgresStore::createUser(const UserRecord &user)
{
    m_pool.with([&](PgConnection &db) {
        db.exec("INSERT INTO users(uid, created_at, disabled) VALUES ($1, $2, $3)",
                {user.uid, user.createdAt, user.disabled});
    });
}

std::optional<UserRecord> PostgresStore::user(const QString &uid)
{
    return m_pool.with([&](PgConnection &db) -> std::optional<UserRecord> {
        const PgResult row = db.exec("SELECT uid, created_at, disabled FROM users WHERE uid = $1", {uid});
        if (row.rows() == 0)
            return std::nullopt;
        return UserRecord{row.text(0, 0), row.integer(0, 1), row.boolean(0, 2)};
    });
}

void PostgresStore::setUserDisabled(const QString &uid, bool disabled)
{
    m_pool.with([&](PgConnection &db) { db.exec("UPDATE users SET disabled = $1 WHERE uid = $2", {disabled, uid}); });
}

void PostgresStore::addRefreshToken(const QByteArray &tokenHash, const QString &uid, std::int64_t createdAt)
{
    m_pool.with([&](PgConnection &db) {
        db.exec("INSERT INTO refresh_tokens(token_hash, uid, created_at) VALUES ($1, $2, $3)",
                {PgParam::bytes(tokenHash), uid, createdAt});
    });
}

std::optional<QString> PostgresStore::rotateRefreshToken(const QByteArray &oldHash, const QByteArray &newHash,
                                                         std::int64_t now)
{
    return m_pool.with([&](PgConnection &db) -> std::optional<QString> {
        // One statement: of two refreshes racing with the same token, the second
        // deletes nothing and so inserts nothing.
        const PgResult row = db.exec(R"sql(
            WITH taken AS (DELETE FROM refresh_tokens WHERE token_hash = $1 RETURNING uid)
            INSERT INTO refresh_tokens(token_hash, uid, created_at) SELECT $2, uid, $3 FROM taken RETURNING uid)sql",
                                     {PgParam::bytes(oldHash), PgParam::bytes(newHash), now});
        if (row.rows() == 0)
            return std::nullopt;
        return row.text(0, 0);
    });
}

std::int64_t PostgresStore::recordJobStart(const JobStart &start)
{
    return m_pool.with([&](PgConnection &db) {
        const PgResult row = db.exec("INSERT INTO jobs(uid, task, model, input_bytes, photo_width, photo_height, "
                                     "started_at_ms) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                                     {start.uid, start.task, start.model, start.inputBytes, start.photoWidth,
                                      start.photoHeight, start.startedAtMs});
        return row.integer(0, 0);
    });
}

void PostgresStore::recordJobEnd(std::int64_t jobId, const JobEnd &end)
{
    m_pool.with([&](PgConnection &db) {
        db.exec("UPDATE jobs SET ended_at_ms = $1, outcome = $2, message = $3, output_bytes = $4 WHERE id = $5",
                {end.endedAtMs, end.outcome, end.message, end.outputBytes, jobId});
    });
}

std::vector<JobRecord> PostgresStore::jobs(int limit)
{
    return m_pool.with([&](PgConnection &db) {
        const PgResult rows = db.exec("SELECT id, uid, task, model, input_bytes, photo_width, photo_height, "
                                      "started_at_ms, ended_at_ms, outcome, message, output_bytes FROM jobs "
                                      "ORDER BY id DESC LIMIT $1",
                                      {limit});
        std::vector<JobRecord> records;
        for (int r = 0; r < rows.rows(); ++r) {
            JobRecord record;
            record.id = rows.integer(r, 0);
            record.start = {rows.text(r, 1),           rows.text(r, 2),           rows.text(r, 3),
                            rows.integer(r, 4),        int(rows.integer(r, 5)), int(rows.integer(r, 6)),
                            rows.integer(r, 7)};
            if (!rows.isNull(r, 8))
                record.end = JobEnd{rows.text(r, 9), rows.text(r, 10), rows.integer(r, 11), rows.integer(r, 8)};
            records.push_back(std::move(record));
        }
        return records;
    });
}

void PostgresStore::addResult(const ResultEntry &)
{
    // Results of a shared store always carry their bytes: a file on one machine
    // could not be served by the others.
    throw PgError("a shared store keeps results with their bytes");
}

void PostgresStore::addResultWithBytes(const ResultEntry &entry, const QByteArray &bytes)
{
    m_pool.with([&](PgConnection &db) {
        db.exec("INSERT INTO results(id, mime, bytes, expires_at) VALUES ($1, $2, $3, $4)",
                {entry.id, entry.mime, PgParam::bytes(bytes), entry.expiresAt});
    });
}

std::optional<ResultEntry> PostgresStore::result(const QString &id)
{
    return m_pool.with([&](PgConnection &db) -> std::optional<ResultEntry> {
        const PgResult row =
            db.exec("SELECT id, mime, expires_at, octet_length(bytes) FROM results WHERE id = $1", {id});
        if (row.rows() == 0)
            return std::nullopt;
        return ResultEntry{row.text(0, 0), row.text(0, 1), QString(), row.integer(0, 2), row.integer(0, 3)};
    });
}

std::optional<QByteArray> PostgresStore::resultBytes(const QString &id, std::int64_t now, std::int64_t offset,
                                                    std::int64_t length)
{
    // The bytes are stored uncompressed out of line, so a piece is read from its own
    // chunks alone.
    const auto clamp = [](std::int64_t v) { return std::int64_t(std::clamp<std::int64_t>(v, 0, INT32_MAX - 1)); };
    return m_pool.with([&](PgConnection &db) -> std::optional<QByteArray> {
        const PgResult row = db.exec("SELECT substring(bytes FROM $3::integer FOR $4::integer) FROM results "
                                     "WHERE id = $1 AND expires_at > $2::bigint",
                                     {id, now, clamp(offset) + 1, clamp(length)}, PgConnection::Results::binary);
        if (row.rows() == 0)
            return std::nullopt;
        return row.bytes(0, 0);
    });
}

bool PostgresStore::admitSignUp(const QString &address, std::int64_t now, int perWindow, std::int64_t windowSeconds)
{
    return m_pool.with([&](PgConnection &db) {
        PgTransaction transaction(db);
        // Two processes counting the same address at once would both see room for
        // one more: each address's count is taken and raised under its own lock. The
        // two-key lock space is apart from the one-key lock the migrations take.
        db.exec("SELECT pg_advisory_xact_lock(1936158064, hashtext($1))", {address});
        // Old rows of any address go as they are passed; rows another sign-up is
        // removing just now are left to it, so two sign-ups never wait on each other.
        db.exec("DELETE FROM sign_ups WHERE ctid IN "
                "(SELECT ctid FROM sign_ups WHERE at <= $1::bigint FOR UPDATE SKIP LOCKED)",
                {now - windowSeconds});
        const PgResult admitted = db.exec(R"sql(
            INSERT INTO sign_ups(address, at)
            SELECT $1, $2::bigint
             WHERE (SELECT count(*) FROM sign_ups WHERE address = $1 AND at > $4::bigint) < $3::bigint
         RETURNING 1)sql",
                                          {address, now, perWindow, now - windowSeconds});
        transaction.commit();
        return admitted.rows() == 1;
    });
}

std::vector<ResultEntry> PostgresStore::takeExpiredResults(std::int64_t now)
{
    return m_pool.with([&](PgConnection &db) {
        const PgResult rows =
            db.exec("DELETE FROM results WHERE expires_at <= $1 RETURNING id, mime, expires_at", {now});
        std::vector<ResultEntry> expired;
        for (int r = 0; r < rows.rows(); ++r)
            expired.push_back({rows.text(r, 0), rows.text(r, 1), QString(), rows.integer(r, 2)});
        return expired;
    });
}

} // namespace Velmora::Service
