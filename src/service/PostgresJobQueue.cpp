/*
 * Submits jobs to the render_queue table and hands their outcomes back to the callers waiting on
 * tickets. submit() inserts a row and registers its ticket under the row's id in the shared State;
 * a single watcher thread hears of finished ids by notification or by polling, reads their final
 * rows and finishes the tickets. The same thread passes cancellations on to the table, fails
 * exhausted jobs and purges old rows. Submissions go through a small connection pool while the
 * watcher listens on a connection of its own. Shutdown closes the queue to new jobs first and
 * joins the watcher last.
 */
#include "PostgresJobQueue.h"

#include "PostgresStore.h"
#include "QueuedJob.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace Velmora::Service {

using Engines::EngineError;

// The state change and its notification are one statement, so they commit together and only for
// rows this call changed. With maxAttempts 2, a job whose lease ran out on attempt 2 fails here,
// while one on attempt 1 is left as it is. Clearing the payload frees the stored input.
void failExhaustedJobs(PgConnection &db, int maxAttempts)
{
    db.exec(R"sql(
        WITH failed AS (
            UPDATE render_queue
               SET state = 'failed', outcome = 'INTERNAL',
                   message = 'The render worker stopped while rendering this call, '
                             || attempts || ' times; it was not tried again.',
                   payload = NULL, lease_until = NULL, finished_at = now()
             WHERE state = 'running' AND lease_until < now() AND attempts >= $1
         RETURNING id)
        SELECT pg_notify('velmora_job_done', id::text) FROM failed)sql",
            {maxAttempts});
}

// Shared by the queue object and the watcher thread, which holds its own shared_ptr to it.
struct PostgresJobQueue::State {
    QueueSettings settings;
    PgPool pool;
    // Used by the watcher alone once it has started. It stays outside the pool because LISTEN
    // belongs to one database session.
    std::unique_ptr<PgConnection> listener;

    // Guards the four fields below. It is not held across a database call, so a slow statement
    // does not block submit().
    std::mutex mutex;
    // Jobs of this process without an answer yet, running ones included. Whoever takes a ticket
    // out of this map is the one that finishes it.
    std::map<std::int64_t, std::shared_ptr<JobTicket>> pending;
    // Set only after the request reached the database, so a statement that throws is tried again
    // on a later pass.
    std::map<std::int64_t, bool> cancelSent;
    bool closed = false;
    bool stop = false;

    State(QString connectionString, QueueSettings s) : settings(s), pool(std::move(connectionString), 4) {}

    // Reads the final state of the given jobs and hands each finished one to its caller.
    void collect(PgConnection &db, const std::vector<std::int64_t> &ids)
    {
        if (ids.empty())
            return;
        QStringList list;
        for (const auto id : ids)
            list << QString::number(id);
        // The ids travel as one array parameter: 3 and 7 become {3,7}. Jobs still queued or
        // running return no row, and their tickets stay pending.
        const PgResult rows = db.exec("SELECT id, state, outcome, message, result_id, result_mime, result_size "
                                      "FROM render_queue WHERE id = ANY($1::bigint[]) "
                                      "AND state IN ('done', 'failed', 'cancelled')",
                                      {QStringLiteral("{%1}").arg(list.join(QLatin1Char(',')))});
        for (int r = 0; r < rows.rows(); ++r) {
            const std::int64_t id = rows.integer(r, 0);
            std::shared_ptr<JobTicket> ticket;
            {
                std::lock_guard lock(mutex);
                const auto it = pending.find(id);
                // The ticket may be gone already, for instance when shutdown() took the whole map
                // between the query and this lookup.
                if (it == pending.end())
                    continue;
                ticket = it->second;
                pending.erase(it);
                cancelSent.erase(id);
            }
            // Failed and cancelled rows both end as an error, told apart by the outcome code.
            if (rows.text(r, 1) == QStringLiteral("done"))
                ticket->finishStored({rows.text(r, 4), rows.integer(r, 6)}, rows.text(r, 5));
            else
                ticket->finish(EngineError(rows.isNull(r, 2) ? QStringLiteral("INTERNAL") : rows.text(r, 2),
                                           rows.text(r, 3)));
        }
    }

