#pragma once

// Velmora's render service: anonymous accounts, the callable function "generate",
// its jobs and their results, served over HTTP on one address. The application
// starts one inside itself; `velmora-server` runs one for many users.

#include "engines/Engine.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace Velmora::Service {

// What one process of a deployment does. With the single-machine SQLite store only
// `all` exists; with a shared PostgreSQL database, API processes take calls and put
// them in the render queue, and worker processes render them.
enum class ServiceRole { all, api, worker };

struct ServiceConfig {
    QString listenAddress = QStringLiteral("127.0.0.1");
    std::uint16_t port = 0;  // 0: the system picks one
    QString dataDirectory;   // SQLite store, signing key, result files
    QString database;        // empty: SQLite in dataDirectory; "postgresql://…": a shared database
    ServiceRole role = ServiceRole::all;
    QString workerName;      // how the render queue names this process; empty: host and process id
    int leaseSeconds = 30;   // a queued job whose worker went silent this long is claimed again
    int queuePollIntervalMs = 1000;
    QString apiKey;          // the key callers pass as ?key=
    int workers = 0;         // 0: one per core
    std::int64_t maxBodyBytes = std::int64_t(128) << 20;
    QString providerUrl;     // empty: no image-model provider
    QString providerKeyFile; // read when the provider is used; never logged
    QString resourceDirectory; // empty: the application's own resource folder
    bool logRequests = true; // one line per request on stderr
    // False: each connection carries one call and is closed after it, so that stopping
    // never waits for a caller's idle connection (the service inside the application).
    bool keepConnectionsOpen = true;

    int queueLimit = -1;      // calls that may wait for a worker; -1: four per worker
    bool providerRendersSky = false; // forward sky tasks to the provider as well
    QString publicUrl;        // base of result URLs behind a proxy; empty: the Host the caller used
    QString signingKeyFile;   // empty: "signing-key" in dataDirectory
    QString issuer = QStringLiteral("velmora-render-service");
    std::int64_t resultLifetimeSeconds = 3600;
    int resultSweepIntervalMs = 60'000;
    int signUpsPerAddressPerHour = 30;
    // The operator's load balancers: on connections from these addresses the caller's
    // address is the last one in X-Forwarded-For (for the sign-up limit).
    QStringList trustedProxies;

    // Renderers to use instead of the built-in ones (tests, embedding programs).
    std::shared_ptr<Engines::Engine> skyEngine;
    std::shared_ptr<Engines::Engine> upscaleEngine;
    std::shared_ptr<Engines::Engine> editEngine;
};

enum class StopMode {
    finishRunning, // operators' SIGTERM: refuse new calls, let running jobs end
    cancelRunning, // the application quitting: cancel everything, return at once
};

class RenderService
{
public:
    explicit RenderService(ServiceConfig config);
    ~RenderService(); // stops with cancelRunning if still running
    RenderService(const RenderService &) = delete;
    RenderService &operator=(const RenderService &) = delete;

    // Opens the store, binds the address and starts serving on the service's own threads.
    // Returns once it listens; false with a message when it cannot.
    [[nodiscard]] bool start(QString *errorMessage = nullptr);
    void stop(StopMode mode);

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] QString baseUrl() const; // "http://127.0.0.1:PORT"
    [[nodiscard]] const ServiceConfig &config() const; // apiKey and dataDirectory filled in by start()

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Velmora::Service
