// The editor as the user meets it: opening a photo, drafting a sky, and how long the GUI
// thread is ever kept from its event loop while that happens.

#include "BenchFiles.h"
#include "GuiThreadGaps.h"

#include "core/Resources.h"
#include "editor/EditorModel.h"
#include "imaging/ImageFiles.h"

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

// Stands in for the bundled model when it cannot be loaded: a cheap colour rule at a
// typical model resolution, so the benchmarks still exercise the editor's own path.
class ColourRuleSegmentation : public SegmentationModel
{
public:
    [[nodiscard]] QSize inputSize() const override { return {512, 512}; }

    LabelMap run(const QImage &input) override
    {
        const QImage rgb = input.convertToFormat(QImage::Format_RGBX8888);
        LabelMap labels = LabelMap::int32Plane(rgb.height(), rgb.width());
        qint32 *values = labels.int32Values();
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar *row = rgb.constScanLine(y);
            for (int x = 0; x < rgb.width(); ++x) {
                const uchar *p = row + 4 * x;
                values[y * rgb.width() + x] = p[2] > p[0] + 30 ? kSkyClass : 0;
            }
        }
        return labels;
    }
};

std::unique_ptr<SkySegmenter> makeBenchSegmenter(const QString &resources)
{
    try {
        return SkySegmenter::create(resources);
    } catch (const std::exception &) {
        return std::make_unique<SkySegmenter>(std::make_shared<ColourRuleSegmentation>());
    }
}

bool bundledModelLoads()
{
    static const bool loads = [] {
        try {
            return SkySegmenter::create(resourceDirectory()) != nullptr;
        } catch (const std::exception &) {
            return false;
        }
    }();
    return loads;
}

void spinUntil(const std::function<bool()> &condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

const QString &benchSky(int index)
{
    static QTemporaryDir dir;
    static QStringList paths;
    while (paths.size() <= index) {
        const QString file = dir.filePath(QStringLiteral("sky-%1.jpg").arg(paths.size()));
        writeImageFile(makePhotoLikeImage(3000, 2000, 100 + quint32(paths.size())), file, {.quality = 90});
        paths.append(file);
    }
    return paths[index];
}

Sky skyNumber(int index)
{
    return Sky{QStringLiteral("bench/%1").arg(index), QStringLiteral("Bench %1").arg(index),
               QUrl::fromLocalFile(benchSky(index))};
}

std::unique_ptr<EditorModel> makeEditor(Mode mode)
{
    // The editor remembers its choices: keep them away from the application's own.
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraBench"));
    QCoreApplication::setApplicationName(QStringLiteral("VelmoraBench"));
    QSettings().setValue(QStringLiteral("mode"), rawValue(mode));
    EditorDependencies dependencies;
    dependencies.makeSegmenter = &makeBenchSegmenter;
    return std::make_unique<EditorModel>(resourceDirectory(), dependencies);
}

// An editor with the 24-megapixel photo open, segmented and colour-matched.
std::unique_ptr<EditorModel> makeSegmentedEditor()
{
    auto editor = makeEditor(Mode::skyReplace);
    editor->open(QUrl::fromLocalFile(benchPhoto6000x4000()));
    spinUntil([&] { return editor->hasMask() && !editor->segmenting(); });
    return editor;
}

} // namespace

