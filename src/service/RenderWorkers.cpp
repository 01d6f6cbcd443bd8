/*
 * Worker threads take jobs from a PostgreSQL table one at a time: claim() marks a row as running,
 * render() turns its payload into an image or an error, and complete() writes the outcome back. A
 * further thread, in keepLeases(), extends the leases of the jobs in `running` and raises their
 * cancel flags. The threads share one State under its mutex, but each has its own database
 * connection. On shutdown the lease thread leaves last, so a render that is allowed to finish
 * keeps its job until then.
 */
#include "RenderWorkers.h"

#include "IdTokens.h"
#include "PgConnection.h"
#include "PostgresJobQueue.h"
#include "QueuedJob.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace Velmora::Service {

using Engines::EngineError;
using Engines::EngineOutput;

namespace {

// The attempt number identifies the claim: complete() compares it with the row, so an outcome from
// an earlier attempt cannot overwrite a later one, even within one process.
struct Claim {
    std::int64_t id = 0;
    int attempt = 0;
    QByteArray payload;
};

} // namespace

// Shared by RenderWorkers and its threads. The mutex guards the two stop flags, activeThreads and
// the `running` map; engines and settings are filled in before the threads start and only read
// afterwards. The flags in the map are atomic because a renderer reads its own without the mutex.
struct RenderWorkers::State {
    EngineSet engines;
    WorkerSettings settings;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool cancelRunning = false;
    int activeThreads = 0; // claiming threads still running; leases are kept until none is
    // The jobs this process renders now, with the flag their renderer watches.
    std::map<std::int64_t, std::shared_ptr<std::atomic<bool>>> running;

