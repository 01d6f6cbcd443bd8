/*
 * Accounts, refresh tokens, job records and the result index are kept in one SQLite file, reached
 * through a single connection. The constructor opens the file, sets the connection up and brings
 * the schema up to date before other methods can run. After that, the methods that query or change
 * the database take m_mutex, prepare a local Statement, bind its values and step it; SQLite errors
 * from preparing or stepping surface as std::runtime_error. Sign-up counts are different: they
 * live in memory and start from zero with every new store object.
 */
#include "SqliteStore.h"

#include <QFile>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace Velmora::Service {

namespace {

// Each entry moves the schema one version up; applied in order inside one
// transaction each, and recorded in PRAGMA user_version.
const char *const kMigrations[] = {
    // 1: accounts, refresh tokens, jobs, results
    R"sql(
    CREATE TABLE users (
        uid TEXT PRIMARY KEY,
        created_at INTEGER NOT NULL,
        disabled INTEGER NOT NULL DEFAULT 0
    );
    CREATE TABLE refresh_tokens (
        token_hash BLOB PRIMARY KEY,
        uid TEXT NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
        created_at INTEGER NOT NULL
    );
    CREATE INDEX refresh_tokens_uid ON refresh_tokens(uid);
    CREATE TABLE jobs (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        uid TEXT NOT NULL,
        task TEXT NOT NULL,
        model TEXT NOT NULL DEFAULT '',
        input_bytes INTEGER NOT NULL DEFAULT 0,
        started_at_ms INTEGER NOT NULL,
        ended_at_ms INTEGER,
        outcome TEXT,
        message TEXT,
        output_bytes INTEGER
    );
    CREATE TABLE results (
        id TEXT PRIMARY KEY,
        mime TEXT NOT NULL,
        file_name TEXT NOT NULL,
        expires_at INTEGER NOT NULL
    );
    CREATE INDEX results_expiry ON results(expires_at);
    )sql",
    // 2: the photo's pixel size in the job record
    R"sql(
    ALTER TABLE jobs ADD COLUMN photo_width INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE jobs ADD COLUMN photo_height INTEGER NOT NULL DEFAULT 0;
    )sql",
};

