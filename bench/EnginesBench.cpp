// The render service's local engines at their largest: a sky replacement at 4K beside
// the draft at the same size, and a 96-megapixel upscale beside a plain Lanczos resize,
// both with the process's peak resident memory during the run.

#include "BenchFiles.h"
#include "Fixtures.h"

#include "engines/LocalEngines.h"
#include "engines/UpscaleEngine.h"
#include "imaging/DraftCompositor.h"
#include "imaging/ImageFiles.h"
#include "imaging/SkySegmenter.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <string>

namespace {

using namespace Velmora::Engines;

// Peak resident memory is measured from here on (Linux resets the high-water mark).
void resetPeakMemory()
{
    std::ofstream(std::string("/proc/self/clear_refs")) << "5";
}

double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A 12-megapixel photo as the application sends it for a 4K sky replacement
// (3072 pixels on its longer side, JPEG 0.9), and a sky.
struct SkyInputs {
    EngineJob job;
    QImage photo;
    QImage sky;
};

const SkyInputs &skyInputs()
{
    static const SkyInputs inputs = [] {
        SkyInputs made;
        made.job = benchSkyJob(3072, QStringLiteral("4K"), 21, 5);
        made.photo = *decodeImageData(made.job.photo.bytes);
        made.sky = *decodeImageData(made.job.sky->bytes);
        return made;
    }();
    return inputs;
}

} // namespace

static void BM_SkyRender4K(benchmark::State &state)
{
    const SkyInputs &inputs = skyInputs();
    const auto engine = makeLocalSkyEngine(benchResources());
    (void)engine->run(inputs.job, {}); // loads the segmentation model
    resetPeakMemory();
    for (auto _ : state) {
        EngineOutput output = engine->run(inputs.job, {});
        benchmark::DoNotOptimize(output.bytes.data());
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.counters["pixels"] = double(inputs.photo.width()) * inputs.photo.height();
}
BENCHMARK(BM_SkyRender4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The baseline: what the editor's draft does for the same photo and sky, from
// segmentation to the finished bitmap (decoded images given).
static void BM_SkyDraft4K(benchmark::State &state)
{
    const SkyInputs &inputs = skyInputs();
    const std::unique_ptr<SkySegmenter> segmenter = SkySegmenter::create(benchResources());
    const DraftCompositor compositor;
    const DraftSettings settings;
    resetPeakMemory();
    for (auto _ : state) {
        const SkyMask mask = segmenter->segment(inputs.photo);
        const LinearImage photo = LinearImage::fromImage(inputs.photo);
        const LinearImage sky = LinearImage::fromImage(inputs.sky);
        const MeanColor foreground = compositor.foregroundMean(photo, mask.image);
        const DraftComposite composite =
            compositor.composite(photo, mask.image, mask.coverage, sky, std::nullopt, foreground, false, settings);
        std::optional<QImage> draft = compositor.renderDraft(composite, photo, {});
        benchmark::DoNotOptimize(draft);
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_SkyDraft4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

namespace {

EngineJob upscaleJob96MP(const char *model)
{
    EngineJob job;
    job.task = QStringLiteral("upscale");
    job.photo = {benchFileBytes(benchPhoto6000x4000()), QStringLiteral("image/jpeg")};
    job.upscaleModel = QLatin1String(model);
    job.upscaleFactor = 2.0; // 6000 × 4000 → 12000 × 8000, 96 MP
    return job;
}

// The job through the local upscale engine, with the peak memory of the run.
void upscaleThroughEngine(benchmark::State &state, const EngineJob &job)
{
    const auto engine = makeLocalUpscaleEngine(benchResources());
    resetPeakMemory();
    for (auto _ : state) {
        EngineOutput output = engine->run(job, {});
        benchmark::DoNotOptimize(output.bytes.data());
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
}

void upscale96MP(benchmark::State &state, const char *model)
{
    upscaleThroughEngine(state, upscaleJob96MP(model));
}

// A baseline: decode, one plain Lanczos resize of the whole image in 8-bit sRGB by a
// whole factor, and the same PNG encoding.
void upscalePlainLanczos(benchmark::State &state, const QByteArray &bytes, int factor)
{
    resetPeakMemory();
    for (auto _ : state) {
        const QImage photo = *decodeImageData(bytes);
        const cv::Mat source(photo.height(), photo.width(), CV_8UC4, const_cast<uchar *>(photo.constBits()),
                             size_t(photo.bytesPerLine()));
        QImage enlarged(photo.width() * factor, photo.height() * factor, QImage::Format_RGBX8888);
        cv::Mat target(enlarged.height(), enlarged.width(), CV_8UC4, enlarged.bits(), size_t(enlarged.bytesPerLine()));
        cv::resize(source, target, target.size(), 0, 0, cv::INTER_LANCZOS4);
        QByteArray png = encodeImage(enlarged, ImageFileType::png, 1.0);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["peak_MiB"] = peakMemoryMiB();
}

} // namespace

static void BM_Upscale96MP(benchmark::State &state)
{
    upscale96MP(state, "Wonder 3.5");
}
BENCHMARK(BM_Upscale96MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

static void BM_Upscale96MPFaithful(benchmark::State &state)
{
    upscale96MP(state, "Standard MAX");
}
BENCHMARK(BM_Upscale96MPFaithful)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The baseline: decode, one plain Lanczos resize of the whole image in 8-bit sRGB, and
// the same PNG encoding.
static void BM_Upscale96MPPlainLanczos(benchmark::State &state)
{
    upscalePlainLanczos(state, benchFileBytes(benchPhoto6000x4000()), 2);
}
BENCHMARK(BM_Upscale96MPPlainLanczos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

namespace {

// A 6-megapixel photo (3000 × 2000, JPEG 0.9) enlarged four times to 96 MP.
EngineJob upscaleJob4x(const char *model = "Wonder 3.5")
{
    static const QByteArray photo = downsampledJPEG(benchPhoto6000x4000(), 3000, 0.9);
    EngineJob job;
    job.task = QStringLiteral("upscale");
    job.photo = {photo, QStringLiteral("image/jpeg")};
    job.upscaleModel = QLatin1String(model);
    job.upscaleFactor = 4.0;
    return job;
}

} // namespace

// The Best Quality model's 4× network in tiles, as the service runs it (the resampler
// stands in when the resource folder has no learned model: `learned` says which ran).
static void BM_UpscaleLearned4x(benchmark::State &state)
{
    const EngineJob job = upscaleJob4x();
    upscaleThroughEngine(state, job);
    state.counters["learned"] =
        LearnedModels::load(benchResources()).forCall(UpscaleModel::wonder, job.upscaleFactor) ? 1 : 0;
}
BENCHMARK(BM_UpscaleLearned4x)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The Old or Damaged network (it works at half resolution inside, so its tiles start on
// even pixels and take more context), then Lanczos to four times.
static void BM_UpscaleRecover4x(benchmark::State &state)
{
    const EngineJob job = upscaleJob4x("Recover 3");
    upscaleThroughEngine(state, job);
    state.counters["learned"] =
        LearnedModels::load(benchResources()).forCall(UpscaleModel::recover, job.upscaleFactor) ? 1 : 0;
}
BENCHMARK(BM_UpscaleRecover4x)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Baseline: the same photo decoded, enlarged four times by one Lanczos resize in 8-bit
// sRGB, and encoded the same way.
static void BM_UpscaleLanczos4xBaseline(benchmark::State &state)
{
    upscalePlainLanczos(state, upscaleJob4x().photo.bytes, 4);
}
BENCHMARK(BM_UpscaleLanczos4xBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
