#pragma once

#include <functional>

namespace skygen {

// How many threads the generator uses: all cores, at most the two a shared build
// machine can spare, or $VELMORA_SKYGEN_THREADS.
[[nodiscard]] int workerCount();

// Clears the upper halves of the processor's wide vector registers. Some libraries
// (Qt's GUI start-up among them) return with them dirty, after which every scalar
// floating-point instruction of ours pays a merge penalty: the renderer ran ten times
// slower. Called at the start of every worker and every render.
void resetVectorState();

// While one exists, parallelRows on this thread runs on this thread alone: for work
// that is itself spread over the cores one level up (one whole sky per core).
class SingleThreadScope
{
public:
    SingleThreadScope();
    ~SingleThreadScope();
    SingleThreadScope(const SingleThreadScope &) = delete;
    SingleThreadScope &operator=(const SingleThreadScope &) = delete;

private:
    bool m_previous;
};

// Calls work(row) for every row in [0, rows), spread over workerCount() threads.
// Rows are handed out in small chunks so uneven rows (clouds vs. clear sky) balance.
// Results never depend on which thread ran a row.
void parallelRows(int rows, const std::function<void(int row)> &work);

} // namespace skygen