    // Asks for the job of every call whose caller went away to be dropped or stopped.
    void sendCancellations(PgConnection &db)
    {
        // Ids are gathered under the mutex and sent after it is released, since each one costs a
        // round trip.
        std::vector<std::int64_t> toCancel;
        {
            std::lock_guard lock(mutex);
            for (const auto &[id, ticket] : pending) {
                if (ticket->isCancelled() && !cancelSent[id])
                    toCancel.push_back(id);
            }
        }
        for (const auto id : toCancel) {
            // A job still waiting is dropped at once; a running one is stopped by its
            // worker, which then reports it cancelled.
            db.exec(R"sql(
                WITH changed AS (
                    UPDATE render_queue
                       SET cancel_requested = true,
                           state = CASE WHEN state = 'queued' THEN 'cancelled' ELSE state END,
                           outcome = CASE WHEN state = 'queued' THEN 'CANCELLED' ELSE outcome END,
                           message = CASE WHEN state = 'queued' THEN 'The call was cancelled.' ELSE message END,
                           payload = CASE WHEN state = 'queued' THEN NULL ELSE payload END,
                           finished_at = CASE WHEN state = 'queued' THEN now() ELSE finished_at END
                     WHERE id = $1 AND state IN ('queued', 'running')
                 RETURNING id, state)
                SELECT pg_notify('velmora_job_done', id::text) FROM changed WHERE state = 'cancelled')sql",
                    {id});
            std::lock_guard lock(mutex);
            cancelSent[id] = true;
        }
    }

    // A copy, because collect() takes the same mutex itself and must not be called with it held.
    std::vector<std::int64_t> pendingIds()
    {
        std::lock_guard lock(mutex);
        std::vector<std::int64_t> ids;
        for (const auto &entry : pending)
            ids.push_back(entry.first);
        return ids;
    }

    void watch()
    {
        using Clock = std::chrono::steady_clock;
        // Both times start as due, so the first pass polls and purges at once.
        auto nextPoll = Clock::now();
        auto nextPurge = Clock::now();
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (stop)
                    return;
            }
            try {
                if (!listener || listener->isBroken()) {
                    listener = std::make_unique<PgConnection>(pool.connectionString());
                    listener->run("LISTEN velmora_job_done");
                    nextPoll = Clock::now(); // what finished while we were away
                }
                std::vector<std::int64_t> notified;
                // Notifications that came in while a statement ran are already off the
                // socket; only when there are none is it worth waiting on it.
                auto arrived = listener->takeNotifications();
                if (arrived.empty()) {
                    // With 1000 ms left until the poll this waits 100, with 40 left it waits 40,
                    // and an overdue poll gives 0.
                    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - Clock::now());
                    // Short waits keep cancellations and shutdown prompt.
                    listener->waitReadable(int(std::clamp<std::int64_t>(wait.count(), 0, 100)));
                    arrived = listener->takeNotifications();
                }
                for (const auto &notification : arrived)
                    notified.push_back(notification.payload.toLongLong());
                std::vector<std::int64_t> mine;
                {
                    std::lock_guard lock(mutex);
                    // Every API process listens on the same channel, so ids submitted by others
                    // arrive here too and are passed over.
                    for (const auto id : notified)
                        if (pending.count(id))
                            mine.push_back(id);
                }
                collect(*listener, mine);
                sendCancellations(*listener);
                if (Clock::now() >= nextPoll) {
                    nextPoll = Clock::now() + std::chrono::milliseconds(settings.pollIntervalMs);
                    // Runs before the poll below, so a job failed here is answered in the same
                    // pass.
                    failExhaustedJobs(*listener, settings.maxAttempts);
                    collect(*listener, pendingIds());
                }
                if (Clock::now() >= nextPurge) {
                    nextPurge = Clock::now() + std::chrono::minutes(1);
                    // Finished jobs are kept a day for operators to look into, then dropped.
                    listener->run("DELETE FROM render_queue WHERE state IN ('done', 'failed', 'cancelled') "
                                  "AND finished_at < now() - interval '1 day'");
                }
            } catch (const PgError &error) {
                std::fprintf(stderr, "velmora-server: render queue: %s\n", error.what());
                // Any database error drops the connection. The next pass opens a new one and polls
                // at once, which recovers ids whose notifications were read but not yet handled.
                listener.reset();
                std::unique_lock lock(mutex);
                // Not a busy loop while the database is away.
                std::condition_variable pause;
                // Nothing notifies this condition, so it serves as a sleep that gives up the mutex
                // meanwhile.
                pause.wait_for(lock, std::chrono::milliseconds(settings.pollIntervalMs), [this] { return stop; });
            }
        }
    }
};

