#pragma once

// A throw-away PostgreSQL server for tests and benchmarks: Debian's binaries, a data
// directory in a temporary folder, a free port on 127.0.0.1, trust authentication for
// local connections only. PostgreSQL refuses to run as root; a root caller runs it as
// the `postgres` account the package creates.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class LocalPostgres
{
public:
    LocalPostgres();
    ~LocalPostgres();
    LocalPostgres(const LocalPostgres &) = delete;
    LocalPostgres &operator=(const LocalPostgres &) = delete;

    // The folder of initdb and postgres, or empty when PostgreSQL is not installed.
    [[nodiscard]] static QString binDirectory();

    // Creates the cluster and starts the server; false with the reason when it cannot.
    bool start(QString *why);
    void stop();

    [[nodiscard]] int port() const { return m_port; }
    // A new, empty database; its URL.
    [[nodiscard]] QString createDatabase(QString *why);
    [[nodiscard]] QString url(const QString &database) const;

    // Runs a program as the user the server runs as (a root caller cannot run
    // PostgreSQL's tools as itself).
    [[nodiscard]] QStringList asServerUser(const QStringList &command) const;

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
    int m_databases = 0;
    bool m_asPostgresUser = false;
};

// A free TCP port on 127.0.0.1 at the time of the call.
[[nodiscard]] int freeLocalPort();
