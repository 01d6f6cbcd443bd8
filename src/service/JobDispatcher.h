#pragma once

// The hand-off between the HTTP side of the service, which receives a call and waits
// for its outcome, and the renderers. The in-process pool below is the default; a
// deployment with separate render workers supplies another implementation.

#include "engines/Engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace Velmora::Service {

// The renderers a service offers, by task. An empty slot means the task is not
// available here; the service answers FAILED_PRECONDITION for it.
struct EngineSet {
    std::shared_ptr<Engines::Engine> sky;
    std::shared_ptr<Engines::Engine> upscale;
    std::shared_ptr<Engines::Engine> edit;

    [[nodiscard]] std::shared_ptr<Engines::Engine> forTask(const QString &task) const;
};

// One submitted call: the waiting side and the rendering side meet here.
class JobTicket
{
public:
    using Outcome = std::variant<Engines::EngineOutput, Engines::EngineError>;

    // Asks the renderer to stop; a job still waiting in the queue never starts.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    [[nodiscard]] const std::atomic<bool> &cancelFlag() const { return m_cancelled; }

    // Waits up to `timeout`; the outcome once there is one.
    [[nodiscard]] std::optional<Outcome> waitFor(std::chrono::milliseconds timeout);
    void finish(Outcome outcome);

    // A renderer in another process already stored the image as a result; the
    // outcome then carries only its type.
    struct StoredResult {
        QString id;
        std::int64_t size = 0;
    };
    void finishStored(StoredResult stored, const QString &mime);
    [[nodiscard]] std::optional<StoredResult> storedResult();

private:
    std::optional<StoredResult> m_stored;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<Outcome> m_outcome;
};

class JobDispatcher
{
public:
    virtual ~JobDispatcher() = default;
    // Nothing when the queue is full (the caller answers RESOURCE_EXHAUSTED).
    [[nodiscard]] virtual std::shared_ptr<JobTicket> submit(Engines::EngineJob job) = 0;
    // finishRunning: runs what was accepted, then returns. Otherwise every job is
    // cancelled and the call returns without waiting for renderers to notice.
    virtual void shutdown(bool finishRunning) = 0;
};

// A bounded pool of render threads in this process.
class LocalJobPool final : public JobDispatcher
{
public:
    // `workers` jobs run at once; up to `queueLimit` more wait.
    LocalJobPool(EngineSet engines, int workers, int queueLimit);
    ~LocalJobPool() override;

    std::shared_ptr<JobTicket> submit(Engines::EngineJob job) override;
    void shutdown(bool finishRunning) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
};

} // namespace Velmora::Service