PostgresJobQueue::PostgresJobQueue(QString connectionString, QueueSettings settings)
    : m_state(std::make_shared<State>(std::move(connectionString), settings))
{
    // Connecting before the thread starts lets a database that cannot be reached throw to the
    // creator.
    m_state->listener = std::make_unique<PgConnection>(m_state->pool.connectionString());
    m_state->listener->run("LISTEN velmora_job_done");
    m_watcher = std::thread([state = m_state] { state->watch(); });
}

PostgresJobQueue::~PostgresJobQueue()
{
    shutdown(false);
}

std::shared_ptr<JobTicket> PostgresJobQueue::submit(Engines::EngineJob job)
{
    {
        std::lock_guard lock(m_state->mutex);
        // Null means refused: with maxWaiting 64, a call that finds 64 pending gets no ticket and
        // writes no row.
        if (m_state->closed || int(m_state->pending.size()) >= m_state->settings.maxWaiting)
            return nullptr;
    }
    const QByteArray payload = encodeQueuedJob(job);
    auto ticket = std::make_shared<JobTicket>();
    m_state->pool.with([&](PgConnection &db) {
        PgTransaction transaction(db);
        const PgResult row = db.exec("INSERT INTO render_queue(task, payload) VALUES ($1, $2) RETURNING id",
                                     {job.task, PgParam::bytes(payload)});
        const std::int64_t id = row.integer(0, 0);
        // PostgreSQL delivers a notification only at commit, so a worker woken by it can already
        // see the row.
        db.exec("SELECT pg_notify('velmora_job_queued', $1)", {row.text(0, 0)});
        // Waiting before the job can be seen: a worker may finish it before the
        // commit returns here, and its notification would find nobody waiting.
        {
            std::lock_guard lock(m_state->mutex);
            m_state->pending.emplace(id, ticket);
        }
        try {
            transaction.commit();
        } catch (...) {
            // The caller gets the exception instead of a ticket, so the entry must not keep
            // counting against maxWaiting.
            std::lock_guard lock(m_state->mutex);
            m_state->pending.erase(id);
            throw;
        }
    });
    return ticket;
}

void PostgresJobQueue::shutdown(bool finishRunning)
{
    std::map<std::int64_t, std::shared_ptr<JobTicket>> abandoned;
    {
        std::lock_guard lock(m_state->mutex);
        // A repeated call ends here, as when the destructor follows an explicit shutdown.
        if (m_state->stop)
            return;
        m_state->closed = true;
        if (!finishRunning) {
            for (auto &[id, ticket] : m_state->pending)
                ticket->cancel();
        }
    }
    if (!finishRunning) {
        // Tell the workers, then answer the callers without waiting for them.
        try {
            // The watcher may send the same cancellations at this moment. A second update skips a
            // job already cancelled and only sets the flag again on a running one.
            m_state->pool.with([&](PgConnection &db) { m_state->sendCancellations(db); });
        } catch (const PgError &) {
        }
        std::lock_guard lock(m_state->mutex);
        // Emptying the map under the mutex keeps the watcher from finishing these tickets as well.
        abandoned.swap(m_state->pending);
    }
    for (auto &entry : abandoned)
        entry.second->finish(EngineError(QStringLiteral("CANCELLED"), QStringLiteral("The render service stopped.")));
    {
        std::lock_guard lock(m_state->mutex);
        // Set only now, after the callers have their answers; the watcher checks it at the start
        // of each pass, so the join may wait for the current pass to end.
        m_state->stop = true;
    }
    if (m_watcher.joinable())
        m_watcher.join();
}

} // namespace Velmora::Service
