#include "Fixtures.h"

#include "imaging/AdjustmentKernels.h"
#include "imaging/PostProcessor.h"

#include <benchmark/benchmark.h>

namespace {

// Every one of the seven controls away from neutral, as a user dragging them all.
constexpr Adjustments kAllStages{.exposure = 0.4, .contrast = 1.2, .gamma = 0.9, .saturation = 1.15,
                                 .vibrance = 0.3, .temperature = 0.25, .tint = -0.2};

// The editor's preview base and a 12-megapixel render.
const QImage &photo(int width, int height)
{
    static const QImage preview = makePhotoLikeImage(2048, 1536, 7);
    static const QImage full = makePhotoLikeImage(4000, 3000, 7);
    return preview.size() == QSize(width, height) ? preview : full;
}

void adjust(benchmark::State &state, int width, int height, const Adjustments &adjustments)
{
    const QImage &image = photo(width, height);
    for (auto _ : state) {
        std::optional<QImage> result = PostProcessor::shared().apply(adjustments, image);
        benchmark::DoNotOptimize(result);
    }
}

// Baseline: the cheapest possible full render, a copy of the same pixels.
void copyPixels(benchmark::State &state, int width, int height)
{
    const QImage &image = photo(width, height);
    for (auto _ : state) {
        QImage copy = image.copy();
        benchmark::DoNotOptimize(copy.bits());
    }
}

} // namespace

static void BM_AdjustPreview(benchmark::State &state) { adjust(state, 2048, 1536, kAllStages); }
BENCHMARK(BM_AdjustPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the kernels compiled for any x86-64, as on a processor without AVX2.
static void BM_AdjustPreviewWithoutAVX2(benchmark::State &state)
{
    setAdjustmentKernels(AdjustmentKernels::baseline);
    adjust(state, 2048, 1536, kAllStages);
    setAdjustmentKernels(AdjustmentKernels::bestAvailable);
}
BENCHMARK(BM_AdjustPreviewWithoutAVX2)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AdjustPreviewCopyBaseline(benchmark::State &state) { copyPixels(state, 2048, 1536); }
BENCHMARK(BM_AdjustPreviewCopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// One slider that keeps channels apart (exposure) takes the one-table path.
static void BM_AdjustPreviewExposureOnly(benchmark::State &state)
{
    adjust(state, 2048, 1536, {.exposure = 0.5});
}
BENCHMARK(BM_AdjustPreviewExposureOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AdjustFull12MP(benchmark::State &state) { adjust(state, 4000, 3000, kAllStages); }
BENCHMARK(BM_AdjustFull12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AdjustFull12MPCopyBaseline(benchmark::State &state) { copyPixels(state, 4000, 3000); }
BENCHMARK(BM_AdjustFull12MPCopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
