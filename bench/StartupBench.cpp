// Launch to the first frame of the main window, beside an empty Qt Quick window
// started the same way. Needs an X display (run under xvfb-run without one).

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void launchToFirstFrame(benchmark::State &state, const QString &program)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("VELMORA_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // A Velmora already open on this display would take the launch over: measure a
    // start of its own, with a runtime folder nobody else uses.
    QTemporaryDir runtime;
    if (!runtime.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        bool shown = false;
        while (!shown && process.waitForReadyRead(10000))
            shown = process.readAllStandardOutput().contains("first-frame");
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        process.waitForFinished(10000);
        if (!shown) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_LaunchToFirstFrame_EmptyQuickWindow(benchmark::State &state)
{
    launchToFirstFrame(state, QStringLiteral(VELMORA_EMPTY_WINDOW_PROGRAM));
}
BENCHMARK(BM_LaunchToFirstFrame_EmptyQuickWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaunchToFirstFrame_MainWindow(benchmark::State &state)
{
    launchToFirstFrame(state, QStringLiteral(VELMORA_APP_PROGRAM));
}
BENCHMARK(BM_LaunchToFirstFrame_MainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