    [[nodiscard]] bool isStopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void pause(int milliseconds)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping; });
    }

    // Picks the free job with the lowest id and takes it in one statement; SKIP LOCKED passes over
    // rows another worker is claiming instead of waiting for them. With maxAttempts 2, a queued
    // job becomes attempt 1; if its lease lapses, 1 < 2 lets it be claimed as attempt 2; after a
    // second lapse 2 < 2 fails and the row is left to failExhaustedJobs().
    std::optional<Claim> claim(PgConnection &db)
    {
        const PgResult row = db.exec(R"sql(
            WITH next AS (
                SELECT id FROM render_queue
                 WHERE state = 'queued'
                    OR (state = 'running' AND lease_until < now() AND attempts < $3)
                 ORDER BY id
                 LIMIT 1
                 FOR UPDATE SKIP LOCKED)
            UPDATE render_queue q
               SET state = 'running', attempts = q.attempts + 1, worker = $1,
                   lease_until = now() + make_interval(secs => $2)
              FROM next
             WHERE q.id = next.id
         RETURNING q.id, q.attempts, q.payload)sql",
                                     {settings.name, settings.leaseSeconds, settings.maxAttempts},
                                     PgConnection::Results::binary);
        if (row.rows() == 0)
            return std::nullopt;
        // Binary results carry integers in network byte order, whatever their width: the bytes 00
        // 00 01 02 give 258. The cast to std::uint8_t keeps a byte of 0x80 or more from being
        // sign-extended over the higher bits.
        const auto bigEndian = [](const QByteArray &bytes) {
            std::int64_t value = 0;
            for (const char c : bytes)
                value = (value << 8) | std::uint8_t(c);
            return value;
        };
        return Claim{bigEndian(row.bytes(0, 0)), int(bigEndian(row.bytes(0, 1))), row.bytes(0, 2)};
    }

    // Turns failures, exceptions included, into an EngineError value, so that the job is completed
    // as failed and not tried again. An exception let through would also leave work(), which
    // catches only PgError, and end the process.
    std::variant<EngineOutput, EngineError> render(const Claim &claim, const std::atomic<bool> &cancelled)
    {
        const auto job = decodeQueuedJob(claim.payload);
        if (!job)
            return EngineError(QStringLiteral("INTERNAL"),
                               QStringLiteral("The render worker could not read this job; is it of another version?"));
        const auto engine = engines.forTask(job->task);
        if (!engine)
            return EngineError(QStringLiteral("FAILED_PRECONDITION"),
                               QStringLiteral("This render service cannot run the task \"%1\".").arg(job->task));
        Engines::EngineContext context;
        context.cancelled = &cancelled;
        try {
            return engine->run(*job, context);
        } catch (const EngineError &error) {
            return error;
        } catch (const std::exception &error) {
            return EngineError(QStringLiteral("INTERNAL"),
                               QStringLiteral("The renderer failed: %1").arg(QString::fromUtf8(error.what())));
        } catch (...) {
            return EngineError(QStringLiteral("INTERNAL"), QStringLiteral("The renderer failed."));
        }
    }

    // Stores the outcome if this worker still holds the job; false when the lease
    // was lost and another worker owns the job now (its outcome is the one kept).
    bool complete(PgConnection &db, const Claim &claim, const std::variant<EngineOutput, EngineError> &outcome)
    {
        // The queue row, the result and the notification are committed together. PostgreSQL
        // delivers a notification at commit, so a listener that wakes up finds the finished row
        // and its image.
        PgTransaction transaction(db);
        QString state = QStringLiteral("done");
        QString status = QStringLiteral("OK");
        QString message;
        QString resultId;
        QString mime;
        std::int64_t size = 0;
        if (const auto *error = std::get_if<EngineError>(&outcome)) {
            status = error->status();
            message = error->message();
            state = status == QStringLiteral("CANCELLED") ? QStringLiteral("cancelled") : QStringLiteral("failed");
        } else {
            const auto &output = std::get<EngineOutput>(outcome);
            resultId = randomHex(16);
            mime = output.mime;
            size = output.bytes.size();
        }
        // The WHERE clause is the ownership test: worker and attempt must still be those of this
        // claim. It comes before the result is inserted, so a worker that lost its job leaves no
        // image behind.
        const PgResult updated = db.exec(R"sql(
            UPDATE render_queue
               SET state = $4, outcome = $5, message = $6, result_id = $7, result_mime = $8, result_size = $9,
                   payload = NULL, lease_until = NULL, finished_at = now()
             WHERE id = $1 AND worker = $2 AND attempts = $3 AND state = 'running'
         RETURNING id)sql",
                                         {claim.id, settings.name, claim.attempt, state, status, message,
                                          resultId.isEmpty() ? PgParam::null() : PgParam(resultId),
                                          mime.isEmpty() ? PgParam::null() : PgParam(mime), size});
        if (updated.rows() == 0)
            return false;
        if (const auto *output = std::get_if<EngineOutput>(&outcome)) {
            db.exec("INSERT INTO results(id, mime, bytes, expires_at) VALUES ($1, $2, $3, $4)",
                    {resultId, mime, PgParam::bytes(output->bytes),
                     std::int64_t(QDateTime::currentSecsSinceEpoch() + settings.resultLifetimeSeconds)});
        }
        db.exec("SELECT pg_notify('velmora_job_done', $1)", {QString::number(claim.id)});
        transaction.commit();
        return true;
    }

    void work(int index)
    {
        // Declared before `db` and therefore destroyed after it: the connection is closed by the
        // time the count drops. The notification lets keepLeases() see at once that the last
        // claiming thread has gone.
        struct Leaving {
            State *state;
            ~Leaving()
            {
                std::lock_guard lock(state->mutex);
                --state->activeThreads;
                state->changed.notify_all();
            }
        } leaving{this};
        std::unique_ptr<PgConnection> db;
        while (!isStopping()) {
            try {
                if (!db || db->isBroken()) {
                    db = std::make_unique<PgConnection>(settings.connectionString);
                    db->run("LISTEN velmora_job_queued");
                }
                (void)db->takeNotifications();
                if (index == 0)
                    failExhaustedJobs(*db, settings.maxAttempts);
                // Notifications read before this query can be dropped, since their jobs were
                // committed before they were sent and the query sees them. One that turns up after
                // an empty claim may mean new work.
                const auto claimed = claim(*db);
                // The wait below is capped at 250 ms even when the poll interval is longer,
                // because stop() signals the condition variable, not the socket; an idle thread
                // notices the stop when the wait ends.
                if (!claimed) {
                    // A notification that arrived while a statement ran is already read
                    // off the socket: waiting on the socket would not see it.
                    if (!db->takeNotifications().empty())
                        continue;
                    // Woken by a new job's notification, or by the poll interval for
                    // jobs whose lease ran out (nobody announces those).
                    db->waitReadable(std::min(settings.pollIntervalMs, 250));
                    continue;
                }
                runClaim(*db, *claimed);
            } catch (const PgError &error) {
                // Also reached when complete() fails after a render: that outcome is dropped, the
                // job is no longer in `running`, and its lease runs out, so that it can be claimed
                // again if attempts remain.
                std::fprintf(stderr, "velmora-server: worker %s: %s\n", qPrintable(settings.name), error.what());
                db.reset();
                pause(settings.pollIntervalMs);
            }
        }
    }

    void runClaim(PgConnection &db, const Claim &claim)
    {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        {
            // stop() sets cancelRunning and raises the registered flags under this mutex. A job
            // that was claimed before that but not yet registered picks up the cancellation here.
            std::lock_guard lock(mutex);
            if (cancelRunning)
                cancelled->store(true);
            running.emplace(claim.id, cancelled);
        }
        const auto outcome = render(claim, *cancelled);
        {
            std::lock_guard lock(mutex);
            running.erase(claim.id);
        }
        const bool kept = complete(db, claim, outcome);
        if (settings.logJobs) {
            const auto *error = std::get_if<EngineError>(&outcome);
            std::fprintf(stderr, "velmora-server: worker %s finished job %lld (attempt %d): %s%s\n",
                         qPrintable(settings.name), static_cast<long long>(claim.id), claim.attempt,
                         error ? qPrintable(error->status()) : "rendered",
                         kept ? "" : ", discarded: the lease had passed to another worker");
            std::fflush(stderr);
        }
    }

    // Renews the lease of every running job and passes on cancellations; a job
    // whose lease was lost is stopped, since another worker may have it now.
    void keepLeases()
    {
        std::unique_ptr<PgConnection> db;
        // A third of the lease, kept between 200 and 2000 ms: a 3 s lease is renewed every 1000
        // ms, a 30 s lease every 2000 ms rather than 10000. The same round picks up
        // cancel_requested, so the upper bound also limits how long a cancellation goes unseen.
        const int period = std::clamp(settings.leaseSeconds * 1000 / 3, 200, 2000);
        const auto done = [this] {
            std::lock_guard lock(mutex);
            return stopping && activeThreads == 0;
        };
        while (!done()) {
            {
                // Not woken by the stop itself: running renders still need their leases.
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::milliseconds(period),
                                 [this] { return stopping && activeThreads == 0; });
            }
            const auto ids = runningIds();
            if (ids.empty())
                continue;
            try {
                if (!db || db->isBroken())
                    db = std::make_unique<PgConnection>(settings.connectionString);
                QStringList list;
                for (const auto id : ids)
                    list << QString::number(id);
                const PgResult rows = db->exec(R"sql(
                    UPDATE render_queue SET lease_until = now() + make_interval(secs => $2)
                     WHERE worker = $1 AND state = 'running' AND id = ANY($3::bigint[])
                 RETURNING id, cancel_requested)sql",
                                               {settings.name, settings.leaseSeconds,
                                                QStringLiteral("{%1}").arg(list.join(QLatin1Char(',')))});
                // Maps each renewed id to its cancel_requested value. An id that is missing was no
                // longer this worker's running job when the update ran.
                std::map<std::int64_t, bool> held;
                for (int r = 0; r < rows.rows(); ++r)
                    held[rows.integer(r, 0)] = rows.boolean(r, 1);
                std::lock_guard lock(mutex);
                // Only the jobs this round renewed: one claimed while the update ran was
                // not in it, and is not lost.
                for (const auto id : ids) {
                    const auto job = running.find(id);
                    if (job == running.end())
                        continue;
                    const auto it = held.find(id);
                    if (it == held.end() || it->second)
                        job->second->store(true);
                }
            } catch (const PgError &error) {
                std::fprintf(stderr, "velmora-server: worker %s: lease: %s\n", qPrintable(settings.name),
                             error.what());
                db.reset();
            }
        }
    }

    std::vector<std::int64_t> runningIds()
    {
        std::lock_guard lock(mutex);
        std::vector<std::int64_t> ids;
        for (const auto &entry : running)
            ids.push_back(entry.first);
        return ids;
    }
};

