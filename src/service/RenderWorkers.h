#pragma once

// Render workers of a many-process deployment: threads that claim jobs from the shared
// render queue (FOR UPDATE SKIP LOCKED), hold each under a lease they keep renewing,
// render it and store the image as a result. A worker that dies stops renewing; its
// job is claimed again once the lease runs out, at most `maxAttempts` times in all.

#include "JobDispatcher.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Velmora::Service {

struct WorkerSettings {
    QString connectionString;
    QString name;             // unique per process: the queue records who holds a job
    int threads = 1;          // jobs rendered at once
    int leaseSeconds = 30;    // a job whose worker renewed nothing for this long is free again
    int pollIntervalMs = 1000; // fallback when no notification comes
    int maxAttempts = 2;
    std::int64_t resultLifetimeSeconds = 3600;
    bool logJobs = true;      // one line per finished render on stderr
};

class RenderWorkers
{
public:
    RenderWorkers(EngineSet engines, WorkerSettings settings);
    ~RenderWorkers(); // stop(false)

    // Connects every thread; throws PgError when the database cannot be reached.
    void start();
    // finishRunning: claims nothing more, lets running jobs end and stores them.
    // Otherwise running jobs are cancelled and their workers report them so.
    void stop(bool finishRunning);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
};

} // namespace Velmora::Service
