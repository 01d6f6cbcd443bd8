/*
 * Runs render jobs on a fixed set of threads and hands each outcome back through a ticket. A
 * submitted job waits in a bounded queue until a worker takes it, runs the engine for its task and
 * finishes the ticket, which wakes whoever waits on it. Queue, running list and closed flag share
 * one mutex, while each ticket has its own, taken last. The threads co-own the pool's state, so
 * they may outlive the pool object.
 */
#include "JobDispatcher.h"

namespace Velmora::Service {

using Engines::EngineError;

std::shared_ptr<Engines::Engine> EngineSet::forTask(const QString &task) const
{
    if (task == QStringLiteral("sky"))
        return sky;
    if (task == QStringLiteral("upscale"))
        return upscale;
    if (task == QStringLiteral("edit"))
        return edit;
    return {};
}

std::optional<JobTicket::Outcome> JobTicket::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate covers an outcome that came before the wait as well as spurious wake-ups.
    // After a timeout the result is empty and the caller may wait again.
    m_done.wait_for(lock, timeout, [this] { return m_outcome.has_value(); });
    return m_outcome;
}

void JobTicket::finish(Outcome outcome)
{
    {
        std::lock_guard lock(m_mutex);
        // The first outcome stays. After shutdown(false) has answered CANCELLED, a renderer that
        // still completes has its result dropped here.
        if (m_outcome)
            return;
        m_outcome = std::move(outcome);
    }
    m_done.notify_all();
}

void JobTicket::finishStored(StoredResult stored, const QString &mime)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_outcome)
            return;
        // Both are set under one lock, so a waiter that sees the outcome also finds the stored
        // result.
        m_stored = std::move(stored);
        m_outcome = Engines::EngineOutput{QByteArray(), mime};
    }
    m_done.notify_all();
}

std::optional<JobTicket::StoredResult> JobTicket::storedResult()
{
    std::lock_guard lock(m_mutex);
    return m_stored;
}

struct LocalJobPool::State {
    struct Entry {
        Engines::EngineJob job;
        std::shared_ptr<JobTicket> ticket;
    };

    EngineSet engines;
    int workers = 1;
    int queueLimit = 0;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> queue;
    std::vector<std::shared_ptr<JobTicket>> running;
    bool closed = false;

    void work()
    {
        for (;;) {
            Entry entry;
            {
                std::unique_lock lock(mutex);
                // A closed pool still hands out what is queued; a worker leaves once the queue is
                // empty too. This is how shutdown(true) drains accepted jobs.
                wake.wait(lock, [this] { return closed || !queue.empty(); });
                if (queue.empty())
                    return;
                entry = std::move(queue.front());
                queue.pop_front();
                // Moved from queue to running under one lock, so shutdown finds the ticket in one
                // of the two.
                running.push_back(entry.ticket);
            }
            run(entry);
            {
                std::lock_guard lock(mutex);
                std::erase(running, entry.ticket);
            }
        }
    }

    // Runs without the pool's mutex, so other workers and submit carry on. Exceptions become
    // outcomes: one leaving the thread would end the process.
    void run(const Entry &entry) const
    {
        JobTicket &ticket = *entry.ticket;
        if (ticket.isCancelled()) {
            ticket.finish(EngineError(QStringLiteral("CANCELLED"), QStringLiteral("The call was cancelled.")));
            return;
        }
        const auto engine = engines.forTask(entry.job.task);
        if (!engine) {
            ticket.finish(EngineError(QStringLiteral("FAILED_PRECONDITION"),
                                      QStringLiteral("This render service cannot run the task \"%1\".")
                                          .arg(entry.job.task)));
            return;
        }
        Engines::EngineContext context;
        // The flag lives in the ticket, which the entry keeps alive for the whole run.
        context.cancelled = &ticket.cancelFlag();
        try {
            ticket.finish(engine->run(entry.job, context));
        } catch (const EngineError &error) {
            ticket.finish(error);
        } catch (const std::exception &error) {
            ticket.finish(EngineError(QStringLiteral("INTERNAL"),
                                      QStringLiteral("The renderer failed: %1").arg(QString::fromUtf8(error.what()))));
        } catch (...) {
            ticket.finish(EngineError(QStringLiteral("INTERNAL"), QStringLiteral("The renderer failed.")));
        }
    }
};

LocalJobPool::LocalJobPool(EngineSet engines, int workers, int queueLimit) : m_state(std::make_shared<State>())
{
    m_state->engines = std::move(engines);
    m_state->workers = std::max(1, workers);
    m_state->queueLimit = std::max(0, queueLimit);
    for (int i = 0; i < m_state->workers; ++i)
        m_threads.emplace_back([state = m_state] { state->work(); });
}

LocalJobPool::~LocalJobPool()
{
    shutdown(false);
}

std::shared_ptr<JobTicket> LocalJobPool::submit(Engines::EngineJob job)
{
    auto ticket = std::make_shared<JobTicket>();
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return nullptr;
        // Queued jobs that were cancelled still count until a worker drops them: the
        // memory they hold is only freed then.
        const int waitingRoom = m_state->workers - int(m_state->running.size());
        // Idle workers add room, since jobs meant for them pass through the queue too. With 2
        // workers, 1 running and a limit of 3, up to 4 may be queued; with both running, 3.
        if (int(m_state->queue.size()) >= m_state->queueLimit + std::max(0, waitingRoom))
            return nullptr;
        m_state->queue.push_back({std::move(job), ticket});
    }
    m_state->wake.notify_one();
    return ticket;
}

// May be called again: the destructor's call after an earlier shutdown finds no threads left.
void LocalJobPool::shutdown(bool finishRunning)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        if (!finishRunning) {
            const EngineError cancelled(QStringLiteral("CANCELLED"), QStringLiteral("The render service stopped."));
            for (auto &entry : m_state->queue) {
                entry.ticket->cancel();
                entry.ticket->finish(cancelled);
            }
            m_state->queue.clear();
            for (auto &ticket : m_state->running) {
                ticket->cancel();
                ticket->finish(cancelled);
            }
        }
    }
    // Done after the lock is released, because workers need the mutex to leave and joining while
    // holding it would deadlock.
    m_state->wake.notify_all();
    for (auto &thread : m_threads) {
        if (!thread.joinable())
            continue;
        // A renderer that is slow to notice its cancel flag keeps only the shared
        // state alive; the caller, who already has its answer, does not wait for it.
        if (finishRunning)
            thread.join();
        else
            thread.detach();
    }
    m_threads.clear();
}

} // namespace Velmora::Service
