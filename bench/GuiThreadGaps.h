#pragma once

// How long the GUI thread is kept from its event loop: a 1 ms timer ticking on it, the
// longest time between two ticks, and the same over an idle loop as the baseline that
// scheduling alone costs on this machine.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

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
            if (m_last >= 0)
                m_longestMs = std::max(m_longestMs, double(now - m_last) / 1e6);
            m_last = now;
        });
        m_clock.start();
        m_ticker.start();
    }

    [[nodiscard]] double longestGapMs() const { return m_longestMs; }
    [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = -1;
    double m_longestMs = 0;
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