// One prepared statement, finalized when it goes out of scope. Bind indexes count from 1 and
// column indexes from 0, as in SQLite itself. bind() returns the statement so that calls can be
// chained; nothing runs until step().
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const QString &text)
    {
        // utf8 dies when this function returns, hence SQLITE_TRANSIENT, which makes SQLite copy
        // the bytes. A null QString is stored as empty text, not as NULL, because constData() is
        // never a null pointer; NOT NULL columns such as jobs.model accept it for that reason.
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int index, const QByteArray &blob)
    {
        sqlite3_bind_blob(m_stmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
    }
    [[nodiscard]] QString text(int column) const
    {
        // The length is asked for after the text, since a conversion to UTF-8 may change it. The
        // pointer is valid only until the next step, so the text is copied; NULL becomes a null
        // QString.
        const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return chars ? QString::fromUtf8(chars, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    [[nodiscard]] bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

SqliteStore::SqliteStore(const QString &path)
{
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening failed. It holds the error
        // message and still has to be closed, so the message is copied first.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + message);
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3_busy_timeout(m_db, 5000);
    // Foreign keys are set per connection and cannot be switched inside a transaction, so this has
    // to come before migrate().
    exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
    migrate();
}

SqliteStore::~SqliteStore()
{
    // Each Statement is local to a method and finalized by now; with one still open
    // sqlite3_close() would refuse.
    sqlite3_close(m_db);
}

int SqliteStore::latestSchemaVersion()
{
    return int(std::size(kMigrations));
}

// Runs a script of one or more statements and ignores any rows. It takes no lock itself: outside
// the constructor, its callers hold m_mutex.
void SqliteStore::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SQLite: " + message);
    }
}

// All missing steps run in one transaction, so a failure leaves the file at its old version. A new
// file reads as version 0 and gets both scripts; a file at version 1 starts with kMigrations[1]
// and ends at 2.
void SqliteStore::migrate()
{
    std::lock_guard lock(m_mutex);
    // Immediate: two processes opening the same file at once apply each step once.
    exec("BEGIN IMMEDIATE");
    try {
        int version = 0;
        {
            Statement read(m_db, "PRAGMA user_version");
            if (read.step())
                version = int(read.integer(0));
        }
        if (version > latestSchemaVersion())
            throw std::runtime_error("the database was written by a newer version of the service (schema "
                                     + std::to_string(version) + ")");
        for (int next = version; next < latestSchemaVersion(); ++next) {
            exec(kMigrations[next]);
            exec(("PRAGMA user_version = " + std::to_string(next + 1)).c_str());
        }
        exec("COMMIT");
    } catch (...) {
        // Called directly rather than through exec(), whose exception would replace the one being
        // handled if the rollback failed.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

int SqliteStore::schemaVersion()
{
    std::lock_guard lock(m_mutex);
    Statement read(m_db, "PRAGMA user_version");
    return read.step() ? int(read.integer(0)) : 0;
}

void SqliteStore::createUser(const UserRecord &user)
{
    std::lock_guard lock(m_mutex);
    Statement insert(m_db, "INSERT INTO users(uid, created_at, disabled) VALUES(?, ?, ?)");
    insert.bind(1, user.uid).bind(2, user.createdAt).bind(3, std::int64_t(user.disabled ? 1 : 0)).step();
}

std::optional<UserRecord> SqliteStore::user(const QString &uid)
{
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT uid, created_at, disabled FROM users WHERE uid = ?");
    select.bind(1, uid);
    if (!select.step())
        return std::nullopt;
    return UserRecord{select.text(0), select.integer(1), select.integer(2) != 0};
}

void SqliteStore::setUserDisabled(const QString &uid, bool disabled)
{
    std::lock_guard lock(m_mutex);
    Statement update(m_db, "UPDATE users SET disabled = ? WHERE uid = ?");
    update.bind(1, std::int64_t(disabled ? 1 : 0)).bind(2, uid).step();
}

// The foreign key requires the user to exist; an unknown uid throws, and so does a hash that is
// already stored.
void SqliteStore::addRefreshToken(const QByteArray &tokenHash, const QString &uid, std::int64_t createdAt)
{
    std::lock_guard lock(m_mutex);
    Statement insert(m_db, "INSERT INTO refresh_tokens(token_hash, uid, created_at) VALUES(?, ?, ?)");
    insert.bind(1, tokenHash).bind(2, uid).bind(3, createdAt).step();
}

std::optional<QString> SqliteStore::rotateRefreshToken(const QByteArray &oldHash, const QByteArray &newHash,
                                                       std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    exec("BEGIN IMMEDIATE");
    try {
        std::optional<QString> uid;
        {
            // Deleting the token and reading its owner is one statement, so of two calls with the
            // same old hash only the first gets a uid; the second stores no successor and returns
            // nothing.
            Statement take(m_db, "DELETE FROM refresh_tokens WHERE token_hash = ? RETURNING uid");
            take.bind(1, oldHash);
            if (take.step())
                uid = take.text(0);
            // Runs the DELETE to its end, and the enclosing block finalizes it, before the
            // transaction goes on.
            while (take.step()) {
            }
        }
        if (uid) {
            Statement insert(m_db, "INSERT INTO refresh_tokens(token_hash, uid, created_at) VALUES(?, ?, ?)");
            insert.bind(1, newHash).bind(2, *uid).bind(3, now).step();
        }
        exec("COMMIT");
        return uid;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t SqliteStore::recordJobStart(const JobStart &start)
{
    std::lock_guard lock(m_mutex);
    Statement insert(m_db, "INSERT INTO jobs(uid, task, model, input_bytes, photo_width, photo_height, "
                           "started_at_ms) VALUES(?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, start.uid)
        .bind(2, start.task)
        .bind(3, start.model)
        .bind(4, start.inputBytes)
        .bind(5, std::int64_t(start.photoWidth))
        .bind(6, std::int64_t(start.photoHeight))
        .bind(7, start.startedAtMs)
        .step();
    // This value belongs to the connection, so it has to be read before the mutex is released, or
    // another thread's insert could change it.
    return sqlite3_last_insert_rowid(m_db);
}

void SqliteStore::recordJobEnd(std::int64_t jobId, const JobEnd &end)
{
    std::lock_guard lock(m_mutex);
    Statement update(m_db, "UPDATE jobs SET ended_at_ms = ?, outcome = ?, message = ?, output_bytes = ? "
                           "WHERE id = ?");
    update.bind(1, end.endedAtMs).bind(2, end.outcome).bind(3, end.message).bind(4, end.outputBytes).bind(5, jobId).step();
}

std::vector<JobRecord> SqliteStore::jobs(int limit)
{
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT id, uid, task, model, input_bytes, photo_width, photo_height, started_at_ms, "
                           "ended_at_ms, outcome, message, output_bytes FROM jobs ORDER BY id DESC LIMIT ?");
    select.bind(1, std::int64_t(limit));
    std::vector<JobRecord> records;
    while (select.step()) {
        JobRecord record;
        record.id = select.integer(0);
        record.start = {select.text(1), select.text(2), select.text(3), select.integer(4),
                        int(select.integer(5)), int(select.integer(6)), select.integer(7)};
        // ended_at_ms stays NULL until recordJobEnd(), and such a job is returned without an end.
        // The braces follow the field order of JobEnd, with the time last, not the column order.
        if (!select.isNull(8))
            record.end = JobEnd{select.text(9), select.text(10), select.integer(11), select.integer(8)};
        records.push_back(std::move(record));
    }
    return records;
}

bool SqliteStore::admitSignUp(const QString &address, std::int64_t now, int perWindow, std::int64_t windowSeconds)
{
    std::lock_guard lock(m_mutex);
    // Forget addresses whose window has passed, so a scan of many addresses cannot
    // grow the table without end.
    for (auto it = m_signUps.begin(); it != m_signUps.end();) {
        // Times are kept in the order they were added, so the loop can stop at the first that
        // still counts. With a window of 3600, a sign-up at 1000 is dropped from 4600 on.
        while (!it->empty() && it->front() <= now - windowSeconds)
            it->pop_front();
        it = it->empty() ? m_signUps.erase(it) : std::next(it);
    }
    auto &attempts = m_signUps[address];
    // A refused sign-up is not recorded, so repeated tries do not extend the wait.
    if (int(attempts.size()) >= perWindow)
        return false;
    attempts.push_back(now);
    return true;
}

void SqliteStore::addResult(const ResultEntry &entry)
{
    std::lock_guard lock(m_mutex);
    Statement insert(m_db, "INSERT INTO results(id, mime, file_name, expires_at) VALUES(?, ?, ?, ?)");
    insert.bind(1, entry.id).bind(2, entry.mime).bind(3, entry.fileName).bind(4, entry.expiresAt).step();
}

// An expired entry is still returned until takeExpiredResults() removes it, so the caller has to
// compare expiresAt. The size keeps its default of 0.
std::optional<ResultEntry> SqliteStore::result(const QString &id)
{
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT id, mime, file_name, expires_at FROM results WHERE id = ?");
    select.bind(1, id);
    if (!select.step())
        return std::nullopt;
    return ResultEntry{select.text(0), select.text(1), select.text(2), select.integer(3)};
}

std::vector<ResultEntry> SqliteStore::takeExpiredResults(std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    // RETURNING hands back the deleted rows, because the caller needs their file names to remove
    // the files afterwards.
    Statement take(m_db, "DELETE FROM results WHERE expires_at <= ? RETURNING id, mime, file_name, expires_at");
    take.bind(1, now);
    std::vector<ResultEntry> expired;
    while (take.step())
        expired.push_back({take.text(0), take.text(1), take.text(2), take.integer(3)});
    return expired;
}

void SqliteStore::addResultWithBytes(const ResultEntry &, const QByteArray &)
{
    throw std::logic_error("the SQLite store keeps result files, not their bytes");
}

std::optional<QByteArray> SqliteStore::resultBytes(const QString &, std::int64_t, std::int64_t, std::int64_t)
{
    return std::nullopt;
}

} // namespace Velmora::Service
