#pragma once

#include "ServiceStore.h"

#include <QHash>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>

struct sqlite3;

namespace Velmora::Service {

// The single-machine store: one SQLite file, one connection guarded by a mutex
// (the service's statements are short; the rendering happens outside it).
class SqliteStore final : public ServiceStore
{
public:
    // Opens or creates the database and applies pending migrations.
    // Throws std::runtime_error with SQLite's message when it cannot.
    explicit SqliteStore(const QString &path);
    ~SqliteStore() override;

    // The newest schema this build knows.
    static int latestSchemaVersion();

    void createUser(const UserRecord &user) override;
    std::optional<UserRecord> user(const QString &uid) override;
    void setUserDisabled(const QString &uid, bool disabled) override;
    void addRefreshToken(const QByteArray &tokenHash, const QString &uid, std::int64_t createdAt) override;
    std::optional<QString> rotateRefreshToken(const QByteArray &oldHash, const QByteArray &newHash,
                                              std::int64_t now) override;
    std::int64_t recordJobStart(const JobStart &start) override;
    void recordJobEnd(std::int64_t jobId, const JobEnd &end) override;
    std::vector<JobRecord> jobs(int limit) override;
    // Counted in memory: one machine runs one service on its SQLite file.
    bool admitSignUp(const QString &address, std::int64_t now, int perWindow, std::int64_t windowSeconds) override;
    void addResult(const ResultEntry &entry) override;
    std::optional<ResultEntry> result(const QString &id) override;
    std::vector<ResultEntry> takeExpiredResults(std::int64_t now) override;
    int schemaVersion() override;
    // Results live in files beside this store; it keeps only their index.
    void addResultWithBytes(const ResultEntry &entry, const QByteArray &bytes) override;
    std::optional<QByteArray> resultBytes(const QString &id, std::int64_t now, std::int64_t offset,
                                          std::int64_t length) override;

private:
    void migrate();
    void exec(const char *sql);

    std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
    QHash<QString, std::deque<std::int64_t>> m_signUps; // under m_mutex
};

} // namespace Velmora::Service
