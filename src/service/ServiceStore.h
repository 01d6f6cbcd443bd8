#pragma once

// Where the render service keeps what outlives one call: accounts, refresh tokens,
// job records and the index of stored results. One implementation per database;
// everything above talks to this interface only, so a deployment can swap SQLite
// for a shared database without touching the HTTP or job code.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Velmora::Service {

struct UserRecord {
    QString uid;
    std::int64_t createdAt = 0; // seconds since the epoch
    bool disabled = false;
};

struct JobStart {
    QString uid;
    QString task;
    QString model;            // empty: the service's own renderer
    std::int64_t inputBytes = 0;
    int photoWidth = 0;
    int photoHeight = 0;
    std::int64_t startedAtMs = 0;
};

struct JobEnd {
    QString outcome;          // "OK" or the protocol's status name
    QString message;          // empty on success; never a prompt or a token
    std::int64_t outputBytes = 0;
    std::int64_t endedAtMs = 0;
};

struct JobRecord {
    std::int64_t id = 0;
    JobStart start;
    std::optional<JobEnd> end;
};

struct ResultEntry {
    QString id;               // 32 lowercase hex digits
    QString mime;
    QString fileName;         // inside the service's result folder
    std::int64_t expiresAt = 0;
    std::int64_t size = 0; // of the bytes a shared store keeps; 0 for a file
};

class ServiceStore
{
public:
    virtual ~ServiceStore() = default;

    // Accounts.
    virtual void createUser(const UserRecord &user) = 0;
    [[nodiscard]] virtual std::optional<UserRecord> user(const QString &uid) = 0;
    virtual void setUserDisabled(const QString &uid, bool disabled) = 0;

    // Refresh tokens, by the hash of the token; the token itself is never stored.
    virtual void addRefreshToken(const QByteArray &tokenHash, const QString &uid, std::int64_t createdAt) = 0;
    // Removes the token and, in the same transaction, stores its successor.
    // Returns the owner, or nothing when the old token is unknown (already used).
    [[nodiscard]] virtual std::optional<QString> rotateRefreshToken(const QByteArray &oldHash,
                                                                    const QByteArray &newHash,
                                                                    std::int64_t now) = 0;

    // Counts a sign-up from `address` unless that address already made `perWindow` of
    // them in the `windowSeconds` before `now`; false when it is refused. A store that
    // several processes share counts for all of them.
    [[nodiscard]] virtual bool admitSignUp(const QString &address, std::int64_t now, int perWindow,
                                           std::int64_t windowSeconds) = 0;

    // Job records.
    [[nodiscard]] virtual std::int64_t recordJobStart(const JobStart &start) = 0;
    virtual void recordJobEnd(std::int64_t jobId, const JobEnd &end) = 0;
    [[nodiscard]] virtual std::vector<JobRecord> jobs(int limit) = 0;

    // Results.
    virtual void addResult(const ResultEntry &entry) = 0;
    [[nodiscard]] virtual std::optional<ResultEntry> result(const QString &id) = 0;
    // Removes and returns every result that expired at or before `now`.
    [[nodiscard]] virtual std::vector<ResultEntry> takeExpiredResults(std::int64_t now) = 0;

    [[nodiscard]] virtual int schemaVersion() = 0;

    // A store that several processes share keeps each result's bytes itself, so any
    // of them can serve it; a single-machine store keeps files beside it instead.
    [[nodiscard]] virtual bool keepsResultBytes() const { return false; }
    virtual void addResultWithBytes(const ResultEntry &entry, const QByteArray &bytes) = 0;
    // Up to `length` bytes from `offset` of a result that is still valid at `now`
    // (fewer at its end). A result is read in pieces, so that a large image is
    // never held whole by the database, its client and the server at once.
    [[nodiscard]] virtual std::optional<QByteArray> resultBytes(const QString &id, std::int64_t now,
                                                                std::int64_t offset, std::int64_t length) = 0;
};

} // namespace Velmora::Service