RenderWorkers::RenderWorkers(EngineSet engines, WorkerSettings settings) : m_state(std::make_shared<State>())
{
    m_state->engines = std::move(engines);
    m_state->settings = std::move(settings);
    m_state->settings.threads = std::max(1, m_state->settings.threads);
    m_state->settings.leaseSeconds = std::max(1, m_state->settings.leaseSeconds);
}

RenderWorkers::~RenderWorkers()
{
    stop(false);
}

void RenderWorkers::start()
{
    // Fail early, in the caller, when the database cannot be reached.
    PgConnection probe(m_state->settings.connectionString);
    (void)probe.exec("SELECT 1 FROM render_queue LIMIT 1");
    // Set before any claiming thread exists, since each one subtracts itself on leaving. The lease
    // thread is not counted: it waits for this number to reach zero.
    m_state->activeThreads = m_state->settings.threads;
    for (int i = 0; i < m_state->settings.threads; ++i)
        m_threads.emplace_back([state = m_state, i] { state->work(i); });
    m_threads.emplace_back([state = m_state] { state->keepLeases(); });
}

// Blocks until the threads have ended, in both modes; cancelling only raises the flags the
// renderers watch. A second call finds no threads to join. Nothing clears `stopping`, so the
// workers cannot be put to work again afterwards.
void RenderWorkers::stop(bool finishRunning)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        if (!finishRunning) {
            m_state->cancelRunning = true;
            for (auto &entry : m_state->running)
                entry.second->store(true);
        }
    }
    m_state->changed.notify_all();
    for (auto &thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
}

} // namespace Velmora::Service
