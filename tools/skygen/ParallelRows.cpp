#include "ParallelRows.h"

#include <QtGlobal>

#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace skygen {

namespace {
thread_local bool t_singleThread = false;
} // namespace

SingleThreadScope::SingleThreadScope() : m_previous(t_singleThread)
{
    t_singleThread = true;
}

SingleThreadScope::~SingleThreadScope()
{
    t_singleThread = m_previous;
}

int workerCount()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("VELMORA_SKYGEN_THREADS", &ok);
    if (ok && configured > 0)
        return configured;
    const int cores = int(std::max(1U, std::thread::hardware_concurrency()));
    return std::min(cores, 2);
}

void resetVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        asm volatile("vzeroupper" ::: "memory");
#endif
}

namespace {

// Light that has crossed kilometres of cloud or air falls into subnormal numbers, which
// x86 processors handle dozens of times slower; flushing them to zero changes nothing
// visible. Every row runs in this mode, so results stay the same on every thread.
class FlushSubnormals
{
public:
    FlushSubnormals() : m_saved(_mm_getcsr())
    {
        _mm_setcsr(m_saved | 0x8040U);
        resetVectorState();
    }
    ~FlushSubnormals() { _mm_setcsr(m_saved); }
    FlushSubnormals(const FlushSubnormals &) = delete;
    FlushSubnormals &operator=(const FlushSubnormals &) = delete;

private:
    unsigned int m_saved;
};

} // namespace

void parallelRows(int rows, const std::function<void(int row)> &work)
{
    constexpr int kChunk = 4;
    std::atomic<int> next{0};
    auto worker = [&] {
        const FlushSubnormals mode;
        for (;;) {
            const int first = next.fetch_add(kChunk);
            if (first >= rows)
                return;
            const int last = std::min(rows, first + kChunk);
            for (int row = first; row < last; ++row)
                work(row);
        }
    };
    const int threads = t_singleThread ? 1 : std::min(workerCount(), std::max(1, rows / kChunk));
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (std::thread &thread : pool)
        thread.join();
}

} // namespace skygen
