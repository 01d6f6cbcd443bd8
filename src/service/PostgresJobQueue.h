#pragma once

// Jobs through the shared database: the API process writes each call into the render
// queue and waits for a render worker (any process, any machine) to finish it. Outcomes
// arrive by LISTEN/NOTIFY; every pending job is also polled, so a lost notification
// (a dropped connection, a proxy in between) only delays an answer.

#include "JobDispatcher.h"

#include <QString>

#include <memory>
#include <thread>

namespace Velmora::Service {

struct QueueSettings {
    int maxWaiting = 64;       // calls of this process in the queue at once; more get RESOURCE_EXHAUSTED
    int pollIntervalMs = 1000; // fallback when no notification comes
    int maxAttempts = 2;       // claims of one job before it fails with INTERNAL
};

class PostgresJobQueue final : public JobDispatcher
{
public:
    // Connects; throws PgError when the database cannot be reached.
    PostgresJobQueue(QString connectionString, QueueSettings settings);
    ~PostgresJobQueue() override;

    std::shared_ptr<JobTicket> submit(Engines::EngineJob job) override;
    void shutdown(bool finishRunning) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_watcher;
};

// Fails, with INTERNAL and a message, every job whose lease ran out after its last
// allowed attempt, and tells the waiting API processes. Any process may run it.
void failExhaustedJobs(class PgConnection &db, int maxAttempts);

} // namespace Velmora::Service
