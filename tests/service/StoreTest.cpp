/*
 * Checks the SQLite store on real files in temporary folders. Opening a store brings its schema up
 * to date, so two tests first prepare a file with plain SQL and then construct the store on it.
 * The last test follows refresh tokens through a chain of replacements.
 */
#include "service/SqliteStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using Velmora::Service::SqliteStore;

namespace {

// Runs SQL on the file without going through the store, creating the file if needed. A failed open
// only ends this helper, not the calling test. The connection is closed before returning, so the
// store can open the file alone.
void execute(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

TEST(ServiceStore, ANewStoreIsAtTheLatestSchema)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SqliteStore store(dir.filePath(QStringLiteral("s.sqlite")));
    EXPECT_EQ(store.schemaVersion(), SqliteStore::latestSchemaVersion());
}

TEST(ServiceStore, AnOlderStoreIsMigratedKeepingItsRows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.sqlite"));
    // The first schema, as an earlier build left it, with one user and one job.
    execute(path, R"sql(
        CREATE TABLE users (uid TEXT PRIMARY KEY, created_at INTEGER NOT NULL, disabled INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE refresh_tokens (token_hash BLOB PRIMARY KEY, uid TEXT NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
                                     created_at INTEGER NOT NULL);
        CREATE INDEX refresh_tokens_uid ON refresh_tokens(uid);
        CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL, task TEXT NOT NULL,
                           model TEXT NOT NULL DEFAULT '', input_bytes INTEGER NOT NULL DEFAULT 0,
                           started_at_ms INTEGER NOT NULL, ended_at_ms INTEGER, outcome TEXT, message TEXT,
                           output_bytes INTEGER);
        CREATE TABLE results (id TEXT PRIMARY KEY, mime TEXT NOT NULL, file_name TEXT NOT NULL, expires_at INTEGER NOT NULL);
        CREATE INDEX results_expiry ON results(expires_at);
        INSERT INTO users VALUES ('old-user', 5, 0);
        INSERT INTO jobs(uid, task, started_at_ms) VALUES ('old-user', 'sky', 7);
        PRAGMA user_version = 1;
    )sql");
    // The file says user_version 1, so the constructor has to migrate it before the store is
    // usable.
    SqliteStore store(path);
    EXPECT_EQ(store.schemaVersion(), SqliteStore::latestSchemaVersion());
    ASSERT_TRUE(store.user(QStringLiteral("old-user")));
    const auto jobs = store.jobs(5);
    ASSERT_EQ(jobs.size(), 1u);
    // The first schema has no photo size, so a migrated row reads as 0.
    EXPECT_EQ(jobs[0].start.photoWidth, 0);
    const auto id = store.recordJobStart({QStringLiteral("old-user"), QStringLiteral("upscale"), QString(), 10, 640, 480, 9});
    // The new job must come first, ahead of the migrated one, and have the size columns the old
    // table lacked.
    EXPECT_EQ(store.jobs(1).at(0).id, id);
    EXPECT_EQ(store.jobs(1).at(0).start.photoHeight, 480);
}

TEST(ServiceStore, AStoreFromANewerBuildIsNotTouched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("s.sqlite"));
    // 999 stands for a schema beyond the latest one known here, and the constructor must throw
    // instead of opening it.
    execute(path, "PRAGMA user_version = 999;");
    EXPECT_THROW(SqliteStore store(path), std::runtime_error);
}

TEST(ServiceStore, RotatingAnUnknownTokenStoresNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SqliteStore store(dir.filePath(QStringLiteral("s.sqlite")));
    // Tokens refer to a user, so the user is created first.
    store.createUser({QStringLiteral("u"), 1, false});
    store.addRefreshToken("h1", QStringLiteral("u"), 1);
    // An unknown token yields no user, and h2 stays free for the next call.
    EXPECT_FALSE(store.rotateRefreshToken("nope", "h2", 2));
    EXPECT_EQ(store.rotateRefreshToken("h1", "h2", 2), QStringLiteral("u"));
    // The rotation above used up h1, so presenting it again fails while its successor h2 still
    // works.
    EXPECT_FALSE(store.rotateRefreshToken("h1", "h3", 3));
    EXPECT_EQ(store.rotateRefreshToken("h2", "h3", 3), QStringLiteral("u"));
}
