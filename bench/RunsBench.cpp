// A generation run as the user meets it: how long the GUI thread is ever kept from its
// event loop between pressing the primary action and the render on the canvas.

#include "BenchFiles.h"

#include "FakeRenderService.h"
#include "cloud/CloudServices.h"
#include "editor/EditorModel.h"
#include "library/RenderLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

void spinRunUntil(const std::function<bool()> &condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The longest time between two ticks of a 1 ms timer on the GUI thread.
class StallMeter
{
public:
    StallMeter()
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
    [[nodiscard]] double longestMs() const { return m_longestMs; }
    [[nodiscard]] qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = -1;
    double m_longestMs = 0;
};

// The same meter over 300 ms of an idle GUI thread, with `spinners` cores kept busy.
double idleStallMs(int spinners)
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
    StallMeter meter;
    spinRunUntil([&] { return meter.elapsedMs() > 300; });
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    return meter.longestMs();
}

} // namespace

// An AI edit of the 24-megapixel photo at 4K (sent at 3072 pixels, a 3072 × 2048 result
// decoded, thumbnailed and saved as PNG) against a render service on 127.0.0.1.
static void BM_RunGuiThreadLongestGap(benchmark::State &state)
{
    QTemporaryDir home;
    FakeRenderService server;
    CloudServices::Options options;
    options.config.kind = BackendConfig::Kind::remote;
    options.config.remote = BackendConfig::endpointsAt(server.baseUrl(), server.apiKey());
    options.secrets = std::make_unique<FileSecretStore>(home.filePath(QStringLiteral("secrets")));
    CloudServices cloud(std::move(options));
    RenderLibrary library;
    library.useFolder(QUrl::fromLocalFile(home.filePath(QStringLiteral("out"))));
    library.setAutoSave(true);

    QSettings().setValue(QStringLiteral("mode"), QStringLiteral("aiEdit"));
    EditorDependencies dependencies;
    dependencies.renderLibrary = &library;
    EditorModel editor(home.path(), dependencies);
    editor.setResolution(OutputResolution::four);
    editor.edit()->setPrompt(QStringLiteral("make it a winter morning"));
    editor.open(QUrl::fromLocalFile(benchPhoto6000x4000()));
    spinRunUntil([&] { return editor.status() == EditorModel::Status::ready; });

    double longestMs = 0;
    double idleMs = 0;
    double busyMs = 0;
    for (auto _ : state) {
        idleMs = std::max(idleMs, idleStallMs(0));
        busyMs = std::max(busyMs, idleStallMs(QThread::idealThreadCount()));
        editor.setDisplayedRender(std::nullopt);
        const qsizetype before = editor.renders().size();
        StallMeter meter;
        editor.generate();
        spinRunUntil([&] { return editor.renders().size() > before
                                   || (!editor.phase().isBusy() && editor.phase().kind() != GenerationPhase::Kind::done); });
        longestMs = std::max(longestMs, meter.longestMs());
        if (editor.renders().size() == before)
            state.SkipWithError(editor.phase().message().toUtf8().constData());
    }
    state.counters["longest_gap_ms"] = longestMs;
    state.counters["baseline_idle_gap_ms"] = idleMs;
    state.counters["baseline_busy_gap_ms"] = busyMs;
}
BENCHMARK(BM_RunGuiThreadLongestGap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