// From "open" until the photo is on screen (status ready), for a 24-megapixel JPEG.
static void BM_OpenToReady(benchmark::State &state)
{
    auto editor = makeEditor(Mode::aiEdit);
    const QUrl photo = QUrl::fromLocalFile(benchPhoto6000x4000());
    for (auto _ : state) {
        editor->open(photo);
        spinUntil([&] { return editor->status() == EditorModel::Status::ready; });
    }
}
BENCHMARK(BM_OpenToReady)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same decode, size read and working-copy conversion, straight on this thread.
static void BM_OpenToReady_DecodeFloor(benchmark::State &state)
{
    const QString &photo = benchPhoto6000x4000();
    for (auto _ : state) {
        std::optional<QImage> preview = decodePreview(photo);
        std::optional<QSizeF> size = orientedPixelSize(photo);
        LinearImage linear = LinearImage::fromImage(*preview);
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(linear);
    }
}
BENCHMARK(BM_OpenToReady_DecodeFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// From choosing a sky (image and mean already cached) until its draft is set.
static void BM_SkyToDraft(benchmark::State &state)
{
    auto editor = makeSegmentedEditor();
    for (int i = 0; i < 2; ++i) { // fill both caches
        editor->setSelectedSky(skyNumber(i));
        spinUntil([&] { return !editor->draft().isNull() && editor->skyMeanCache().contains(skyNumber(i).id); });
    }
    int next = 0;
    for (auto _ : state) {
        const qint64 before = editor->draft().cacheKey();
        editor->setSelectedSky(skyNumber(next));
        spinUntil([&] { return editor->draft().cacheKey() != before; });
        next = 1 - next;
    }
    state.SetLabel(bundledModelLoads() ? "bundled model" : "colour-rule model");
}
BENCHMARK(BM_SkyToDraft)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the compositor's own composite and render of the same draft on this thread.
static void BM_SkyToDraft_CompositorFloor(benchmark::State &state)
{
    auto editor = makeSegmentedEditor();
    const std::optional<LinearImage> sky = [] {
        const std::optional<QImage> image = decodeImage(benchSky(0), ImagePurpose::sky);
        return std::optional<LinearImage>(LinearImage::fromImage(*image));
    }();
    const DraftCompositor &compositor = editor->compositor();
    const MeanColor skyMean = compositor.meanColor(*sky);
    for (auto _ : state) {
        const DraftComposite composite =
            compositor.composite(editor->photoCI(), editor->mask()->image, editor->mask()->coverage, *sky, skyMean,
                                 editor->foregroundMean(), false, editor->settings());
        std::optional<QImage> draft = compositor.renderDraft(composite, editor->photoCI(), [] { return false; });
        benchmark::DoNotOptimize(draft);
    }
}
BENCHMARK(BM_SkyToDraft_CompositorFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest time the GUI thread went without serving its timer while a photo opened,
// was segmented, and drafted with two skies and a flip. Reported as a counter; the time
// per iteration is the whole sequence.
static void BM_GuiThreadLongestGap(benchmark::State &state)
{
    double longestGapMs = 0;
    double longestIdleGapMs = 0;
    double longestBusyGapMs = 0;
    // Fixtures are written before anything is timed.
    const Sky skies[] = {skyNumber(2), skyNumber(3)};
    const QUrl photo = QUrl::fromLocalFile(benchPhoto6000x4000());
    for (auto _ : state) {
        // Baselines: the timer on an idle GUI thread, and with every core kept busy by
        // workers that never touch it (what scheduling alone costs on this machine).
        longestIdleGapMs = std::max(longestIdleGapMs, idleLoopLongestGapMs(0));
        longestBusyGapMs = std::max(longestBusyGapMs, idleLoopLongestGapMs(QThread::idealThreadCount()));

        auto editor = makeEditor(Mode::skyReplace);
        TimerGapMeter meter;
        editor->open(photo);
        spinUntil([&] { return editor->hasMask() && !editor->segmenting(); });
        for (const Sky &sky : skies) {
            const qint64 before = editor->draft().cacheKey();
            editor->setSelectedSky(sky);
            spinUntil([&] { return editor->draft().cacheKey() != before; });
        }
        const qint64 before = editor->draft().cacheKey();
        editor->setFlipSky(true);
        spinUntil([&] { return editor->draft().cacheKey() != before; });
        longestGapMs = std::max(longestGapMs, meter.longestGapMs());
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["idle_timer_gap_ms"] = longestIdleGapMs;
    state.counters["busy_cores_timer_gap_ms"] = longestBusyGapMs;
    state.SetLabel(bundledModelLoads() ? "bundled model" : "colour-rule model");
}
BENCHMARK(BM_GuiThreadLongestGap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
