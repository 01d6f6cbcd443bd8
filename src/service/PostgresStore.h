#pragma once

#include "PgConnection.h"
#include "ServiceStore.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Velmora::Service {

// A few connections to one database, lent out one statement sequence at a time.
// A connection that broke is dropped instead of returned, so the next borrower
// connects afresh (the database restarted, a proxy cut idle links).
class PgPool
{
public:
    PgPool(QString connectionString, int maxConnections);

    // Runs `work` on a connection of the pool. Throws PgError.
    template<typename Work>
    auto with(Work &&work)
    {
        Lease lease(*this);
        return work(*lease.connection);
    }

    [[nodiscard]] const QString &connectionString() const { return m_connectionString; }

private:
    struct Lease {
        explicit Lease(PgPool &pool);
        ~Lease();
        PgPool &pool;
        std::unique_ptr<PgConnection> connection;
    };

    QString m_connectionString;
    int m_maxConnections;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    int m_open = 0;
};

// The store shared by every process of a deployment: accounts, job records and the
// finished images themselves, so that any API process can serve any result URL.
// Also holds the render queue (see PostgresJobQueue and RenderWorkers).
class PostgresStore final : public ServiceStore
{
public:
    // Connects and applies pending migrations under an advisory lock, so that
    // processes starting together migrate once. Throws PgError.
    explicit PostgresStore(const QString &connectionString, int maxConnections = 8);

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
    void addResult(const ResultEntry &entry) override;
    std::optional<ResultEntry> result(const QString &id) override;
    std::vector<ResultEntry> takeExpiredResults(std::int64_t now) override;
    int schemaVersion() override;

    bool keepsResultBytes() const override { return true; }
    void addResultWithBytes(const ResultEntry &entry, const QByteArray &bytes) override;
    std::optional<QByteArray> resultBytes(const QString &id, std::int64_t now, std::int64_t offset,
                                          std::int64_t length) override;
    // Counted in the database, so that every API process behind a balancer shares
    // one count per address.
    bool admitSignUp(const QString &address, std::int64_t now, int perWindow, std::int64_t windowSeconds) override;

    [[nodiscard]] PgPool &pool() { return m_pool; }

private:
    void migrate();

    PgPool m_pool;
};

} // namespace Velmora::Service
