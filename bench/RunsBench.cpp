// A generation run as the user meets it: how long the GUI thread is ever kept from its
// event loop between pressing the primary action and the render on the canvas.

#include "BenchFiles.h"
#include "GuiThreadGaps.h"

#include "FakeRenderService.h"
#include "cloud/CloudServices.h"
#include "editor/EditorModel.h"
#include "library/RenderLibrary.h"

#include <QSettings>
#include <QThread>

#include <benchmark/benchmark.h>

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
    spinEventsUntil([&] { return editor.status() == EditorModel::Status::ready; });

    double longestMs = 0;
    double longestCpuMs = 0;
    double idleMs = 0;
    double busyMs = 0;
    for (auto _ : state) {
        idleMs = std::max(idleMs, idleLoopLongestGapMs(0));
        busyMs = std::max(busyMs, idleLoopLongestGapMs(QThread::idealThreadCount()));
        editor.setDisplayedRender(std::nullopt);
        const qsizetype before = editor.renders().size();
        TimerGapMeter meter;
        editor.generate();
        spinEventsUntil([&] { return editor.renders().size() > before
                                   || (!editor.phase().isBusy() && editor.phase().kind() != GenerationPhase::Kind::done); });
        if (meter.longestGapMs() > longestMs) {
            longestMs = meter.longestGapMs();
            longestCpuMs = meter.longestGapCpuMs();
        }
        if (editor.renders().size() == before)
            state.SkipWithError(editor.phase().message().toUtf8().constData());
    }
    state.counters["longest_gap_ms"] = longestMs;
    state.counters["longest_gap_gui_cpu_ms"] = longestCpuMs;
    state.counters["baseline_idle_gap_ms"] = idleMs;
    state.counters["baseline_busy_gap_ms"] = busyMs;
}
BENCHMARK(BM_RunGuiThreadLongestGap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
