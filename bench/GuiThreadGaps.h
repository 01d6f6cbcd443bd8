#pragma once

// How long the GUI thread is kept from its event loop: a 1 ms timer ticking on it, the
// longest time between two ticks, and the same over an idle loop as the baseline that
// scheduling alone costs on this machine.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Serves events until the condition holds (checked at least every 5 ms).
inline void spinEventsUntil(const std::function<bool()> &condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

class TimerGapMeter
{
public:
    TimerGapMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpuNow = threadCpuNs();
            if (m_last >= 0 && double(now - m_last) / 1e6 > m_longestMs) {
                m_longestMs = double(now - m_last) / 1e6;
                m_longestCpuMs = double(cpuNow - m_lastCpu) / 1e6;
            }
            m_last = now;
            m_lastCpu = cpuNow;
        });
        m_clock.start();
        m_ticker.start();
    }

    [[nodiscard]] double longestGapMs() const { return m_longestMs; }
    // How much of the longest gap the GUI thread spent working: well below the gap
    // means it was waiting or not scheduled, not busy.
    [[nodiscard]] double longestGapCpuMs() const { return m_longestCpuMs; }
    [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = -1;
    qint64 m_lastCpu = 0;
    double m_longestMs = 0;
    double m_longestCpuMs = 0;
};

// The longest gap over 300 ms of an otherwise idle GUI thread while `spinners` threads
// keep cores busy.
inline double idleLoopLongestGapMs(int spinners)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < spinners; ++i) {
        threads.emplace_back([&stop] {
            volatile quint64 sink = 0;
            while (!stop.load(std::memory_order_relaxed))
                sink = sink + 1;
        });
    }
    TimerGapMeter meter;
    spinEventsUntil([&] { return meter.elapsedMs() > 300; });
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    return meter.longestGapMs();
}
